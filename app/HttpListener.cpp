#include "app/HttpListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace brio::app {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kAcceptPause = std::chrono::milliseconds(100);
constexpr auto kExpiryScan = std::chrono::milliseconds(100);
constexpr auto kNoticeGap = std::chrono::seconds(10);

struct Conn {
    int fd = -1;
    std::string address;  // the peer's address: what the per-address limit counts
    std::string in;       // received, not yet answered
    size_t scanned = 0;   // `in` holds no head end before this offset
    Clock::time_point deadline;
    uint64_t order = 0;  // the oldest waiting connection has the lowest
    size_t requests = 0;
    bool idle = false;  // kept alive, before the first byte of its next request
};

const char* Reason(int status) {
    switch (status) {
        case 408:
            return "Request Timeout";
        case 431:
            return "Request Header Fields Too Large";
        default:
            return "Service Unavailable";
    }
}

// A last answer to a connection about to be closed; as much as goes out at once.
void SendLast(int fd, int status) {
    const std::string text = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) +
                             "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    [[maybe_unused]] ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Where the head ends (after its blank line), or npos while it has not come.
size_t HeadEnd(Conn& c) {
    size_t at = c.in.find("\r\n\r\n", c.scanned);
    if (at != std::string::npos) return at + 4;
    c.scanned = c.in.size() < 3 ? 0 : c.in.size() - 3;
    return std::string::npos;
}

bool WaitFor(int fd, short events, std::chrono::milliseconds timeout) {
    pollfd p{fd, events, 0};
    for (;;) {
        int n = ::poll(&p, 1, static_cast<int>(timeout.count()));
        if (n < 0 && errno == EINTR) continue;
        return n > 0;
    }
}

std::string AddressText(const sockaddr_storage& a) {
    char text[INET6_ADDRSTRLEN] = "?";
    if (a.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a).sin_addr, text, sizeof text);
    else if (a.ss_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(a).sin6_addr, text,
                    sizeof text);
    return text;
}

int PortOf(const sockaddr_storage& a) {
    if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
    if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
    return 0;
}

// One connection as httplib reads and writes it: the head (and anything after
// it) from what the poll loop received, further bytes and the answer through the
// socket, each wait bounded.
class ConnStream : public httplib::Stream {
public:
    ConnStream(Conn& c, const HttpLimits& limits) : m_Conn(c), m_Limits(limits) {}
    // Drops what httplib has read.
    void Consume() { m_Conn.in.erase(0, m_Used); }

    bool is_readable() const override {
        return m_Used < m_Conn.in.size() || WaitFor(m_Conn.fd, POLLIN, m_Limits.readTimeout);
    }
    bool is_writable() const override { return WaitFor(m_Conn.fd, POLLOUT, m_Limits.writeTimeout); }
    ssize_t read(char* ptr, size_t size) override {
        if (m_Used < m_Conn.in.size()) {
            size_t n = std::min(size, m_Conn.in.size() - m_Used);
            std::memcpy(ptr, m_Conn.in.data() + m_Used, n);
            m_Used += n;
            return static_cast<ssize_t>(n);
        }
        for (;;) {
            ssize_t n = ::recv(m_Conn.fd, ptr, size, 0);
            if (n >= 0) return n;
            if (errno == EINTR) continue;
            if ((errno != EAGAIN && errno != EWOULDBLOCK) ||
                !WaitFor(m_Conn.fd, POLLIN, m_Limits.readTimeout))
                return -1;
        }
    }
    ssize_t write(const char* ptr, size_t size) override {
        for (;;) {
            ssize_t n = ::send(m_Conn.fd, ptr, size, MSG_NOSIGNAL);
            if (n >= 0) return n;
            if (errno == EINTR) continue;
            if ((errno != EAGAIN && errno != EWOULDBLOCK) ||
                !WaitFor(m_Conn.fd, POLLOUT, m_Limits.writeTimeout))
                return -1;
        }
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        Name(::getpeername, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        Name(::getsockname, ip, port);
    }
    socket_t socket() const override { return m_Conn.fd; }

private:
    template <typename F>
    void Name(F get, std::string& ip, int& port) const {
        sockaddr_storage a{};
        socklen_t length = sizeof a;
        if (get(m_Conn.fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) return;
        ip = AddressText(a);
        port = PortOf(a);
    }

    Conn& m_Conn;
    const HttpLimits& m_Limits;
    size_t m_Used = 0;
};

}  // namespace

struct HttpListener::Impl {
    Impl(HttpRoutes& r, const HttpLimits& l) : routes(r), limits(l) {}

