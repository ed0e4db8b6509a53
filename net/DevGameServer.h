#pragma once
// A development game server on one background thread. It speaks the packet
// format from the server's side (the inverses of the client's byte maps):
//   main 0, sub 3 (ping)      answered with the body echoed and dwServerTime set to
//                             the server's clock in seconds since 1970-01-01 UTC;
//   main 100, sub 1 (echo)    answered with the same ids and body (the demo command);
//   main 100, sub 2 (burst)   body: count (uint32), size (uint16); answered with
//                             `count` packets main 100, sub 3, each with a body of
//                             `size` bytes that starts with its sequence number
//                             (uint32, from 0) when it has room (at most 64 MiB in all);
//   anything else             passed to the packet observer and not answered.
// It binds to loopback unless told otherwise, logs each connection, and can be
// told to misbehave (see Fault) so that clients can be tested against a bad server.
// A client that does not read its replies is disconnected with a log line once
// more than the setting "gameserver.MaxClientOutputMB" (16) waits for it; when
// accepting fails (out of descriptors), the server pauses accepting, from 50 ms
// doubling to 1 s, instead of spinning.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "net/MahjongSocketMsgTool.h"
#include "net/PacketByteMaps.h"

namespace net {

class DevGameServer {
public:
    static constexpr uint16_t EchoMainId = 100;
    static constexpr uint16_t EchoSubId = 1;
    static constexpr uint16_t BurstSubId = 2;
    static constexpr uint16_t BurstPacketSubId = 3;

    // How the server misbehaves from now on, for every packet it sends.
    enum class Fault {
        None,
        HoldReplies,     // never sends anything
        CloseMidPacket,  // sends the first half of the packet, then closes the connection
        BadLength,       // sends the packet with a declared length of 3 (below the header)
        Trickle,         // sends one byte at a time, a millisecond apart
        Reset,           // resets the connection (RST) in place of sending
    };
    static const char* FaultName(Fault fault);  // "hold-replies", ...
    static std::optional<Fault> ParseFault(std::string_view name);

    struct Packet {
        uint16_t mainId = 0;
        uint16_t subId = 0;
        std::string body;
        bool checkOk = false;  // the check code matched
        std::chrono::steady_clock::time_point receivedAt;
    };

    // `clientMaps`: the maps the clients use (the settings' by default).
    explicit DevGameServer(const PacketByteMaps& clientMaps = PacketByteMaps::FromSettings());
    ~DevGameServer();
    DevGameServer(const DevGameServer&) = delete;
    DevGameServer& operator=(const DevGameServer&) = delete;

    // Listens on `bindAddress` (a numeric IPv4 or IPv6 address) and `port` (0: any
    // free port). False, with a logged error, when it cannot.
    bool Start(const std::string& bindAddress = "127.0.0.1", uint16_t port = 0);
    void Stop();
    bool IsRunning() const { return m_Thread.joinable(); }
    uint16_t Port() const { return m_Port; }

    void SetFault(Fault fault) { m_Fault = fault; }
    Fault GetFault() const { return m_Fault; }
    // Runs on the server thread for every packet received; set it before Start.
    void SetPacketObserver(std::function<void(const Packet&)> observer) {
        m_Observer = std::move(observer);
    }

    // Sends `count` packets with these ids and body to every connected client.
    void Broadcast(uint16_t mainId, uint16_t subId, const std::string& body, int count = 1);
    // Closes every client connection; with `reset`, by RST.
    void DropClients(bool reset = false);

    size_t ConnectionCount() const { return m_ConnectionCount; }
    uint64_t PacketsReceived() const { return m_PacketsReceived; }

    // A whole packet as this server sends it: header, body, scrambled.
    std::string BuildPacket(uint16_t mainId, uint16_t subId, std::string_view body) const;

private:
    struct Client;
    struct Job {
        enum class Kind { Broadcast, Drop } kind;
        std::string packet;
        int count = 0;
        bool reset = false;
    };

    void Run();
    void Wake();
    void Accept();
    bool ReadFrom(Client& client);  // false: the connection is done
    bool WriteTo(Client& client);   // false: the connection is done
    void Handle(Client& client, std::string packet);
    void Queue(Client& client, std::string packet);
    void Burst(Client& client, const std::string& request);
    void CloseClient(Client& client, bool reset, const char* why);
    void RunJobs();

    // Drops a client whose waiting output is over the limit; false then.
    bool CheckBacklog(Client& client);

    const MahjongSocketMsgTool m_Tool;
    size_t m_MaxOutput = 16u << 20;
    // Accepting after a failure waits until then.
    std::chrono::steady_clock::time_point m_AcceptPausedUntil{};
    std::chrono::milliseconds m_AcceptBackoff{0};
    int m_ListenFd = -1;
    int m_WakeFd = -1;
    uint16_t m_Port = 0;
    std::thread m_Thread;
    std::atomic<bool> m_Stop{false};
    std::atomic<Fault> m_Fault{Fault::None};
    std::function<void(const Packet&)> m_Observer;
    std::vector<std::unique_ptr<Client>> m_Clients;  // server thread only
    std::mutex m_JobsLock;
    std::vector<Job> m_Jobs;
    std::atomic<size_t> m_ConnectionCount{0};
    std::atomic<uint64_t> m_PacketsReceived{0};
};

}  // namespace net
