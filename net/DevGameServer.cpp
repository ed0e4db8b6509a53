/*
 * Runs a TCP game server on one background thread that polls a listener, a wake descriptor and the
 * connected clients. Received bytes gather per client, are cut into packets by the length in their
 * head, decrypted, shown to the observer and answered if they are a ping, echo or burst request.
 * Replies pass through Queue, which applies the chosen fault, and WriteTo sends them as the socket
 * allows. Other threads hand over work through m_Jobs under m_JobsLock and then call Wake. The
 * client list belongs to the server thread until Stop has joined it.
 */
#include "net/DevGameServer.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "engine/Debug.h"
#include "engine/Settings.h"
#include "net/BufferReader.h"
#include "net/CMD_KN_PING.h"
#include "net/IPAddress.h"
#include "net/NetCommands.h"
#include "net/TCP_Head.h"

namespace net {

using engine::Debug;

// One connection. `in` keeps received bytes until a whole packet is there; in `out`, the bytes
// before outOffset are already sent. Once `done` is set the descriptor is closed, but the object
// stays in m_Clients until Run erases it or Stop clears the list.
struct DevGameServer::Client {
    int fd = -1;
    std::string name;
    std::string in;
    std::string out;
    size_t outOffset = 0;
    bool closeWhenSent = false;
    bool done = false;
};

namespace {

// Largest packet, head included, whose size still fits the 16-bit length field.
constexpr size_t kMaxPacket = 65535;

void SetNonBlocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// IPv6 addresses get brackets so that the port stays distinct from the colons of the address, as
// in [::1]:5000.
std::string PeerName(const sockaddr_storage& address, socklen_t length) {
    IPAddress ip(reinterpret_cast<const sockaddr*>(&address), length);
    uint16_t port = address.ss_family == AF_INET6
                        ? ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port)
                        : ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    return engine::Format(ip.IsIPv6() ? "[{0}]:{1}" : "{0}:{1}", ip.ToString(), port);
}

// Little-endian: bytes 34 12 (hex) give 0x1234. The caller must make sure that at + 1 lies inside
// the data.
uint16_t ReadU16(const std::string& data, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(data[at]) |
                                 (static_cast<uint8_t>(data[at + 1]) << 8));
}

}  // namespace

// ParseFault compares against these names, so a new fault needs a case here and an entry in the
// list there.
const char* DevGameServer::FaultName(Fault fault) {
    switch (fault) {
        case Fault::None:
            return "none";
        case Fault::HoldReplies:
            return "hold-replies";
        case Fault::CloseMidPacket:
            return "close-mid-packet";
        case Fault::BadLength:
            return "bad-length";
        case Fault::Trickle:
            return "trickle";
        case Fault::Reset:
            return "reset";
    }
    return "?";
}

// The match is exact and case-sensitive: "trickle" gives Fault::Trickle, "Trickle" gives nullopt.
std::optional<DevGameServer::Fault> DevGameServer::ParseFault(std::string_view name) {
    for (Fault f : {Fault::None, Fault::HoldReplies, Fault::CloseMidPacket, Fault::BadLength,
                    Fault::Trickle, Fault::Reset})
        if (name == FaultName(f)) return f;
    return std::nullopt;
}

DevGameServer::DevGameServer(const PacketByteMaps& clientMaps)
    : m_Tool(MahjongSocketMsgTool::ServerSide(clientMaps)) {
    double mb = engine::Settings::Instance().GetNumber("gameserver.MaxClientOutputMB", 16);
    // The setting may be fractional: 0.5 gives 524288 bytes. Zero or a negative number leaves
    // m_MaxOutput at its initial value.
    if (mb > 0) m_MaxOutput = static_cast<size_t>(mb * 1024 * 1024);
}

DevGameServer::~DevGameServer() {
    Stop();
}