    HttpRoutes& routes;
    const HttpLimits limits;
    int listenFd = -1;
    int wakeFd = -1;
    int epollFd = -1;
    std::atomic<bool> stopping{false};

    // The poll loop's own.
    std::unordered_map<int, Conn> waiting;
    uint64_t nextOrder = 0;
    bool accepting = false;
    Clock::time_point acceptAgainAt{};
    Clock::time_point nextScan{};

    // Shared with the workers, under `lock`.
    std::mutex lock;
    std::map<std::string, size_t> perAddress;
    size_t total = 0;
    std::deque<Conn> jobs;    // heads that have come, for the workers
    std::vector<Conn> kept;   // answered and kept alive, for the loop
    std::set<int> answering;  // sockets a worker has
    std::condition_variable jobReady;
    size_t idleWorkers = 0;
    std::vector<std::thread> workers;
    Clock::time_point lastNotice{};

    void Wake() {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
    }

    void Watch(int fd, bool on) {
        epoll_event e{};
        e.events = EPOLLIN | EPOLLRDHUP;
        e.data.fd = fd;
        ::epoll_ctl(epollFd, on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, fd, on ? &e : nullptr);
    }

    // Counts a connection out (under the lock).
    void Uncount(const Conn& c) {
        answering.erase(c.fd);
        auto it = perAddress.find(c.address);
        if (it != perAddress.end() && --it->second == 0) perAddress.erase(it);
        --total;
    }

    void Forget(Conn& c) {
        {
            std::lock_guard guard(lock);
            Uncount(c);
        }
        ::close(c.fd);
        c.fd = -1;
    }

    void CloseWaiting(std::unordered_map<int, Conn>::iterator it, int status) {
        Conn& c = it->second;
        if (status && !c.idle && !c.in.empty()) SendLast(c.fd, status);
        Watch(c.fd, false);
        Forget(c);
        waiting.erase(it);
    }

    // Closes the longest-waiting connection (of `address`, when given) that has
    // no complete head; false when there is none.
    bool EvictOldest(const std::string* address) {
        auto oldest = waiting.end();
        for (auto it = waiting.begin(); it != waiting.end(); ++it)
            if ((!address || it->second.address == *address) &&
                (oldest == waiting.end() || it->second.order < oldest->second.order))
                oldest = it;
        if (oldest == waiting.end()) return false;
        CloseWaiting(oldest, 503);
        return true;
    }

    void Notice(const std::string& text) {
        {
            std::lock_guard guard(lock);
            const auto now = Clock::now();
            if (now - lastNotice < kNoticeGap && lastNotice != Clock::time_point{}) return;
            lastNotice = now;
        }
        if (limits.notice) limits.notice(text);
    }

