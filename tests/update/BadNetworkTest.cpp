// The update over bad links, made in network namespaces of the test's own
// (each test case runs in a process of its own).
//  - BadNetworkTest: nftables drops packets on the loopback device to lose
//    some, to cut the link for a while, or to black-hole the server; a listener
//    that accepts and never answers stands for a hung server.
//  - SlowLinkTest: the player and the server on two hosts joined through vde2's
//    wirefilter, which delays both directions (with jitter) or limits the
//    bandwidth (this kernel has no netem).
// "update.StallSeconds" is scaled down (2 s, the cuts with it; 5 s on the slow
// links), and so are the packages. Needs root and nft, or ip, vde_switch and
// wirefilter (Debian's iproute2, nftables, vde2); skips with the reason otherwise.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <regex>
#include <thread>
#include <vector>

#include "UpdateFixture.h"
#include "update/ServerURLManager.h"
#include "update/VersionManager2.h"

using Custom::VersionInfo2;
using Custom::VersionManager2;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kStall = 2.0;

std::string Noise(size_t size) {
    std::mt19937 gen(11);
    std::string s(size, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}

double Since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// nft rules on the namespace's loopback device.
bool Nft(const std::string& script) {
    const std::string command = "nft -f - >/dev/null 2>&1 <<'EOF'\n" + script + "\nEOF";
    return std::system(command.c_str()) == 0;
}
void Heal() {
    Nft("flush chain inet brio in");
}
void Drop(int port, const std::string& what = "drop") {
    Nft("add rule inet brio in tcp dport " + std::to_string(port) + " " + what +
        "\nadd rule inet brio in tcp sport " + std::to_string(port) + " " + what);
}

// Enters a network namespace of its own before the fixture's servers start;
// `why` says why not.
struct OwnNetwork {
    std::string why;
    OwnNetwork() {
        if (geteuid() != 0)
            why = "needs root to make a network namespace";
        else if (std::system("command -v nft >/dev/null 2>&1") != 0)
            why = "needs nft (Debian's nftables)";
        else if (unshare(CLONE_NEWNET) != 0)
            why = std::string("cannot make a network namespace: ") + std::strerror(errno);
        else if (std::system("ip link set lo up") != 0)
            why = "cannot bring lo up in the namespace";
        else if (!Nft("add table inet brio\nadd chain inet brio in { type filter hook input "
                      "priority 0; }"))
            why = "nft cannot filter here";
    }
};

class BadNetworkTest : private OwnNetwork, public brio::test::UpdateFixture {
public:
    void SetUp() override {
        if (!why.empty()) GTEST_SKIP() << why;
        UpdateFixture::SetUp();
        engine::Settings::Instance().Set(VersionManager2::kStallSecondsSetting, "2");
    }

    // Publishes one package of `size` bytes, served by `packages` (trickled when
    // `chunk` is given), its record by the fixture's server.
    std::string PublishBig(size_t size, size_t chunk = 0) {
        const std::string content = Noise(size);
        Publish({{"a", {{"a.bin", content}}}});
        auto v = VersionInfo2::ParseData(root.Read("content/VersionInfo.xml"));
        v->dictRes.at("a.zip")->resURL = packages.Url("/a.zip");
        root.Write("content/VersionInfo.xml", VersionInfo2::SerializeFull(*v));
        const std::string zip = root.Read("content/packages/a.zip");
        if (chunk)
            packages.ServeTrickled("/a.zip", zip, chunk, std::chrono::milliseconds(20));
        else
            packages.ServeBytes("/a.zip", zip);
        return content;
    }
    // Runs the update to its end, pressing retry in each failure box; the boxes.
    int RunWithRetries(double seconds, const std::function<void()>& each = {}) {
        int boxes = 0;
        StartUpdate();
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (!finished && Clock::now() < end) {
            if (each) each();
            if (panels->box) {
                ++boxes;
                panels->Click(true);
            }
            engine::World::Instance().RunFrame(1.0 / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return boxes;
    }

    brio::test::HttpServer packages;
};

bool Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A host of its own for the calling thread (and the threads and processes it
// starts): a fresh network namespace whose tap `tap` carries `address` in the
// loopback range; lo keeps only its device, so that the rest of 127.0.0.0/24
// lies across the tap. Empty, or what failed.
std::string MakeHost(int& ns, const std::string& tap, const std::string& address) {
    if (unshare(CLONE_NEWNET) != 0)
        return std::string("cannot make a network namespace: ") + std::strerror(errno);
    ns = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (ns < 0) return "cannot hold the network namespace";
    if (!Run("ip link set lo up && ip addr del 127.0.0.1/8 dev lo && ip tuntap add dev " + tap +
             " mode tap && ip addr add " + address + "/24 dev " + tap +
             " && sysctl -qw net.ipv4.conf.all.route_localnet=1 net.ipv4.conf." + tap +
             ".route_localnet=1 && ip link set " + tap + " up"))
        return "cannot give the host its tap " + tap;
    return {};
}

// Starts `argv` with stdin on a pipe this process holds and its output in
// `log`; it dies with this process (the pipe closes, and the parent-death signal).
struct Child {
    pid_t pid = -1;
    int input = -1;
    bool Start(const std::vector<std::string>& argv, const std::string& log) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        const pid_t parent = getpid();
        pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(1);
            dup2(fds[0], 0);
            if (out >= 0) dup2(out, 1), dup2(out, 2);
            execvp(args[0], args.data());
            _exit(127);
        }
        close(fds[0]);
        if (out >= 0) close(out);
        input = fds[1];
        return pid > 0;
    }
    bool Running() const { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }
    void Stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (input >= 0) close(input);
        pid = input = -1;
    }
};

// The player's host and the server's, joined by vde2: vde_switch on the
// player's tap, wirefilter between the switch and the server's tap. The server's
// tap is 127.0.0.1, where the fixture's servers listen; the player's is
// 127.0.0.2, and its 127.0.0.1 lies across the link, so the servers' URLs stay
// as they are. The constructor makes the server's host (the fixture's servers
// are made in it); Join moves the test onto the player's.
struct TwoHosts {
    std::string why;
    int serverNs = -1, playerNs = -1;
    std::string dir;
    Child vdeSwitch, filter;

    TwoHosts() {
        if (geteuid() != 0) {
            why = "needs root to make network namespaces";
            return;
        }
        for (const char* tool : {"ip", "vde_switch", "wirefilter"})
            if (!Run(std::string("command -v ") + tool)) {
                why = std::string("needs ") + tool + " (Debian's iproute2 and vde2)";
                return;
            }
        if (access("/dev/net/tun", R_OK | W_OK) != 0) {
            why = "needs /dev/net/tun for the taps";
            return;
        }
        why = MakeHost(serverNs, "brio-server", "127.0.0.1");
    }
    ~TwoHosts() {
        filter.Stop();
        vdeSwitch.Stop();
        if (!dir.empty()) std::filesystem::remove_all(dir);
        for (int fd : {serverNs, playerNs})
            if (fd >= 0) close(fd);
    }

    // Enters the player's host and joins it to the server's through wirefilter
    // with `options`; ready once a connection reaches `port` across the link.
    // Empty, or what failed.
    std::string Join(const std::vector<std::string>& options, int port) {
        if (std::string e = MakeHost(playerNs, "brio-player", "127.0.0.2"); !e.empty()) return e;
        char tmpl[] = "/tmp/brio-link.XXXXXX";
        if (!mkdtemp(tmpl)) return "cannot make the switch's folder";
        dir = tmpl;
        if (!vdeSwitch.Start({"vde_switch", "--hub", "--tap", "brio-player", "--sock", dir + "/sw"},
                             dir + "/switch.log"))
            return "cannot start vde_switch";
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (!std::filesystem::exists(dir + "/sw/ctl") && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!vdeSwitch.Running()) return "vde_switch ended: " + Log("switch.log");
        // wirefilter opens the server's tap, so it starts in the server's host.
        std::vector<std::string> argv = {"wirefilter", "-v", dir + "/sw:tap://brio-server"};
        argv.insert(argv.end(), options.begin(), options.end());
        if (setns(serverNs, CLONE_NEWNET) != 0) return "cannot enter the server's host";
        const bool started = filter.Start(argv, dir + "/filter.log");
        if (setns(playerNs, CLONE_NEWNET) != 0) return "cannot enter the player's host";
        if (!started) return "cannot start wirefilter";
        while (Clock::now() < end) {
            if (!filter.Running()) return "wirefilter ended: " + Log("filter.log");
            if (Connects(port)) return {};
        }
        return "no connection across the link within 10 s: " + Log("filter.log");
    }
    std::string Log(const std::string& name) const {
        std::ifstream in(dir + "/" + name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Whether a connection to 127.0.0.1:`port` is made within a second (how long it took in
    // `took`).
    static bool Connects(int port, double* took = nullptr) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval limit{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const auto start = Clock::now();
        const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        if (took) *took = Since(start);
        close(fd);
        if (!ok) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return ok;
    }
};

// Stderr on a terminal (a pseudo-terminal this process reads) while it lives,
// so that the update draws its progress line; Text() is what was written.
class TerminalStderr {
public:
    TerminalStderr() {
        m_Master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_Master < 0 || grantpt(m_Master) != 0 || unlockpt(m_Master) != 0) return;
        const int slave = open(ptsname(m_Master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave < 0) return;
        std::fflush(stderr);
        m_Saved = dup(STDERR_FILENO);
        dup2(slave, STDERR_FILENO);
        close(slave);
        m_Reader = std::thread([this] {
            char buffer[4096];
            for (;;) {
                const ssize_t n = read(m_Master, buffer, sizeof buffer);
                if (n <= 0) break;
                std::lock_guard lock(m_Lock);
                m_Text.append(buffer, size_t(n));
            }
        });
    }
    ~TerminalStderr() { End(); }
    // Gives stderr back; what was written.
    std::string End() {
        if (m_Saved >= 0) {
            std::fflush(stderr);
            dup2(m_Saved, STDERR_FILENO);  // the last end of the terminal closes: the reader ends
            close(m_Saved);
            m_Saved = -1;
        }
        if (m_Reader.joinable()) m_Reader.join();
        if (m_Master >= 0) close(m_Master);
        m_Master = -1;
        std::lock_guard lock(m_Lock);
        return m_Text;
    }

private:
    int m_Master = -1, m_Saved = -1;
    std::thread m_Reader;
    std::mutex m_Lock;
    std::string m_Text;
};

class SlowLinkTest : private TwoHosts, public brio::test::UpdateFixture {
public:
    void SetUp() override {
        if (!why.empty()) GTEST_SKIP() << why;
        UpdateFixture::SetUp();
        engine::Settings::Instance().Set(VersionManager2::kStallSecondsSetting, "5");
    }
    // The player's host, joined to the server's through wirefilter with `options`.
    void Link(const std::vector<std::string>& options) {
        const std::string e = Join(options, server.Port());
        ASSERT_TRUE(e.empty()) << e;
    }
    using TwoHosts::Connects;
};

}  // namespace

TEST_F(BadNetworkTest, LostPacketsStillDeliverAWholeCache) {
    for (int percent : {2, 10}) {
        SCOPED_TRACE(percent);
        std::filesystem::remove_all(root.Path() / "data");
        Custom::FileUtil::ResetCachedDirs();
        const std::string content = PublishBig(1 << 20);
        Heal();
        ASSERT_TRUE(Nft("add rule inet brio in tcp sport " + std::to_string(packages.Port()) +
                        " numgen random mod 100 < " + std::to_string(percent) + " drop"));
        RunWithRetries(60);
        Heal();
        ASSERT_TRUE(finished);
        EXPECT_TRUE(Cached("a.bin") == content);
    }
}

// A cut shorter than the stall window passes unseen; a longer one costs one
// retry at most, and the download resumes by range within 5 s of the heal.
TEST_F(BadNetworkTest, CutsResumeByRangeSoonAfterTheHeal) {
    struct Case {
        double cut;
        int maxBoxes;
    };
    for (const Case& c : {Case{1.0, 0}, Case{2 * kStall, 1}}) {
        SCOPED_TRACE(c.cut);
        std::filesystem::remove_all(root.Path() / "data");
        Custom::FileUtil::ResetCachedDirs();
        const std::string content = PublishBig(600000, 8192);  // about 1.5 s to send
        Heal();
        std::atomic<bool> downloading{false};
        VersionManager2::StepObserver = [&](std::string_view step, const Custom::ResInfo&) {
            if (step == "downloading") downloading = true;
        };
        std::optional<Clock::time_point> cutAt, healedAt;
        const size_t before = packages.Requests().size();
        const int boxes = RunWithRetries(60, [&] {
            if (downloading && !cutAt) {
                cutAt = Clock::now();
                Drop(packages.Port());
            }
            if (cutAt && !healedAt && Since(*cutAt) >= c.cut) {
                healedAt = Clock::now();
                Heal();
            }
        });
        VersionManager2::StepObserver = nullptr;
        ASSERT_TRUE(finished);
        ASSERT_TRUE(healedAt);
        EXPECT_TRUE(Cached("a.bin") == content);
        EXPECT_LE(boxes, c.maxBoxes);
        // What is left after the heal takes at most 1.5 s to send.
        EXPECT_LT(Since(*healedAt), 5.0 + 1.5);
        const auto requests = packages.Requests();
        if (requests.size() > before + 1) EXPECT_EQ(requests.back().headers.count("Range"), 1u);
    }
}

// A server that cannot be reached, or that takes the connection and never
// answers, is given up after update.StallSeconds: the package into the retry
// box, the version record (nothing to update) into the game.
TEST_F(BadNetworkTest, AnUnreachableServerIsGivenUpAfterTheStallWindow) {
    PublishBig(100000);
    // A black hole in front of the packages.
    Drop(packages.Port());
    engine::LogCapture log;
    auto start = Clock::now();
    StartUpdate();
    ASSERT_TRUE(WaitForBox(30));
    double waited = Since(start);
    EXPECT_GE(waited, kStall - 0.5);
    EXPECT_LE(waited, kStall + 3.5);
    EXPECT_EQ(panels->box->text, "T5");
    panels->Click(false);
    Heal();

    // A listener that accepts and never answers.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    auto v = VersionInfo2::ParseData(root.Read("content/VersionInfo.xml"));
    v->dictRes.at("a.zip")->resURL =
        "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/a.zip";
    root.Write("content/VersionInfo.xml", VersionInfo2::SerializeFull(*v));
    panels->box.reset();
    engine::Platform::Instance().ClearQuit();
    start = Clock::now();
    StartUpdate();
    ASSERT_TRUE(WaitForBox(30));
    waited = Since(start);
    EXPECT_GE(waited, kStall - 0.5);
    EXPECT_LE(waited, kStall + 3.5);
    EXPECT_TRUE(log.Contains("too slow", engine::LogLevel::Error)) << log.Dump();
    panels->Click(false);
    close(listener);

    // The records' server black-holed: the game starts with what it has.
    panels->box.reset();
    Drop(server.Port());
    start = Clock::now();
    finished = false;
    Custom::ServerURLManager::Reset();
    ASSERT_TRUE(RunUpdate(30));
    waited = Since(start);
    EXPECT_GE(waited, kStall - 0.5);
    EXPECT_LE(waited, kStall + 3.5);
    EXPECT_FALSE(panels->box);
    Heal();
}

// 150 ± 50 ms each way: a round trip of 300 ± 100 ms.
TEST_F(SlowLinkTest, AnUpdateOverAFarJitteryLinkArrivesWhole) {
    Link({"-d", "150+50"});
    // The link is in place: a connection takes a round trip, 200 ms at the least.
    double took = 0;
    ASSERT_TRUE(Connects(server.Port(), &took));
    EXPECT_GE(took, 0.19);
    const std::string a = Noise(150000), b = Noise(150001);
    Publish({{"a", {{"a.bin", a}}}, {"b", {{"b.bin", b}}}});
    ASSERT_TRUE(RunUpdate(60));
    EXPECT_FALSE(panels->box);
    EXPECT_TRUE(Cached("a.bin") == a);
    EXPECT_TRUE(Cached("b.bin") == b);
}

// 256 kbit/s: 32000 bytes a second each way. The progress line on a terminal
// gives the rate in KiB/s, never as 0.0 MiB/s.
TEST_F(SlowLinkTest, AnUpdateAt256KbitArrivesWholeAndItsRateReadsInKiB) {
    Link({"-b", "32000"});
    const std::string content = Noise(96000);  // three seconds of the link
    Publish({{"a", {{"a.bin", content}}}});
    const auto start = Clock::now();
    std::string shown;
    {
        TerminalStderr terminal;
        ASSERT_TRUE(RunUpdate(60));
        shown = terminal.End();
    }
    EXPECT_GE(Since(start), 2.0);  // the link is the limit
    EXPECT_FALSE(panels->box);
    EXPECT_TRUE(Cached("a.bin") == content);
    const std::regex rate(R"(([0-9]+\.[0-9]) (KiB|MiB)/s package 1/1 a\.zip)");
    int kib = 0, mib = 0;
    double last = 0;
    for (auto it = std::sregex_iterator(shown.begin(), shown.end(), rate);
         it != std::sregex_iterator(); ++it) {
        if ((*it)[2] == "MiB") {
            ++mib;
        } else {
            last = std::stod((*it)[1]);
            kib += last > 0;
        }
    }
    EXPECT_GT(kib, 0) << shown;
    EXPECT_EQ(mib, 0) << shown;
    // The link's rate (31.25 KiB/s less the headers), not a multiple of it.
    EXPECT_GE(last, 8.0) << shown;
    EXPECT_LE(last, 40.0) << shown;
}
