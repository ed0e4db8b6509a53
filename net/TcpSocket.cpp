/*
 * Wraps the POSIX socket calls and turns their failures into SocketError carrying errno. A socket
 * is created, connected once, then used for blocking Send and Receive. Shutdown may come from
 * another thread at any point: it sets m_Closed, which the connect wait polls, and wakes calls
 * blocked in the kernel.
 */
#include "net/TcpSocket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "engine/Format.h"

namespace net {

namespace {
// The code comes in as an argument, so building the message cannot overwrite the errno being
// reported.
[[noreturn]] void Throw(const char* what, int code) {
    throw SocketError(std::string(what) + ": " + std::strerror(code), code);
}
}  // namespace

std::shared_ptr<TcpSocket> TcpSocket::Create(int family) {
    int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) Throw("socket", errno);
    return std::shared_ptr<TcpSocket>(new TcpSocket(fd));
}

TcpSocket::~TcpSocket() {
    ::close(m_Fd);
}

void TcpSocket::SetReceiveBufferSize(int bytes) {
    if (::setsockopt(m_Fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes)) != 0)
        Throw("SO_RCVBUF", errno);
}

void TcpSocket::SetNoDelay(bool on) {
    int v = on ? 1 : 0;
    if (::setsockopt(m_Fd, IPPROTO_TCP, TCP_NODELAY, &v, sizeof(v)) != 0)
        Throw("TCP_NODELAY", errno);
}

void TcpSocket::Connect(const IPAddress& address, uint16_t port, const std::atomic<bool>& keepGoing,
                        double timeoutSeconds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    socklen_t length = 0;
    sockaddr_storage target = address.WithPort(port, length);
    // Connect without blocking and wait in short slices, so that a close can end
    // the wait; then back to blocking mode for the worker's threads.
    int flags = ::fcntl(m_Fd, F_GETFL);
    if (flags < 0 || ::fcntl(m_Fd, F_SETFL, flags | O_NONBLOCK) != 0) Throw("fcntl", errno);
    int rc;
    do {
        rc = ::connect(m_Fd, reinterpret_cast<const sockaddr*>(&target), length);
    } while (rc != 0 && errno == EINTR);
    // EINPROGRESS is the normal answer of a non-blocking connect. If rc is 0 the connection is
    // already made and the wait below is skipped.
    if (rc != 0 && errno != EINPROGRESS) Throw("connect", errno);
    while (rc != 0) {
        if (m_Closed || !keepGoing) throw SocketError("connect: the socket was closed", ECANCELED);
        if (timeoutSeconds > 0 && std::chrono::steady_clock::now() >= deadline)
            throw SocketError(engine::Format("connect: no answer within {0} s (setting "
                                             "net.ConnectTimeoutSeconds)",
                                             timeoutSeconds),
                              ETIMEDOUT);
        pollfd p{m_Fd, POLLOUT, 0};
        // A slice of 50 ms bounds how late a close, a cleared keepGoing or the deadline is
        // noticed.
        int n = ::poll(&p, 1, 50);
        if (n < 0 && errno != EINTR) Throw("poll", errno);
        if (n <= 0) continue;
        // A socket also becomes ready when the connect has failed, so SO_ERROR decides between
        // success and an error such as a refusal.
        int error = 0;
        socklen_t len = sizeof(error);
        if (::getsockopt(m_Fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) Throw("getsockopt", errno);
        if (error != 0) Throw("connect", error);
        rc = 0;
    }
    // Catches a Shutdown that came after the loop's last check.
    if (m_Closed) throw SocketError("connect: the socket was closed", ECANCELED);
    // Restores blocking mode; without it Receive would throw EAGAIN whenever no data is waiting.
    if (::fcntl(m_Fd, F_SETFL, flags) != 0) Throw("fcntl", errno);
    m_Connected = true;
}

size_t TcpSocket::Send(const char* data, size_t size) {
    size_t sent = 0;
    while (sent < size) {
        // The kernel may take just part: of 1000 bytes it may accept 600, and the next turn sends
        // 400 from offset 600. MSG_NOSIGNAL makes a broken connection an EPIPE error instead of a
        // signal that would end the process.
        ssize_t n = ::send(m_Fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            Throw("send", errno);
        }
        sent += static_cast<size_t>(n);
    }
    return sent;
}

size_t TcpSocket::Receive(char* data, size_t size) {
    for (;;) {
        ssize_t n = ::recv(m_Fd, data, size, 0);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno != EINTR) Throw("recv", errno);
    }
}

void TcpSocket::Shutdown() {
    // The flags change before the shutdown call, so a thread it wakes already finds the socket
    // closed.
    m_Closed = true;
    m_Connected = false;
    ::shutdown(m_Fd, SHUT_RDWR);
}

}  // namespace net