    void Accept() {
        for (int round = 0; round < 256; ++round) {
            sockaddr_storage peer{};
            socklen_t length = sizeof peer;
            int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &length,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK) {
                    // Out of descriptors or memory: the backlog keeps the rest a moment.
                    Watch(listenFd, false);
                    accepting = false;
                    acceptAgainAt = Clock::now() + kAcceptPause;
                }
                return;
            }
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            Conn c;
            c.fd = fd;
            c.address = AddressText(peer);
            size_t fromThere = 0, all = 0;
            {
                std::lock_guard guard(lock);
                auto it = perAddress.find(c.address);
                fromThere = it == perAddress.end() ? 0 : it->second;
                all = total;
            }
            bool room = true;
            if (fromThere >= limits.maxPerAddress) {
                Notice(std::to_string(fromThere) + " connections from " + c.address +
                       "; the oldest one waiting for its request makes room");
                room = EvictOldest(&c.address);
            } else if (all >= limits.maxConnections) {
                Notice(std::to_string(all) +
                       " connections in all; the oldest one waiting for its request makes room");
                room = EvictOldest(nullptr);
            }
            if (!room) {
                SendLast(fd, 503);
                ::close(fd);
                continue;
            }
            {
                std::lock_guard guard(lock);
                ++perAddress[c.address];
                ++total;
            }
            c.deadline = Clock::now() + limits.headTimeout;
            c.order = nextOrder++;
            Watch(fd, true);
            waiting.emplace(fd, std::move(c));
        }
    }

    void Readable(std::unordered_map<int, Conn>::iterator it) {
        Conn& c = it->second;
        char buffer[16384];
        for (;;) {
            ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                c.in.append(buffer, static_cast<size_t>(n));
                if (c.in.size() > limits.maxHeadBytes) break;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            CloseWaiting(it, 0);  // closed by the peer, or failed
            return;
        }
        if (c.in.empty()) return;
        if (c.idle) {
            c.idle = false;
            c.deadline = std::min(c.deadline, Clock::now() + limits.headTimeout);
        }
        const size_t end = HeadEnd(c);
        if (end == std::string::npos ? c.in.size() > limits.maxHeadBytes
                                     : end > limits.maxHeadBytes) {
            CloseWaiting(it, 431);
            return;
        }
        if (end == std::string::npos) return;
        Watch(c.fd, false);
        Conn ready = std::move(c);
        waiting.erase(it);
        Submit(std::move(ready));
    }

    void Submit(Conn c) {
        std::lock_guard guard(lock);
        answering.insert(c.fd);
        jobs.push_back(std::move(c));
        if (idleWorkers >= jobs.size()) {
            jobReady.notify_one();
            return;
        }
        try {
            workers.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            // No thread to be had: the workers there are take it in turn.
            if (!workers.empty()) return;
            Conn lost = std::move(jobs.back());
            jobs.pop_back();
            Uncount(lost);
            SendLast(lost.fd, 503);
            ::close(lost.fd);
        }
    }

    void TakeBackKept() {
        std::vector<Conn> back;
        {
            std::lock_guard guard(lock);
            back.swap(kept);
        }
        const auto now = Clock::now();
        for (Conn& c : back) {
            c.idle = c.in.empty();
            c.deadline = now + (c.idle ? limits.idleTimeout : limits.headTimeout);
            c.order = nextOrder++;
            const int fd = c.fd;
            Watch(fd, true);
            waiting.emplace(fd, std::move(c));
        }
    }

    void ExpireOld() {
        const auto now = Clock::now();
        if (now < nextScan) return;
        nextScan = now + kExpiryScan;
        for (auto it = waiting.begin(); it != waiting.end();) {
            auto next = std::next(it);
            if (it->second.deadline <= now) CloseWaiting(it, 408);
            it = next;
        }
    }

    // A worker: answers the heads handed to it, one connection at a time.
    void Work() {
        std::unique_lock guard(lock);
        for (;;) {
            ++idleWorkers;
            jobReady.wait(guard, [this] { return !jobs.empty() || stopping; });
            --idleWorkers;
            if (stopping) return;
            Conn c = std::move(jobs.front());
            jobs.pop_front();
            guard.unlock();
            Answer(c);
            guard.lock();
        }
    }

    void Answer(Conn& c) {
        for (;;) {
            const bool last = stopping || c.requests + 1 >= limits.maxRequestsPerConnection;
            bool closed = false, ok = false;
            {
                ConnStream stream(c, limits);
                try {
                    ok = routes.process_request(stream, last, closed, {});
                } catch (const std::exception&) {
                    ok = false;
                }
                stream.Consume();
            }
            ++c.requests;
            c.scanned = 0;
            if (!ok || closed || last || stopping) break;
            if (HeadEnd(c) != std::string::npos) continue;  // pipelined behind it
            {
                std::lock_guard guard(lock);
                answering.erase(c.fd);
                kept.push_back(std::move(c));
            }
            Wake();
            return;
        }
        Forget(c);
    }

    void Loop() {
        std::vector<epoll_event> events(256);
        while (!stopping) {
            auto now = Clock::now();
            if (!accepting && now >= acceptAgainAt) {
                Watch(listenFd, true);
                accepting = true;
            }
            int n = ::epoll_wait(epollFd, events.data(), static_cast<int>(events.size()),
                                 static_cast<int>(kExpiryScan.count()));
            if (n < 0 && errno != EINTR) break;
            for (int i = 0; i < n; ++i) {
                const int fd = events[i].data.fd;
                if (fd == wakeFd) {
                    uint64_t value;
                    [[maybe_unused]] ssize_t r = ::read(wakeFd, &value, sizeof value);
                } else if (fd == listenFd) {
                    if (accepting) Accept();
                } else if (auto it = waiting.find(fd); it != waiting.end()) {
                    Readable(it);
                }
            }
            TakeBackKept();
            ExpireOld();
        }
    }

    void Shutdown() {
        while (!waiting.empty()) CloseWaiting(waiting.begin(), 0);
        std::vector<std::thread> ending;
        {
            std::lock_guard guard(lock);
            for (int fd : answering) ::shutdown(fd, SHUT_RDWR);
            jobReady.notify_all();
            ending.swap(workers);
        }
        for (auto& t : ending) t.join();
        std::vector<Conn> rest;
        {
            std::lock_guard guard(lock);
            for (auto& c : jobs) rest.push_back(std::move(c));
            jobs.clear();
            for (auto& c : kept) rest.push_back(std::move(c));
            kept.clear();
        }
        for (Conn& c : rest) Forget(c);
    }
};

