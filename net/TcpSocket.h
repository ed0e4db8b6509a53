#pragma once
// A TCP stream socket (POSIX), shared by the threads that use it: the descriptor
// is closed when the last holder lets go, so a thread inside a call never sees it
// reused. Shutdown wakes every blocked call.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "net/IPAddress.h"

namespace net {

class SocketError : public std::runtime_error {
public:
    SocketError(const std::string& message, int code) : std::runtime_error(message), m_Code(code) {}
    int Code() const { return m_Code; }  // errno, 0 when none applies

private:
    int m_Code;
};

class TcpSocket {
public:
    // Throws SocketError.
    static std::shared_ptr<TcpSocket> Create(int family);
    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    void SetReceiveBufferSize(int bytes);
    void SetNoDelay(bool on);

    // Blocks until connected; gives up (SocketError) once the socket is shut down,
    // `keepGoing` turns false or `timeoutSeconds` (0: none) have passed.
    void Connect(const IPAddress& address, uint16_t port, const std::atomic<bool>& keepGoing,
                 double timeoutSeconds = 0);
    // Sends every byte (blocking); throws SocketError.
    size_t Send(const char* data, size_t size);
    // Up to `size` bytes (blocking); 0 when the peer has closed its side or the
    // socket was shut down. Throws SocketError.
    size_t Receive(char* data, size_t size);
    // Ends both directions and wakes blocked calls; the socket then reports itself
    // closed and not connected.
    void Shutdown();
    // Marks the connection as lost after a failed call; true for the caller that
    // saw it first.
    bool MarkDisconnected() { return m_Connected.exchange(false); }

    bool Connected() const { return m_Connected && !m_Closed; }
    bool IsClosed() const { return m_Closed; }
    int Descriptor() const { return m_Fd; }

private:
    explicit TcpSocket(int fd) : m_Fd(fd) {}
    const int m_Fd;
    std::atomic<bool> m_Connected{false};
    std::atomic<bool> m_Closed{false};
};

}  // namespace net