bool DevGameServer::Start(const std::string& bindAddress, uint16_t port) {
    if (IsRunning()) return true;
    auto address = IPAddress::Parse(bindAddress);
    if (!address) {
        Debug::LogErrorFormat("DevGameServer: {0} is not a numeric IPv4 or IPv6 address",
                              bindAddress);
        return false;
    }
    int fd = ::socket(address->Family(), SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        Debug::LogErrorFormat("DevGameServer: socket: {0}", std::strerror(errno));
        return false;
    }
    // Lets a restarted server bind its port again while old connections on it are still in
    // TIME_WAIT.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    socklen_t length = 0;
    sockaddr_storage target = address->WithPort(port, length);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&target), length) != 0 ||
        ::listen(fd, 64) != 0) {
        Debug::LogErrorFormat("DevGameServer: cannot listen on {0} port {1}: {2}", bindAddress,
                              port, std::strerror(errno));
        ::close(fd);
        return false;
    }
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof(bound);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength);
    // Read back from the socket because port 0 makes the system pick a free one; m_Port then holds
    // the real number.
    m_Port = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                         : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    // Accept loops until the call would block, so a blocking listener would hang the whole server
    // thread there.
    SetNonBlocking(fd);
    m_WakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_WakeFd < 0) {
        Debug::LogErrorFormat("DevGameServer: eventfd: {0}", std::strerror(errno));
        ::close(fd);
        return false;
    }
    // The descriptors and the cleared stop flag must be in place before the thread starts, since
    // Run reads them at once.
    m_ListenFd = fd;
    m_Stop = false;
    Debug::LogFormat("DevGameServer: listening on {0} port {1}", bindAddress, m_Port);
    m_Thread = std::thread(&DevGameServer::Run, this);
    return true;
}

// Does nothing when no thread was started. The flag is set before Wake so that the woken loop sees
// it, and the join comes before clients and descriptors are closed because the thread uses them
// until then.
void DevGameServer::Stop() {
    if (!m_Thread.joinable()) return;
    m_Stop = true;
    Wake();
    m_Thread.join();
    for (auto& c : m_Clients) CloseClient(*c, false, "server stopped");
    m_Clients.clear();
    ::close(m_ListenFd);
    ::close(m_WakeFd);
    m_ListenFd = m_WakeFd = -1;
}

// Adds one to the eventfd counter, which makes poll return early. Several wakes before a read
// merge into one, which loses nothing because RunJobs takes all waiting jobs together.
void DevGameServer::Wake() {
    uint64_t one = 1;
    if (m_WakeFd >= 0) [[maybe_unused]]
        auto n = ::write(m_WakeFd, &one, sizeof(one));
}

// The cast to 16 bits would wrap for larger bodies, so callers keep head plus body within
// kMaxPacket: Broadcast and Burst check it, a ping body is 12 bytes, and an echo returns a body
// that arrived in such a packet. Encryption comes last, as it covers head and body together.
std::string DevGameServer::BuildPacket(uint16_t mainId, uint16_t subId,
                                       std::string_view body) const {
    TCP_Head head;
    head.CommandInfo.main_id = mainId;
    head.CommandInfo.sub_id = subId;
    head.TCPInfo.wPacketSize = static_cast<uint16_t>(TCP_Head::Size + body.size());
    std::string packet = head.Pack();
    packet.append(body);
    m_Tool.Encrypt(packet, static_cast<int32_t>(packet.size()));
    return packet;
}

// May be called from another thread: the packet is built once here and the server thread appends
// it `count` times to each client.
void DevGameServer::Broadcast(uint16_t mainId, uint16_t subId, const std::string& body, int count) {
    if (body.size() + TCP_Head::Size > kMaxPacket) {
        Debug::LogErrorFormat("DevGameServer: a body of {0} bytes does not fit a packet",
                              body.size());
        return;
    }
    {
        std::lock_guard lock(m_JobsLock);
        m_Jobs.push_back(Job{Job::Kind::Broadcast, BuildPacket(mainId, subId, body), count, false});
    }
    Wake();
}

void DevGameServer::DropClients(bool reset) {
    {
        std::lock_guard lock(m_JobsLock);
        m_Jobs.push_back(Job{Job::Kind::Drop, {}, 0, reset});
    }
    Wake();
}

