// Every file the host writes, from the command line and from scripts, aimed at a
// name that holds a device copy, a FIFO or a link to a device: each write is
// refused with a line that says so, and the node stays as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

#include "support/Command.h"
#include "support/Nodes.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

using brio::test::DescribeNode;
using brio::test::NodeKind;

// brio ARGS, stopped after a minute: a write that blocks on a FIFO fails the test.
brio::test::CommandResult Brio(const std::string& args) {
    // When time runs out `timeout` exits with 124. That is nonzero too, so a test that accepts any
    // failure status must also look for the refusal line.
    return brio::test::RunCommand("timeout 60 " + brio::test::BrioPath() + " " + args);
}

std::string Demo() {
    return brio::test::SourceDir() + "/demo/BrioDemo";
}

// The line of `out` that names `path`, or nothing.
std::string LineNaming(const std::string& out, const std::string& path) {
    // Gives the first line that contains the path as plain text, so the path must be spelled as
    // the program prints it. With no such line the result is empty, which IsRefusal turns down.
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.find(path) != std::string::npos) return line;
    return {};
}

// Commands word their refusals differently, so one of these phrases is enough. It is given only
// the line that names the target: a refusal about another file does not count.
bool IsRefusal(const std::string& line) {
    for (const char* word : {"Refused to", "it is a", "keygen never replaces"})
        if (line.find(word) != std::string::npos) return true;
    return false;
}

// One command and the file it is expected to write. `args` is a function because each run gets a
// fresh folder, whose path is known only then. `target` has to be the place that command line
// really writes to, or the node would never be met.
struct Output {
    const char* name;
    std::string target;                                       // relative to the test folder
    std::function<std::string(const std::string& dir)> args;  // the brio command line
};

}  // namespace

