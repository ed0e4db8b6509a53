// An update killed at each step of a package and started again: the cache is
// always as before that package or as after it, the version record says which,
// recorded packages are never fetched again and the restart finishes the rest.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "UpdateFixture.h"
#include "storage/MD5Tool.h"
#include "update/PackageInstaller.h"
#include "update/VersionManager2.h"

namespace fs = std::filesystem;
using Custom::VersionManager2;

namespace {

std::string Noise(size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(size, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}

class VersionManager2CrashTest : public brio::test::UpdateFixture {
public:
    Packages Version(const std::string& v, bool withC) {
        Packages p{{"a", {{"A/a1.txt", "a1 " + v}, {"A/a2.txt", "a2 " + v}}},
                   {"b",
                    {{"B/b1.txt", "b1 " + v},
                     {"B/big.bin", Noise(300000, v == "v1" ? 1 : 2)},
                     {"B/b3.txt", "b3 " + v}}}};
        if (withC) p["c"] = {{"C/c.txt", "c " + v}};
        return p;
    }
    // The package b is served slowly, so that its download spans frames.
    void TrickleB() {
        const std::string file = PackageFile("b");
        server.Handle(PackageUrl("b"), [file](const auto&, auto& res) {
            res.body = *Custom::FileUtil::ReadFileBytes(file, true);
            res.chunkSize = 16384;
            res.chunkDelay = std::chrono::milliseconds(2);
        });
    }
    // Which version of package b the cache holds: "v1", "v2", or "mixed".
    std::string BState(const Packages& v1, const Packages& v2) {
        int one = 0, two = 0;
        for (const auto& [file, content] : v1.at("b")) {
            auto now = Cached(file);
            one += now == content;
            two += now == v2.at("b").at(file);
        }
        if (one == 3) return "v1";
        if (two == 3) return "v2";
        return "mixed";
    }
};

}  // namespace

TEST_F(VersionManager2CrashTest, KilledAtEachStepResumesWithoutHalfInstalledContent) {
    struct Case {
        const char* step;
        const char* bAfterKill;  // what the cache holds of b once the boot has tidied up
    };
    for (const Case& c : {Case{"downloading", "v1"}, Case{"downloaded", "v1"},
                          Case{"verified", "v1"}, Case{"staged", "v1"}, Case{"moving", "v2"},
                          Case{"installed", "v2"}, Case{"recorded", "v2"}}) {
        SCOPED_TRACE(c.step);
        fs::remove_all(root.Path() / "data");
        Custom::FileUtil::ResetCachedDirs();
        const Packages v1 = Version("v1", false), v2 = Version("v2", true);
        Publish(v1);
        ASSERT_TRUE(RunUpdate());
        Publish(v2);
        TrickleB();
        const std::string aDigest = Custom::MD5Tool::GetByFilePath(PackageFile("a"));
        const std::string bOld = *RecordedDigest("b");
        const std::string bNew = Custom::MD5Tool::GetByFilePath(PackageFile("b"));

        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const std::string killAt = c.step;
            VersionManager2::StepObserver = [killAt](std::string_view at,
                                                     const Custom::ResInfo& item) {
                if (at == killAt && item.resName == "b.zip") raise(SIGKILL);
            };
            StartUpdate();
            RunUntil([this] { return finished; }, 20);
            _exit(3);  // never killed: the step was not reached
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "exit " << status;

        // The kill came where it was meant to.
        const std::string step = c.step;
        Custom::ResInfo b;
        b.resName = "b.zip";
        b.resMD5 = bNew;
        if (step == "downloading") {
            auto part = fs::file_size(Custom::PackageInstaller::PartPath(b));
            EXPECT_GT(part, 0u);
            EXPECT_LT(part, fs::file_size(PackageFile("b")));
        }
        if (step == "moving") EXPECT_EQ(BState(v1, v2), "mixed");

        // The boot's first stage tidies up, before anything reads the cache.
        VersionManager2::Instance().FinishPendingInstall();
        EXPECT_EQ(RecordedDigest("a"), aDigest);
        EXPECT_EQ(Cached("A/a1.txt"), "a1 v2");
        EXPECT_EQ(BState(v1, v2), c.bAfterKill);
        EXPECT_EQ(RecordedDigest("b"), std::string_view(c.bAfterKill) == "v1" ? bOld : bNew);
        EXPECT_FALSE(Cached("C/c.txt"));
        EXPECT_FALSE(RecordedDigest("c"));
        EXPECT_FALSE(fs::exists(Custom::PackageInstaller::JournalPath()));

        const size_t aRequests = server.RequestCount(PackageUrl("a"));
        const size_t bRequests = server.RequestCount(PackageUrl("b"));
        auto seen = server.Requests().size();
        ASSERT_TRUE(RunUpdate(20));
        EXPECT_EQ(server.RequestCount(PackageUrl("a")), aRequests);  // recorded: never again
        EXPECT_EQ(BState(v1, v2), "v2");
        EXPECT_EQ(RecordedDigest("b"), bNew);
        EXPECT_EQ(Cached("C/c.txt"), "c v2");
        const size_t bAgain = server.RequestCount(PackageUrl("b")) - bRequests;
        if (step == "downloading") {
            // What had arrived is kept: the restart asks for the rest only.
            ASSERT_EQ(bAgain, 1u);
            auto requests = server.Requests();
            bool ranged = false;
            for (size_t i = seen; i < requests.size(); ++i)
                if (requests[i].path == PackageUrl("b"))
                    ranged = requests[i].headers.count("Range") == 1;
            EXPECT_TRUE(ranged);
        } else {
            EXPECT_EQ(bAgain, 0u);  // the whole file was on disk, or b was installed
        }
        EXPECT_FALSE(fs::exists(Custom::PackageInstaller::JournalPath()));
        EXPECT_FALSE(fs::exists(Custom::PackageInstaller::UpdateDir() + "stage"));
    }
}