// In fds, slot 0 is the listener, slot 1 the wake descriptor and slot i + 2 is m_Clients[i]. That
// pairing must hold for the whole round, so closed clients are just marked done and erased at the
// end, and Accept appends new ones behind the polled ones.
void DevGameServer::Run() {
    std::vector<pollfd> fds;
    while (!m_Stop) {
        fds.clear();
        const auto now = std::chrono::steady_clock::now();
        const bool accepting = now >= m_AcceptPausedUntil;
        // While accepting pauses, the listener is not watched (it stays readable).
        fds.push_back({accepting ? m_ListenFd : -1, POLLIN, 0});
        fds.push_back({m_WakeFd, POLLIN, 0});
        bool trickling = false;
        for (auto& c : m_Clients) {
            short events = POLLIN;
            // Asked for only while output waits; an idle socket is nearly always writable and
            // would make poll return at once.
            if (c->outOffset < c->out.size()) events |= POLLOUT;
            fds.push_back({c->fd, events, 0});
        }
        if (m_Fault == Fault::Trickle)
            for (auto& c : m_Clients) trickling |= c->outOffset < c->out.size();
        int timeout = trickling ? 1 : 200;
        // The cast drops fractions of a millisecond, so 0.4 ms left would give a timeout of 0 and
        // a busy loop; the added 1 makes poll sleep past the end of the pause.
        if (!accepting)
            timeout = std::min<int>(
                timeout, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              m_AcceptPausedUntil - now)
                                              .count()) +
                             1);
        int n = ::poll(fds.data(), fds.size(), timeout);
        if (n < 0 && errno != EINTR) {
            Debug::LogErrorFormat("DevGameServer: poll: {0}", std::strerror(errno));
            break;
        }
        if (fds[1].revents & POLLIN) {
            uint64_t value;
            [[maybe_unused]] auto r = ::read(m_WakeFd, &value, sizeof(value));
        }
        // Runs before Accept, so a broadcast or drop does not reach a connection accepted in the
        // same round.
        RunJobs();
        if (fds[0].revents & POLLIN) Accept();
        // Bounded by fds and not by m_Clients, since clients accepted just now have no poll result
        // yet.
        for (size_t i = 2; i < fds.size(); ++i) {
            Client& c = *m_Clients[i - 2];
            if (c.done) continue;
            // Hang-ups and errors also go to ReadFrom, where recv reports the cause and the client
            // is closed.
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) && !ReadFrom(c)) continue;
            if (c.outOffset < c.out.size()) {
                bool due = m_Fault == Fault::Trickle ? true : (fds[i].revents & POLLOUT) != 0;
                if (due && !WriteTo(c)) continue;
            }
        }
        std::erase_if(m_Clients, [](const std::unique_ptr<Client>& c) { return c->done; });
        m_ConnectionCount = m_Clients.size();
    }
}

void DevGameServer::RunJobs() {
    std::vector<Job> jobs;
    {
        std::lock_guard lock(m_JobsLock);
        // Swapping keeps the lock short: other threads can queue more while these jobs run.
        jobs.swap(m_Jobs);
    }
    for (auto& job : jobs) {
        for (auto& c : m_Clients) {
            if (c->done) continue;
            if (job.kind == Job::Kind::Drop) {
                CloseClient(*c, job.reset, "dropped");
                continue;
            }
            // Without a fault that alters packets, the backlog is checked before each copy, so a
            // client may exceed the limit by at most one packet before it is dropped. The other
            // faults go through Queue so that broadcasts suffer them too.
            if (m_Fault == Fault::None || m_Fault == Fault::Trickle) {
                for (int i = 0; i < job.count && CheckBacklog(*c); ++i) c->out += job.packet;
            } else {
                for (int i = 0; i < job.count && !c->done; ++i) Queue(*c, job.packet);
            }
        }
    }
}

void DevGameServer::Accept() {
    for (;;) {
        sockaddr_storage peer{};
        socklen_t length = sizeof(peer);
        int fd = ::accept4(m_ListenFd, reinterpret_cast<sockaddr*>(&peer), &length,
                           SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // Nothing more to take now, or a passing failure; poll reports the listener again if
            // connections still wait.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
                return;
            // Out of descriptors or memory: waiting connections stay queued; try later.
            m_AcceptBackoff = std::min<std::chrono::milliseconds>(
                m_AcceptBackoff.count() ? m_AcceptBackoff * 2 : std::chrono::milliseconds(50),
                std::chrono::milliseconds(1000));
            // Repeated failures pause for 50, 100, 200, 400, 800 and then 1000 ms; a successful
            // accept resets the delay.
            m_AcceptPausedUntil = std::chrono::steady_clock::now() + m_AcceptBackoff;
            Debug::LogWarningFormat("DevGameServer: accept: {0}; accepting again in {1} ms",
                                    std::strerror(errno), m_AcceptBackoff.count());
            return;
        }
        m_AcceptBackoff = std::chrono::milliseconds(0);
        // Turns off Nagle's algorithm, so small replies leave without waiting for earlier data to
        // be acknowledged.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        auto client = std::make_unique<Client>();
        client->fd = fd;
        client->name = PeerName(peer, length);
        Debug::LogFormat("DevGameServer: {0} connected", client->name);
        m_Clients.push_back(std::move(client));
        m_ConnectionCount = m_Clients.size();
    }
}

