#include "script/debug/DapServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "script/debug/DapFraming.h"

namespace brio::lua {

namespace {

void SetNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// An output event for the client's console, on the wire.
std::string Notice(int64_t seq, const std::string& text) {
    const nlohmann::json event = {{"seq", seq},
                                  {"type", "event"},
                                  {"event", "output"},
                                  {"body", {{"category", "stderr"}, {"output", text + "\n"}}}};
    return DapFraming::Frame(event.dump());
}

// Sends what fits now (the socket never blocks) and closes: a client told why.
void SendAndClose(int& fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n =
            ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    CloseFd(fd);
}

}  // namespace

DapServer::~DapServer() {
    Stop();
}

bool DapServer::Start(const std::string& host, int port, std::function<void()> onMessage,
                      std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
        error = "cannot resolve " + host + ": " + gai_strerror(rc);
        return false;
    }
    int fd = -1;
    std::string why = "no address";
    for (addrinfo* a = found; a; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            why = std::strerror(errno);
            continue;
        }
        const int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 4) == 0) break;
        why = std::strerror(errno);
        CloseFd(fd);
    }
    freeaddrinfo(found);
    if (fd < 0) {
        error = "cannot listen on " + host + ":" + service + ": " + why;
        return false;
    }
    sockaddr_storage bound{};
    socklen_t len = sizeof(bound);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len) == 0) {
        if (bound.ss_family == AF_INET)
            m_Port = ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
        else if (bound.ss_family == AF_INET6)
            m_Port = ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
    }
    int pipes[2];
    if (::pipe2(pipes, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        CloseFd(fd);
        return false;
    }
    SetNonBlocking(fd);
    m_Listen = fd;
    m_WakeRead = pipes[0];
    m_WakeWrite = pipes[1];
    m_OnMessage = std::move(onMessage);
    m_Stop = false;
    m_Thread = std::thread(&DapServer::Run, this);
    return true;
}

void DapServer::Stop() {
    if (!m_Thread.joinable()) return;
    m_Stop = true;
    Wake();
    m_Thread.join();
    CloseFd(m_Listen);
    CloseFd(m_WakeRead);
    CloseFd(m_WakeWrite);
    m_Connected = false;
    m_OutDrained.notify_all();
}

void DapServer::Wake() {
    if (m_WakeWrite < 0) return;
    const char c = 1;
    [[maybe_unused]] auto n = ::write(m_WakeWrite, &c, 1);
}

void DapServer::Push(nlohmann::json message) {
    {
        std::lock_guard lock(m_InMutex);
        m_In.push_back(std::move(message));
        m_Queued = m_In.size();
    }
    m_InReady.notify_all();
    if (m_OnMessage) m_OnMessage();
}

std::optional<nlohmann::json> DapServer::Next(std::chrono::milliseconds wait) {
    std::unique_lock lock(m_InMutex);
    if (m_In.empty() && wait.count() > 0)
        m_InReady.wait_for(lock, wait, [this] { return !m_In.empty(); });
    if (m_In.empty()) return std::nullopt;
    nlohmann::json j = std::move(m_In.front());
    m_In.pop_front();
    const bool wasFull = m_In.size() + 1 >= kMaxQueued;
    m_Queued = m_In.size();
    lock.unlock();
    if (wasFull) Wake();  // reading may go on
    return j;
}