HttpListener::HttpListener(HttpRoutes& routes, const HttpLimits& limits)
    : m_Impl(std::make_unique<Impl>(routes, limits)) {}

HttpListener::~HttpListener() {
    Impl& m = *m_Impl;
    m.routes.svr_sock_ = INVALID_SOCKET;
    for (int fd : {m.listenFd, m.wakeFd, m.epollFd})
        if (fd >= 0) ::close(fd);
}

int HttpListener::Bind(const std::string& host, int port, std::string& error) {
    Impl& m = *m_Impl;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    if (int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
        rc != 0) {
        error = ::gai_strerror(rc);
        return -1;
    }
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            error = std::strerror(errno);
            continue;
        }
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
            error = std::strerror(errno);
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0) return -1;
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    m.wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m.epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    if (m.wakeFd < 0 || m.epollFd < 0) {
        error = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    m.listenFd = fd;
    m.Watch(m.wakeFd, true);
    // httplib writes a body only while its server "listens".
    m.routes.svr_sock_ = fd;
    return PortOf(bound);
}

void HttpListener::Run() {
    Impl& m = *m_Impl;
    if (m.listenFd < 0) return;
    m.Loop();
    m.Shutdown();
}

void HttpListener::Stop() {
    Impl& m = *m_Impl;
    m.stopping = true;
    m.routes.svr_sock_ = INVALID_SOCKET;
    {
        std::lock_guard guard(m.lock);
        for (int fd : m.answering) ::shutdown(fd, SHUT_RDWR);
        m.jobReady.notify_all();
    }
    if (m.wakeFd >= 0) m.Wake();
}

}  // namespace brio::app