// Returns false once the client is closed, which tells Run not to write to it. Input left in the
// socket after 16 reads is picked up next round, as poll reports it again.
bool DevGameServer::ReadFrom(Client& c) {
    char buffer[65536];
    // A few buffers per round, so a fast sender neither starves the others nor
    // piles up input.
    for (int round = 0; round < 16; ++round) {
        ssize_t n = ::recv(c.fd, buffer, sizeof(buffer), 0);
        if (n > 0) {
            c.in.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n == 0) {
            CloseClient(c, false, "closed by the client");
            return false;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        CloseClient(c, false, std::strerror(errno));
        return false;
    }
    size_t offset = 0;
    // Handles each complete packet and keeps the rest. With 150 bytes buffered and packets of 100
    // and 80, the first is handled, offset becomes 100, and the remaining 50 bytes wait for more
    // input. Handle can close the client, hence the check of done.
    while (!c.done && c.in.size() - offset >= TCP_Head::Size) {
        uint16_t length = ReadU16(c.in, offset + 2);
        // A length below the head size cannot be a packet, and a length of 0 would never advance
        // the offset.
        if (length < TCP_Head::Size) {
            Debug::LogErrorFormat("DevGameServer: {0} sent a packet length of {1}; closing", c.name,
                                  length);
            CloseClient(c, false, "bad packet length");
            return false;
        }
        if (c.in.size() - offset < length) break;
        Handle(c, c.in.substr(offset, length));
        offset += length;
    }
    c.in.erase(0, offset);
    return !c.done && CheckBacklog(c);
}

bool DevGameServer::CheckBacklog(Client& c) {
    if (c.done) return false;
    const size_t waiting = c.out.size() - c.outOffset;
    if (waiting <= m_MaxOutput) return true;
    Debug::LogWarningFormat(
        "DevGameServer: {0} does not read its replies ({1} bytes wait; setting "
        "gameserver.MaxClientOutputMB); disconnecting",
        c.name, waiting);
    CloseClient(c, false, "too slow");
    return false;
}

// The packet is a copy, so it can be decrypted in place. A bad check code is logged and passed on
// in checkOk, but the command is still answered.
void DevGameServer::Handle(Client& c, std::string packet) {
    Packet p;
    p.receivedAt = std::chrono::steady_clock::now();
    p.checkOk = m_Tool.Decrypt(packet, static_cast<int32_t>(packet.size()));
    TCP_Head head;
    head.UnPack(packet);
    p.mainId = head.CommandInfo.main_id;
    p.subId = head.CommandInfo.sub_id;
    p.body = packet.substr(TCP_Head::Size);
    ++m_PacketsReceived;
    if (!p.checkOk)
        Debug::LogWarningFormat("DevGameServer: {0} sent command {1}/{2} with a bad check code",
                                c.name, p.mainId, p.subId);
    // Runs on the server thread, so a slow observer delays all clients, and it must not call Stop,
    // which would join the very thread it runs on.
    if (m_Observer) m_Observer(p);

    if (p.mainId == static_cast<uint16_t>(MAIN_CMD::MDM_KN_COMMAND) &&
        p.subId == static_cast<uint16_t>(MDM_KN_COMMAND::SUB_KN_PING_TIME)) {
        CMD_KN_PING ping;
        try {
            ping.UnPack(p.body);
        } catch (const std::exception&) {
            Debug::LogWarningFormat("DevGameServer: {0} sent a ping of {1} bytes", c.name,
                                    p.body.size());
            return;
        }
        // The client's own time goes back unchanged; only the server time is filled in.
        ping.dwServerTime = static_cast<int32_t>(std::time(nullptr));
        Queue(c, BuildPacket(p.mainId, p.subId, ping.Pack().Data()));
    } else if (p.mainId == EchoMainId && p.subId == EchoSubId) {
        Queue(c, BuildPacket(p.mainId, p.subId, p.body));
    } else if (p.mainId == EchoMainId && p.subId == BurstSubId) {
        Burst(c, p.body);
    }
}

void DevGameServer::Burst(Client& c, const std::string& request) {
    uint32_t count = 0;
    uint16_t size = 0;
    try {
        BufferReader reader(request);
        count = reader.ReadUInt();
        size = reader.ReadUShort();
    } catch (const std::exception&) {
        Debug::LogWarningFormat("DevGameServer: {0} sent a burst request of {1} bytes", c.name,
                                request.size());
        return;
    }
    // Computed in 64 bits because count alone can fill 32. A request for 1000000 packets of 100
    // bytes is over 64 MiB (67108864 bytes) and is refused whole, with no packets sent.
    uint64_t total = static_cast<uint64_t>(count) * (size + TCP_Head::Size);
    if (static_cast<size_t>(size) + TCP_Head::Size > kMaxPacket || total > (64u << 20) ||
        total > m_MaxOutput) {
        Debug::LogWarningFormat("DevGameServer: {0} asked for {1} packets of {2} bytes; too much",
                                c.name, count, size);
        return;
    }
    std::string body(size, '\0');
    for (uint32_t i = 0; i < count && CheckBacklog(c); ++i) {
        // Numbers the packets from 0 in little-endian order, so packet 258 starts with 02 01 00
        // 00. Bodies under 4 bytes have no room for a number and stay zero.
        if (size >= 4)
            for (int b = 0; b < 4; ++b) body[b] = static_cast<char>(i >> (8 * b));
        Queue(c, BuildPacket(EchoMainId, BurstPacketSubId, body));
    }
}

// May close the client, so callers that go on using it check done or call CheckBacklog first.
void DevGameServer::Queue(Client& c, std::string packet) {
    switch (m_Fault.load()) {
        case Fault::None:
        case Fault::Trickle:
            c.out += packet;
            break;
        case Fault::HoldReplies:
            break;
        case Fault::BadLength:
            // Overwrites the length field after encryption with 3, less than the 4 bytes needed to
            // reach the end of that field.
            packet[2] = 3;
            packet[3] = 0;
            c.out += packet;
            break;
        case Fault::CloseMidPacket:
            // A 21-byte packet is cut to 10 bytes. If the socket cannot take them now,
            // closeWhenSent makes a later WriteTo close the client once they are out.
            c.out += packet.substr(0, packet.size() / 2);
            c.closeWhenSent = true;
            WriteTo(c);
            break;
        case Fault::Reset:
            CloseClient(c, true, "reset");
            break;
    }
}

// Returns false when the client was closed, true when it is still open, even if output remains
// because the socket is full. Under Trickle each call sends a single byte.
bool DevGameServer::WriteTo(Client& c) {
    bool trickle = m_Fault == Fault::Trickle;
    while (c.outOffset < c.out.size()) {
        size_t size = trickle ? 1 : c.out.size() - c.outOffset;
        ssize_t n = ::send(c.fd, c.out.data() + c.outOffset, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
            CloseClient(c, false, std::strerror(errno));
            return false;
        }
        c.outOffset += static_cast<size_t>(n);
        if (trickle) break;
    }
    if (c.outOffset >= c.out.size()) {
        c.out.clear();
        c.outOffset = 0;
        if (c.closeWhenSent) {
            CloseClient(c, false, "closed mid-packet");
            return false;
        }
    } else if (c.outOffset > (1u << 20)) {
        // Drops the sent part once it exceeds 1 MiB, so `out` does not keep growing for a client
        // that never quite catches up, while the remaining bytes are not moved after every send.
        c.out.erase(0, c.outOffset);
        c.outOffset = 0;
    }
    return true;
}

void DevGameServer::CloseClient(Client& c, bool reset, const char* why) {
    // A second close could hit a descriptor number the system has since given to another
    // connection.
    if (c.done) return;
    if (reset) {
        // Linger on with a zero timeout makes close discard unsent data and send a reset instead
        // of the normal shutdown.
        linger l{1, 0};
        ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
    }
    ::close(c.fd);
    c.done = true;
    Debug::LogFormat("DevGameServer: {0} disconnected ({1})", c.name, why);
}

}  // namespace net
