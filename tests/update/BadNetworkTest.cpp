// The update over bad links, made in a network namespace of the test's own
// (each test case runs in a process of its own): nftables drops packets on the
// loopback device to lose some, to cut the link for a while, or to black-hole
// the server; a listener that accepts and never answers stands for a hung
// server. "update.StallSeconds" is scaled down to 2 s, the cuts with it.
// Needs root and nft; skips with the reason otherwise.
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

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
