#pragma once
// The debugger's socket: a thread that listens on one TCP address, serves one
// client at a time and speaks the Debug Adapter Protocol's framing. It owns
// the socket: messages from the client wait in a bounded queue for the main
// thread (a full queue stops reading until there is room), and messages to
// the client are written by the thread as the socket takes them.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace brio::lua {

class DapServer {
public:
    static constexpr size_t kMaxQueued = 1024;
    // Bytes waiting to be written past which output events are dropped, and
    // past which any other message drops the client (it reads none of them).
    static constexpr size_t kMaxOutput = size_t{32} * 1024 * 1024;

    DapServer() = default;
    ~DapServer();
    DapServer(const DapServer&) = delete;
    DapServer& operator=(const DapServer&) = delete;

    // Binds host:port (port 0: a free one) and starts the thread; false with
    // `error` set. `onMessage` runs on the thread after each message is queued.
    bool Start(const std::string& host, int port, std::function<void()> onMessage,
               std::string& error);
    // Ends the thread and closes the sockets.
    void Stop();
    int Port() const { return m_Port; }

    // Main thread: the next message, waiting up to `wait`. Besides the
    // client's requests the queue holds the server's own notes of a client
    // coming and going: {"type": "connection", "connected": true|false}; a
    // client whose stream is malformed is dropped with a note that says why
    // ("error").
    std::optional<nlohmann::json> Next(std::chrono::milliseconds wait);
    bool HasMessages() const { return m_Queued.load() > 0; }

    // Any thread: sends a message to the client (none: dropped), numbered with
    // the next "seq". `droppable` messages (output) are dropped while the
    // client reads too slowly; a client that has left kMaxOutput unread when
    // another message comes is dropped (with a note saying so).
    void Send(nlohmann::json message, bool droppable = false);
    bool Connected() const { return m_Connected.load(); }
    // Waits until everything sent so far is written or the client is gone.
    void Flush(std::chrono::milliseconds wait);
    // Closes the client's connection once what was sent before is written.
    void CloseClient();

private:
    void Run();
    void Wake();
    void Push(nlohmann::json message);
    void DropClient(int& fd, const std::string& why);

    int m_Listen = -1;
    int m_WakeRead = -1, m_WakeWrite = -1;
    int m_Port = 0;
    std::thread m_Thread;
    std::atomic<bool> m_Stop{false};
    std::atomic<bool> m_Connected{false};
    std::function<void()> m_OnMessage;

    std::mutex m_InMutex;
    std::condition_variable m_InReady;
    std::deque<nlohmann::json> m_In;
    std::atomic<size_t> m_Queued{0};

    std::mutex m_OutMutex;
    std::condition_variable m_OutDrained;
    std::string m_Out;
    int64_t m_Seq = 0;
    bool m_CloseAfterWrite = false;
    bool m_OutOverflow = false;  // the client is to be dropped: it reads nothing
};

}  // namespace brio::lua