TEST(WriteTargets, CommandLineOutputsRefuseNodesAndLeaveThem) {
    const std::string demo = Demo();
    // Where a command takes an output folder, the target is a file it makes inside: lua/main.lua,
    // for example, is packed to luaout/main.bytes. The three `pack version` rows run the same
    // command and differ only in which of its outputs is blocked.
    const Output outputs[] = {
        {"run --screenshot", "shot.png",
         [&](auto& d) {
             return "run " + demo + " --headless --no-sleep --frames 3 --data " + d +
                    "/data --screenshot " + d + "/shot.png";
         }},
        {"run --log", "run.log",
         [&](auto& d) {
             return "run " + demo + " --headless --no-sleep --frames 1 --data " + d +
                    "/data --log " + d + "/run.log";
         }},
        {"pack lua", "luaout/main.bytes",
         [](auto& d) { return "pack lua " + d + "/lua " + d + "/luaout"; }},
        {"pack bundles", "bundles/Linux/Linux",
         [&](auto& d) {
             return "pack bundles " + demo + "/Resources/ForAssetBundles " + d +
                    "/bundles --platform Linux";
         }},
        {"pack code", "code.bytes",
         [&](auto& d) { return "pack code " + demo + "/Lua " + d + "/code.bytes"; }},
        {"pack filelist", "pkg/Config/FileListInfo.xml",
         [](auto& d) { return "pack filelist " + d + "/pkg"; }},
        {"pack version (record)", "vout/VersionInfo.xml",
         [](auto& d) { return "pack version " + d + "/vsrc " + d + "/vout"; }},
        {"pack version (package)", "vout/packages/p.zip",
         [](auto& d) { return "pack version " + d + "/vsrc " + d + "/vout"; }},
        {"pack version (page)", "vout/pages/notice.txt",
         [](auto& d) { return "pack version " + d + "/vsrc " + d + "/vout"; }},
        {"pack keygen", "key", [](auto& d) { return "pack keygen " + d + "/key"; }},
        {"api --markdown", "api.md", [](auto& d) { return "api --markdown " + d + "/api.md"; }},
        {"api --luals", "luals/brio.lua", [](auto& d) { return "api --luals " + d + "/luals"; }},
    };
    std::string skipped;
    for (NodeKind kind : brio::test::kNodeKinds) {
        for (const auto& o : outputs) {
            SCOPED_TRACE(std::string(o.name) + " at " + brio::test::NodeKindName(kind));
            brio::test::TempDir dir;
            // The inputs for all rows are laid out each time, though a row uses only some of them.
            // A command should then fail because of the node and not for want of something to
            // read.
            dir.Write("lua/main.lua", "return 1\n");
            dir.Write("pkg/AssetBundles/Linux/a.bundle", "a");
            fs::create_directories(dir.Path() / "pkg/Config");
            fs::copy(demo + "/Config/SystemConfig.xml", dir.Path() / "pkg/Config/SystemConfig.xml");
            dir.Write("vsrc/content.json", "{}");
            dir.Write("vsrc/packages/p/a.txt", "a");
            dir.Write("vsrc/pages/notice.txt", "notice");
            const fs::path target = dir.Path() / o.target;
            // The node needs its parent folder, so the output folders already exist when the
            // command starts.
            fs::create_directories(target.parent_path());
            std::string why;
            // Leaves only the inner loop: the remaining kinds are still tried, and the reason is
            // kept for the skip at the end.
            if (!brio::test::MakeNode(kind, target, why)) {
                skipped = why;
                break;
            }
            // Taken after the node is made and before the command runs, so a replaced or altered
            // node shows up as a different description.
            const std::string before = DescribeNode(target);
            auto r = Brio(o.args(dir.Str()));
            EXPECT_NE(r.status, 0) << r.out;
            // Searching for the full target path ties the message to this output, so a command
            // that fails for some unrelated reason does not pass.
            const std::string line = LineNaming(r.out, target.string());
            EXPECT_TRUE(IsRefusal(line)) << r.out;
            EXPECT_EQ(DescribeNode(target), before);
        }
    }
    // Skipping waits until the loops are done, so the kinds that could be made have been checked
    // by then.
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// The output folder of `brio pack` itself a node, or a plain file: one line
// naming it, a failure status, no crash, the node as it was.
TEST(WriteTargets, PackOutputFoldersThatAreNoFoldersAreRefused) {
    const std::string demo = Demo();
    const Output outputs[] = {
        {"pack lua", "out", [](auto& d) { return "pack lua " + d + "/lua " + d + "/out"; }},
        {"pack bundles", "out",
         [&](auto& d) {
             return "pack bundles " + demo + "/Resources/ForAssetBundles " + d +
                    "/out --platform Linux";
         }},
        {"pack version", "out",
         [](auto& d) { return "pack version " + d + "/vsrc " + d + "/out"; }},
    };
    for (const auto& o : outputs) {
        // Kind -1 stands for a plain file, and 0 upwards index kNodeKinds. The cast matters:
        // compared with an unsigned size, -1 would become a huge number and the loop would never
        // run.
        for (int kind = -1; kind < static_cast<int>(std::size(brio::test::kNodeKinds)); ++kind) {
            brio::test::TempDir dir;
            dir.Write("lua/main.lua", "return 1\n");
            dir.Write("vsrc/packages/p/a.txt", "a");
            const fs::path target = dir.Path() / o.target;
            std::string why;
            if (kind < 0) {
                dir.Write(o.target, "a file");
            } else if (!brio::test::MakeNode(brio::test::kNodeKinds[kind], target, why)) {
                // A kind that cannot be made here is passed over without marking the test as
                // skipped, because the plain file case has run in any event.
                continue;
            }
            SCOPED_TRACE(std::string(o.name) + " into " + DescribeNode(target));
            const std::string before = DescribeNode(target);
            auto r = Brio(o.args(dir.Str()));
            // Exactly 1, not just nonzero: this tells an orderly refusal from the 124 of `timeout`
            // and from the status of a crash.
            EXPECT_EQ(r.status, 1) << r.out;
            EXPECT_NE(LineNaming(r.out, target.string()).find("is not a folder"), std::string::npos)
                << r.out;
            EXPECT_EQ(DescribeNode(target), before);
        }
    }
}

TEST(WriteTargets, ScriptWriteCallsRefuseNodesAndLeaveThem) {
    // Paths inside the test folder. Those under data/ lie in the folder given as --data, so they
    // block files of the host's own cache; the others lie under t/, in the folder passed to the
    // script after `--`.
    const char* targets[] = {"t/shot.png",
                             "t/capture.jpg",
                             "t/write.bin",
                             "t/text.txt",
                             "t/kv.txt",
                             "data/Cache/cached.txt",
                             "t/copy.txt",
                             "t/archive.zip",
                             "t/zipsrc/entry.txt",
                             "t/sealed.bin",
                             "data/Cache/LocalData.csv",
                             "data/Cache/Config/VersionInfo.xml"};
    std::string skipped;
    for (NodeKind kind : brio::test::kNodeKinds) {
        SCOPED_TRACE(brio::test::NodeKindName(kind));
        brio::test::TempDir dir;
        dir.Write("src/a.txt", "a");
        dir.Write("zipsrc/entry.txt", "entry");
        // The archive is packed before any node is placed, because this run uses the same data
        // folder in which some of the targets will stand.
        auto packed =
            Brio("script " + brio::test::SourceDir() + "/tests/app/fixtures/zip.lua --package " +
                 Demo() + " --data " + dir.Str() + "/data -- " + dir.Str() + "/zipsrc " +
                 dir.Str() + "/entry.zip");
        ASSERT_EQ(packed.status, 0) << packed.out;
        std::map<std::string, std::string> before;
        // All the nodes are placed before one single script run, each with its own description to
        // compare afterwards.
        for (const char* t : targets) {
            fs::create_directories((dir.Path() / t).parent_path());
            std::string why;
            if (!brio::test::MakeNode(kind, dir.Path() / t, why)) skipped = why;
            before[t] = DescribeNode(dir.Path() / t);
        }
        // With even one node missing, the script could write that target normally and the checks
        // below would mean nothing, so the loop stops before running it.
        if (!skipped.empty()) break;
        auto r = Brio("script " + brio::test::SourceDir() + "/tests/app/fixtures/writes.lua " +
                      "--package " + Demo() + " --data " + dir.Str() + "/data -- " + dir.Str());
        // Checked for every target, so a call that reports failure but has already replaced the
        // node is still caught.
        for (const char* t : targets) EXPECT_EQ(DescribeNode(dir.Path() / t), before[t]) << t;
        EXPECT_NE(r.out.find("Host.Screenshot nil"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Host.Screenshot(coroutine) nil"), std::string::npos) << r.out;
        // The script's output pairs a call with its result, as in "Host.Screenshot nil", so a line
        // ending in " true" would mean that some write claimed success.
        EXPECT_EQ(r.out.find(" true\n"), std::string::npos) << r.out;
        // Host.Screenshot says why in the log too.
        EXPECT_NE(r.out.find("Host.Screenshot: cannot write"), std::string::npos) << r.out;
    }
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}