void DapServer::Send(nlohmann::json message, bool droppable) {
    {
        std::lock_guard lock(m_OutMutex);
        if (!m_Connected.load() || m_OutOverflow) return;
        if (m_Out.size() > kMaxOutput) {
            if (droppable) return;
            // Queued without end otherwise: the thread drops the client.
            m_OutOverflow = true;
            m_Out.clear();
        }
        message["seq"] = ++m_Seq;
        // Lua strings need not be UTF-8: bad bytes show as U+FFFD.
        m_Out += DapFraming::Frame(
            message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    Wake();
}

void DapServer::Flush(std::chrono::milliseconds wait) {
    std::unique_lock lock(m_OutMutex);
    m_OutDrained.wait_for(lock, wait, [this] { return m_Out.empty() || !m_Connected.load(); });
}

void DapServer::CloseClient() {
    {
        std::lock_guard lock(m_OutMutex);
        m_CloseAfterWrite = true;
    }
    Wake();
}

void DapServer::DropClient(int& fd, const std::string& why) {
    {
        std::lock_guard lock(m_OutMutex);
        // What it broke goes to its console, after what was queued for it.
        if (!why.empty())
            SendAndClose(fd, m_Out + Notice(++m_Seq, "debugger: the connection is closed: " + why));
        else
            CloseFd(fd);
        m_Connected = false;
        m_Out.clear();
        m_CloseAfterWrite = false;
    }
    m_OutDrained.notify_all();
    nlohmann::json note = {{"type", "connection"}, {"connected", false}};
    if (!why.empty()) note["error"] = why;
    Push(std::move(note));
}

void DapServer::Run() {
    int client = -1;
    DapFraming framing;
    std::vector<std::string> bodies;
    char buffer[64 * 1024];
    while (!m_Stop.load()) {
        bool wantWrite = false, closeNow = false, overflow = false;
        {
            std::lock_guard lock(m_OutMutex);
            wantWrite = !m_Out.empty();
            closeNow = m_CloseAfterWrite && m_Out.empty();
            overflow = std::exchange(m_OutOverflow, false);
        }
        if (client >= 0 && overflow)
            DropClient(client, "the client has read none of the last " +
                                   std::to_string(kMaxOutput >> 20) + " MB sent to it");
        if (client >= 0 && closeNow) DropClient(client, "");
        const bool roomIn = m_Queued.load() < kMaxQueued;
        pollfd fds[3] = {{m_WakeRead, POLLIN, 0}, {m_Listen, POLLIN, 0}, {client, 0, 0}};
        int count = 2;
        if (client >= 0) {
            fds[2].events = static_cast<short>((roomIn ? POLLIN : 0) | (wantWrite ? POLLOUT : 0));
            count = 3;
        }
        if (::poll(fds, static_cast<nfds_t>(count), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents & POLLIN)
            while (::read(m_WakeRead, buffer, sizeof(buffer)) > 0) {
            }
        if (fds[1].revents & POLLIN) {
            int fd = ::accept4(m_Listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                if (client >= 0) {
                    // One client at a time.
                    SendAndClose(fd, Notice(1,
                                            "debugger: another client is attached; this "
                                            "connection is turned away"));
                } else {
                    client = fd;
                    const int one = 1;
                    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
                    framing = DapFraming();
                    {
                        std::lock_guard lock(m_OutMutex);
                        m_Out.clear();
                        m_CloseAfterWrite = false;
                        m_OutOverflow = false;
                        m_Connected = true;
                    }
                    Push({{"type", "connection"}, {"connected", true}});
                }
            }
        }
        if (client < 0 || count < 3) continue;
        if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(client, buffer, sizeof(buffer), 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                DropClient(client, "");
                continue;
            }
            if (n > 0) {
                bodies.clear();
                const bool ok =
                    framing.Feed(std::string_view(buffer, static_cast<size_t>(n)), bodies);
                for (auto& body : bodies) {
                    std::string error;
                    if (auto j = DapFraming::Parse(body, error))
                        Push(std::move(*j));
                    else
                        Push({{"type", "malformed"}, {"error", error}});
                }
                if (!ok) {
                    DropClient(client, framing.Error());
                    continue;
                }
            }
        }
        if (fds[2].revents & POLLOUT) {
            std::unique_lock lock(m_OutMutex);
            if (!m_Out.empty()) {
                const ssize_t n = ::send(client, m_Out.data(), m_Out.size(), MSG_NOSIGNAL);
                if (n > 0) m_Out.erase(0, static_cast<size_t>(n));
                const bool failed =
                    n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
                const bool drained = m_Out.empty();
                lock.unlock();
                if (drained) m_OutDrained.notify_all();
                if (failed) DropClient(client, "");
            }
        }
    }
    if (client >= 0) ::close(client);
}

}  // namespace brio::lua
