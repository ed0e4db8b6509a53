#include "update/VersionManager2.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>

#include "UpdateFixture.h"
#include "data/LocalData.h"
#include "net/ThreadCommunicationEventServer.h"
#include "storage/MD5Tool.h"
#include "support/Nodes.h"
#include "support/SmallFs.h"
#include "update/PackageInstaller.h"
#include "update/VersionSignature.h"

namespace fs = std::filesystem;
using brio::test::UpdateFixture;
using Custom::ResInfo;
using Custom::VersionInfo2;
using Custom::VersionManager2;
using engine::LogCapture;
using engine::LogLevel;

namespace {

VersionManager2& Flow() {
    return VersionManager2::Instance();
}

// Sets just the fields the comparison test varies; size and URL keep their defaults, so such an
// entry cannot be downloaded.
std::shared_ptr<ResInfo> Res(const char* name, const char* md5, bool required = true) {
    auto r = std::make_shared<ResInfo>();
    r->resName = name;
    r->resMD5 = md5;
    r->isResRequire = required;
    return r;
}

// Bytes that do not compress.
std::string Noise(size_t size) {
    std::mt19937 gen(7);
    std::string s(size, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}

// Dereferences each name, so every entry must have one; Res sets it from its first argument.
std::vector<std::string> Names(const std::vector<Custom::ResInfoPtr>& list) {
    std::vector<std::string> names;
    for (const auto& r : list) names.push_back(*r->resName);
    return names;
}

}  // namespace

using VersionManager2Test = UpdateFixture;

// The local list is filled in another order than the server's, so the result shows whose order is
// followed. "same" is equal, "case" differs only in letter case and counts as equal, "optional" is
// absent but not required, and "local-only" is unknown to the server. That leaves "changed" (new
// against old) and "missing".
TEST(VersionManager2Difference, TakesChangedAndMissingRequiredPackagesInServerOrder) {
    VersionInfo2 server, local;
    server.AddRes(Res("same", "abc"));
    server.AddRes(Res("case", "ABC"));
    server.AddRes(Res("changed", "new"));
    server.AddRes(Res("missing", "m"));
    server.AddRes(Res("optional", "o", false));
    local.AddRes(Res("case", "abc"));
    local.AddRes(Res("local-only", "x"));
    local.AddRes(Res("changed", "old"));
    local.AddRes(Res("same", "abc"));
    EXPECT_EQ(Names(VersionManager2::GetDownloadList(server, local)),
              (std::vector<std::string>{"changed", "missing"}));
}

// A fresh cache downloads every package with its progress shown, installs it and
// records it; the next run downloads nothing.
TEST_F(VersionManager2Test, DownloadsVerifiesInstallsAndRecordsEachPackage) {
    Publish({{"a", {{"A/one.txt", "one"}, {"A/two.txt", "two"}}}, {"b", {{"B/b.txt", "bee"}}}});
    ASSERT_TRUE(RunUpdate());
    EXPECT_EQ(panels->events, (std::vector<std::string>{"tips 1/2 a.zip", "verify", "unzip",
                                                        "tips 2/2 b.zip", "verify", "unzip"}));
    EXPECT_EQ(Cached("A/one.txt"), "one");
    EXPECT_EQ(Cached("A/two.txt"), "two");
    EXPECT_EQ(Cached("B/b.txt"), "bee");
    EXPECT_EQ(RecordedDigest("a"), Custom::MD5Tool::GetByFilePath(PackageFile("a")));
    EXPECT_EQ(RecordedDigest("b"), Custom::MD5Tool::GetByFilePath(PackageFile("b")));
    // Nothing of the update's own work is left behind.
    EXPECT_FALSE(fs::exists(Custom::PackageInstaller::JournalPath()));
    EXPECT_FALSE(fs::exists(Custom::PackageInstaller::UpdateDir() + "stage"));

    panels->events.clear();
    ASSERT_TRUE(RunUpdate());
    EXPECT_TRUE(panels->events.empty());
    EXPECT_EQ(server.RequestCount(PackageUrl("a")), 1u);

    // A changed package is the only one fetched again.
    Publish({{"a", {{"A/one.txt", "one"}, {"A/two.txt", "two"}}}, {"b", {{"B/b.txt", "bee 2"}}}});
    ASSERT_TRUE(RunUpdate());
    EXPECT_EQ(server.RequestCount(PackageUrl("a")), 1u);
    EXPECT_EQ(server.RequestCount(PackageUrl("b")), 2u);
    EXPECT_EQ(Cached("B/b.txt"), "bee 2");
}

// A cached version of 0.9 is old enough to empty the cache, while 1 is not. The files are written
// anew in each pass because the first pass deletes them.
TEST_F(VersionManager2Test, OlderCacheIsEmptiedWithTheLocalStore) {
    for (auto [cachedVersion, wiped] : {std::pair{"0.9", true}, std::pair{"1", false}}) {
        SCOPED_TRACE(cachedVersion);
        root.Write(
            "data/Cache/Config/VersionInfo.xml",
            std::string("<root><ProgramVersion>") + cachedVersion + "</ProgramVersion></root>");
        root.Write("data/Cache/LocalData.csv", "key,value\nstring,string\nk,v\n");
        root.Write("data/Cache/Old/file.txt", "old");
        LogCapture log;
        Flow().CheckInstallationPackageVersionWithLocal();
        // LocalData.csv lies inside the cache folder and shares its fate, but the folder itself
        // must exist afterwards in both cases.
        EXPECT_EQ(fs::exists(root.Path() / "data/Cache/Old/file.txt"), !wiped);
        EXPECT_EQ(fs::exists(root.Path() / "data/Cache/LocalData.csv"), !wiped);
        EXPECT_TRUE(fs::is_directory(root.Path() / "data/Cache"));
        EXPECT_TRUE(log.Contains("VersionManager.CheckLocalLuaCodeVersion"));
    }
}

TEST_F(VersionManager2Test, HigherServerVersionAsksForTheWholeApp) {
    // The three addresses differ, so the one opened later tells which field was used.
    Publish({{"a", {{"a.txt", "a"}}}},
            R"({"ProgramVersion": "1.5", "ApkUrl": "https://store/app.apk",
                "IOSAppUrl": "https://ios/app", "IOSAppStoreUrl": "https://apps/app"})");
    // The app's own record says 1.4 and the server's 1.5, which is what leads to the box instead
    // of to a download.
    SetPackageRecord("<root><ProgramVersion>1.4</ProgramVersion></root>");
    LogCapture log;
    StartUpdate();
    ASSERT_TRUE(WaitForBox());
    EXPECT_EQ(panels->box->text, "T3");
    EXPECT_EQ(panels->box->title, "T2");
    EXPECT_FALSE(panels->box->twoButtons);
    EXPECT_FALSE(panels->box->autoHide);
    EXPECT_TRUE(log.Contains("提示更新整包"));
    panels->Click(true);
    panels->Click(true);  // the box stays; each press opens the page
    EXPECT_EQ(engine::Platform::Instance().openedUrls,
              (std::vector<std::string>{"https://store/app.apk", "https://store/app.apk"}));
    // Thirty frames at 1/60 make half a second of game time, in which the flow must neither finish
    // nor start fetching packages behind the box.
    for (int i = 0; i < 30; ++i) engine::World::Instance().RunFrame(1.0 / 60);
    EXPECT_FALSE(finished);
    EXPECT_EQ(server.RequestCount(PackageUrl("a")), 0u);
}

TEST_F(VersionManager2Test, AppStoreBuildWithoutStoreUpdatesStartsAtOnce) {
    Publish({{"a", {{"a.txt", "a"}}}}, R"({"IsOpenAutoUpdateInAppStore": false})");
    // It takes both halves: the app's record marks a store build and the server's record turns
    // updates for such builds off. Package a is not in the cache, so an ordinary run would have
    // fetched it.
    SetPackageRecord(
        "<root><ProgramVersion>1</ProgramVersion><IsAppleAppStore>1</IsAppleAppStore></root>");
    ASSERT_TRUE(RunUpdate());
    EXPECT_EQ(server.RequestCount(PackageUrl("a")), 0u);
}

TEST_F(VersionManager2Test, CarrierNetworkAsksWithTheSizeInMegabytes) {
    auto published = Publish({{"a", {{"a.bin", std::string(300000, 'a')}}},
                              {"b", {{"b.bin", std::string(200000, 'b')}}}},
                             "{}");
    // Adds up the download sizes of the zips, not the 500000 bytes they unpack to.
    int64_t total = 0;
    for (const auto& p : published.packages) total += p.info->resSize;
    engine::Platform::Instance().internetReachability =
        engine::NetworkReachability::ReachableViaCarrierDataNetwork;
    // Refusing comes first because it downloads nothing, so the second pass still finds both
    // packages missing and must ask with the same total.
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok);
        // The refusal in the first pass leaves a quit request behind, which would fail the check
        // at the end of the second.
        engine::Platform::Instance().ClearQuit();
        StartUpdate();
        ASSERT_TRUE(WaitForBox());
        // Two decimals, with 1048576 bytes to the megabyte: a total of 524288 would read "size
        // 0.50".
        EXPECT_EQ(panels->box->text, engine::Format("size {0:F2}", float(total) / 1048576.0f));
        EXPECT_EQ(panels->box->ok, "T2");
        EXPECT_EQ(panels->box->cancel, "T1");
        EXPECT_TRUE(panels->box->autoHide);
        panels->Click(ok);
        if (!ok) {
            EXPECT_TRUE(engine::Platform::Instance().QuitRequested());
            EXPECT_EQ(server.RequestCount(PackageUrl("a")), 0u);
            continue;
        }
        ASSERT_TRUE(RunUntil([this] { return finished; }));
        EXPECT_FALSE(engine::Platform::Instance().QuitRequested());
        EXPECT_EQ(Cached("b.bin")->size(), 200000u);
    }
}

// Every kind of failed download ends in the failure box with retry and quit;
// once the server behaves, retry completes the update.
TEST_F(VersionManager2Test, FailuresGoToTheRetryBox) {
    // Shortens the stall limit so that the last case, whose server pauses 30 seconds between
    // pieces, fails long before its next piece is due.
    engine::Settings::Instance().Set(VersionManager2::kStallSecondsSetting, "1");
    const std::string big(400000, 'z');
    struct Case {
        const char* name;
        // Runs after Publish and breaks package b only, so that a, which comes first, still
        // installs.
        std::function<void(UpdateFixture&)> breakIt;
        // T5 stands for a transfer that failed, T6 for a file that arrived but was not the right
        // one.
        const char* text;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"404", [](UpdateFixture& f) { f.server.ServeStatus(f.PackageUrl("b"), 404); }, "T5",
         "HTTP/1.1 404 Not Found"},
        {"500", [](UpdateFixture& f) { f.server.ServeStatus(f.PackageUrl("b"), 500); }, "T5",
         "HTTP/1.1 500 Internal Server Error"},
        {"truncated body",
         [](UpdateFixture& f) {
             std::string body = *Custom::FileUtil::ReadFileBytes(f.PackageFile("b"), true);
             // The response claims the whole body but closes halfway, so the client sees a
             // transfer that ended early rather than a short file.
             f.server.Handle(f.PackageUrl("b"), [body](const auto&, auto& res) {
                 res.body = body;
                 res.cutAfter = body.size() / 2;
             });
         },
         "T5", "transfer closed"},
        {"digest mismatch",
         [](UpdateFixture& f) { f.server.ServeBytes(f.PackageUrl("b"), "other bytes"); }, "T6",
         "VersionManager.DownLoadResImp:资源"},
        {"endless body",
         [](UpdateFixture& f) {
             // The one file in b is 400000 bytes, so two million bytes go far beyond the real
             // package and the client has to stop reading by itself.
             f.server.ServeBytes(f.PackageUrl("b"), std::string(2'000'000, 'e'));
         },
         "T5", "Body larger than"},
        {"stall",
         [](UpdateFixture& f) {
             std::string body = *Custom::FileUtil::ReadFileBytes(f.PackageFile("b"), true);
             f.server.ServeTrickled(f.PackageUrl("b"), body, 1000, std::chrono::seconds(30));
         },
         "T5", "too slow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from an empty cache. The folder is deleted without FileUtil taking
        // part, so what it remembers about folders has to be dropped as well.
        fs::remove_all(root.Path() / "data");
        Custom::FileUtil::ResetCachedDirs();
        // A box left over from the case before could end WaitForBox at once and be checked in
        // place of the new one.
        panels->box.reset();
        Publish({{"a", {{"a.txt", "a"}}}, {"b", {{"b.bin", big}}}});
        c.breakIt(*this);
        LogCapture log;
        StartUpdate();
        ASSERT_TRUE(WaitForBox(15));
        EXPECT_EQ(panels->box->text, c.text);
        EXPECT_EQ(panels->box->ok, "T13");
        EXPECT_EQ(panels->box->cancel, "T14");
        EXPECT_TRUE(log.Contains(c.logged, LogLevel::Error)) << log.Dump();
        EXPECT_TRUE(RecordedDigest("a"));  // the first package stays recorded
        EXPECT_FALSE(RecordedDigest("b"));
        EXPECT_FALSE(Cached("b.bin"));

        // Retry without a network only shows the tip.
        engine::Platform::Instance().internetReachability =
            engine::NetworkReachability::NotReachable;
        // This press must leave the box usable: the next one, with the network back, goes to the
        // same box and starts the retry.
        panels->Click(true);
        EXPECT_EQ(panels->events.back(), "tip T12");
        engine::Platform::Instance().internetReachability =
            engine::NetworkReachability::ReachableViaLocalAreaNetwork;

        server.Remove(PackageUrl("b"));  // the file server answers again
        // The server lives through all the cases and its counts keep growing, so the retry is
        // measured against the count just before it, not against a fixed number.
        const size_t aFetches = server.RequestCount(PackageUrl("a"));
        panels->Click(true);
        ASSERT_TRUE(RunUntil([this] { return finished; }, 15));
        EXPECT_EQ(Cached("b.bin"), big);
        EXPECT_EQ(server.RequestCount(PackageUrl("a")), aFetches);  // not fetched again
    }
}

// What the game's start waits on wakes the frame loop: a record that comes
// late, the last package in place, a failure. A loop that starts a frame only
// when woken (or after 10 s) runs the update to its end without a wait running
// out.
TEST_F(VersionManager2Test, WhatTheGameWaitsOnWakesTheFrameLoop) {
    using Bridge = net::ThreadCommunicationEventServer;
    using Clock = std::chrono::steady_clock;
    struct Case {
        const char* name;
        bool breakB;  // b answers 404: the failure box is the end
    };
    for (const Case& c : {Case{"installed", false}, Case{"failed", true}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root.Path() / "data");
        Custom::FileUtil::ResetCachedDirs();
        panels->box.reset();
        Publish({{"a", {{"a.txt", "a"}}}, {"b", {{"b.bin", Noise(3000)}}}});
        // Each record comes 50 ms late: after the update's own short wait for it.
        for (const char* name : {"CfgURLConfig.xml", "ServerURLConfig.xml", "VersionInfo.xml"})
            server.ServeTrickled("/content/" + std::string(name),
                                 root.Read("content/" + std::string(name)), 1 << 20,
                                 std::chrono::milliseconds(50));
        // b comes late too, so that the end comes after the frame that started the downloads.
        const std::string b = root.Read("content/packages/b.zip");
        server.Handle(PackageUrl("b"), [broken = c.breakB, b](const auto&, auto& res) {
            res.status = broken ? 404 : 200;
            res.body = broken ? std::string("gone") : b;
            res.chunkSize = res.body.size();
            res.chunkDelay = std::chrono::milliseconds(50);
        });
        Bridge::WaitUntil(Clock::now());  // no wake left from before
        StartUpdate();
        int waitsRunOut = 0;
        while (!finished && !panels->box && waitsRunOut < 2) {
            if (!Bridge::WaitUntil(Clock::now() + std::chrono::seconds(10))) ++waitsRunOut;
            engine::World::Instance().RunFrame(1.0 / 60);
        }
        EXPECT_EQ(waitsRunOut, 0);
        if (c.breakB) {
            ASSERT_TRUE(panels->box);
            EXPECT_EQ(panels->box->text, "T5");
        } else {
            EXPECT_TRUE(finished);
            EXPECT_TRUE(RecordedDigest("b"));
        }
        server.Remove(PackageUrl("b"));
    }
}

TEST_F(VersionManager2Test, RefusedConnectionAndQuit) {
    int closedPort;
    {
        // Started only to be given a port and destroyed at the end of the block, so that nothing
        // listens there when the update connects.
        brio::test::HttpServer gone;
        closedPort = gone.Port();
    }
    Publish({{"a", {{"a.txt", "a"}}}});
    // Publish writes working addresses, so the record is parsed, changed and written back to send
    // one package elsewhere.
    auto v = VersionInfo2::ParseData(root.Read("content/VersionInfo.xml"));
    v->dictRes.at("a.zip")->resURL = "http://127.0.0.1:" + std::to_string(closedPort) + "/a.zip";
    root.Write("content/VersionInfo.xml", VersionInfo2::SerializeFull(*v));
    LogCapture log;
    StartUpdate();
    ASSERT_TRUE(WaitForBox(15));
    EXPECT_EQ(panels->box->text, "T5");
    // The port in the error shows that the failure came from the redirected address and not from
    // another request.
    EXPECT_TRUE(log.Contains(std::to_string(closedPort), LogLevel::Error)) << log.Dump();
    panels->Click(false);
    EXPECT_TRUE(engine::Platform::Instance().QuitRequested());
    // Quitting from the box does not count as a finished update, so the game is not started on the
    // way out.
    EXPECT_FALSE(finished);
}

// A record from the web may not name local files as packages.
TEST_F(VersionManager2Test, PackagesOutsideTheWebAreLeftOut) {
    root.Write("secret.txt", "local secret");
    Publish({{"a", {{"a.txt", "a"}}}, {"b", {{"b.txt", "b"}}}});
    auto v = VersionInfo2::ParseData(root.Read("content/VersionInfo.xml"));
    // Points at a file that really exists, so a can be left out only because of its scheme, not
    // because reading failed.
    v->dictRes.at("a.zip")->resURL = "file://" + root.Str() + "/secret.txt";
    root.Write("content/VersionInfo.xml", VersionInfo2::SerializeFull(*v));
    LogCapture log;
    // The run still completes: a refused package is dropped from the list and logged, and b
    // installs as usual.
    ASSERT_TRUE(RunUpdate());
    EXPECT_TRUE(log.Contains("which is not http or https", LogLevel::Error)) << log.Dump();
    EXPECT_FALSE(RecordedDigest("a"));
    EXPECT_EQ(Cached("b.txt"), "b");
}

TEST_F(VersionManager2Test, DamagedArchiveFailsLikeABadDigestAndLeavesTheCache) {
    Publish({{"a", {{"a.txt", "a"}}}});
    // A "package" whose digest matches but which is no archive.
    std::string junk = "PK\x03\x04 this is not a zip archive";
    root.Write("content/packages/a.zip", junk);
    std::string record = root.Read("content/VersionInfo.xml");
    auto v = VersionInfo2::ParseData(record);
    // Digest and size are both made to fit the junk, so it passes the checks on the download and
    // fails only when unpacked.
    v->dictRes.at("a.zip")->resMD5 = Custom::MD5Tool::Get(junk);
    v->dictRes.at("a.zip")->resSize = static_cast<int32_t>(junk.size());
    root.Write("content/VersionInfo.xml", VersionInfo2::SerializeFull(*v));
    LogCapture log;
    StartUpdate();
    ASSERT_TRUE(WaitForBox());
    EXPECT_EQ(panels->box->text, "T6");
    EXPECT_TRUE(log.Contains("解压失败", LogLevel::Error)) << log.Dump();
    EXPECT_FALSE(RecordedDigest("a"));
    EXPECT_FALSE(fs::exists(Custom::PackageInstaller::JournalPath()));
}

// A package whose file would replace a folder of the cache is refused before
// anything moves.
TEST_F(VersionManager2Test, CollidingPackageMovesNothing) {
    // x.txt could be replaced without trouble; only y collides. If files were moved as they were
    // checked, x.txt might already be new when y is refused, so its old text is the proof.
    Publish({{"a", {{"Data/x.txt", "new x"}, {"Data/y", "file where a folder is"}}}});
    root.Write("data/Cache/Data/x.txt", "old x");
    root.Write("data/Cache/Data/y/keep.txt", "keep");
    LogCapture log;
    StartUpdate();
    ASSERT_TRUE(WaitForBox());
    EXPECT_EQ(panels->box->text, "T6");
    EXPECT_TRUE(log.Contains("the cache has a folder", LogLevel::Error)) << log.Dump();
    EXPECT_EQ(Cached("Data/x.txt"), "old x");
    EXPECT_EQ(Cached("Data/y/keep.txt"), "keep");
}

// Three packages, the second fails its digest: the first is recorded, and retry
// fetches the second, not the first.
TEST_F(VersionManager2Test, RetryFetchesTheFailedPackageOnly) {
    Publish({{"a", {{"a.txt", "a"}}}, {"b", {{"b.txt", "b"}}}, {"c", {{"c.txt", "c"}}}});
    // The request itself succeeds and only the content is wrong, hence T6 below.
    server.ServeBytes(PackageUrl("b"), "garbage");
    StartUpdate();
    ASSERT_TRUE(WaitForBox());
    EXPECT_EQ(panels->box->text, "T6");
    EXPECT_TRUE(RecordedDigest("a"));
    EXPECT_EQ(Cached("a.txt"), "a");
    server.Remove(PackageUrl("b"));
    panels->Click(true);
    ASSERT_TRUE(RunUntil([this] { return finished; }));
    EXPECT_EQ(server.RequestCount(PackageUrl("a")), 1u);
    // One request got the garbage and one followed the press. A file fetched whole that fails its
    // digest is thus not fetched again without asking, unlike a resumed one.
    EXPECT_EQ(server.RequestCount(PackageUrl("b")), 2u);
    EXPECT_EQ(Cached("c.txt"), "c");
}

// A broken-off download resumes with a range request; a server that ignores
// ranges gets a full fetch; a resumed file that fails its digest is fetched whole.
TEST_F(VersionManager2Test, DownloadsResume) {
    std::string big(600000, '\0');
    // Bytes that change with their position: i = 1 gives 7919 >> 3 = 989, low byte 221, and i = 2
    // gives 1979, low byte 187. Pieces joined at a wrong place would hardly match the original.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 3);
    struct Case {
        const char* name;
        bool ignoreRanges;
        bool garbage;  // what arrived first is not the package's beginning
    };
    for (const Case& c : {Case{"range", false, false}, Case{"no ranges", true, false},
                          Case{"bad start", false, true}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root.Path() / "data");
        Custom::FileUtil::ResetCachedDirs();
        panels->box.reset();
        Publish({{"a", {{"big.bin", big}}}});
        const std::string zip = *Custom::FileUtil::ReadFileBytes(PackageFile("a"), true);
        // The handler captures by value, so the list and the flag below are held through shared
        // pointers: handler and test then see the same ones, and the handler can change them.
        auto served = std::make_shared<std::vector<std::string>>();
        const bool garbage = c.garbage, ignore = c.ignoreRanges;
        auto first = std::make_shared<bool>(true);
        server.Handle(PackageUrl("a"), [=](const brio::test::HttpRequest& req, auto& res) {
            auto range = req.headers.find("Range");
            // An empty entry stands for a request without a Range header, that is, for the file
            // from its start.
            served->push_back(range == req.headers.end() ? "" : range->second);
            if (*first) {
                *first = false;
                // The garbage is as long as the zip and is cut at the same place, so the retry
                // asks for the same offset and only the digest can reveal the bad beginning.
                res.body = garbage ? std::string(zip.size(), 'x') : zip;
                res.cutAfter = zip.size() / 3;
                return;
            }
            res.body = zip;
            // When set, the whole zip comes back although a range was asked for; the client must
            // then drop the third it holds instead of appending to it.
            res.ignoreRanges = ignore;
        });
        panels->boxesShown = 0;
        StartUpdate();
        ASSERT_TRUE(WaitForBox());
        EXPECT_EQ(panels->box->text, "T5");
        panels->Click(true);
        ASSERT_TRUE(RunUntil([this] { return finished; }, 15));
        EXPECT_EQ(Cached("big.bin"), big);
        // Stops the test here if the retry sent no request, since the next lines index the list.
        ASSERT_GE(served->size(), 2u);
        EXPECT_EQ((*served)[0], "");
        // The range starts at the first byte not yet on disk: if the zip had 3000 bytes, 1000
        // arrived and the header reads "bytes=1000-".
        EXPECT_EQ((*served)[1], "bytes=" + std::to_string(zip.size() / 3) + "-");
        if (c.garbage) {
            // The resumed file failed its digest: one more request, from the start.
            ASSERT_EQ(served->size(), 3u);
            EXPECT_EQ((*served)[2], "");
        } else {
            EXPECT_EQ(served->size(), 2u);
        }
        // One box for the broken transfer and no other: the full fetch after a resumed file fails
        // its digest happens without asking the player.
        EXPECT_EQ(panels->boxesShown, 1);
    }
}

TEST_F(VersionManager2Test, TooLittleSpaceSaysHowMuchIsNeeded) {
    auto published =
        Publish({{"a", {{"a.bin", std::string(1 << 20, 'a')}}}}, R"({"Optional": []})");
    const auto& info = *published.packages[0].info;
    // The zip and its unpacked files are on disk together during the install, so room is needed
    // for both.
    const uint64_t needed = uint64_t(info.resSize) + uint64_t(info.resUnpackedSize);
    uint64_t free = 1000;
    // Captures free by reference, so changing the variable later changes what the waiting update
    // is told on the next press.
    VersionManager2::FreeSpace = [&](const std::string&) { return free; };
    StartUpdate();
    ASSERT_TRUE(WaitForBox());
    // Both amounts are shown in megabytes with one decimal, so the 1000 free bytes read as 0.0.
    EXPECT_EQ(panels->box->text, engine::Format("need {0:F1} free {1:F1}", double(needed) / 1048576,
                                                1000.0 / 1048576));
    EXPECT_EQ(server.RequestCount(PackageUrl("a")), 0u);
    panels->Click(true);  // still too little: asked again
    ASSERT_TRUE(panels->box);
    EXPECT_EQ(panels->boxesShown, 2);
    // Exactly the needed amount has to be enough; the limit is inclusive.
    free = needed;
    panels->Click(true);
    ASSERT_TRUE(RunUntil([this] { return finished; }));
    EXPECT_EQ(Cached("a.bin")->size(), 1u << 20);
}

TEST_F(VersionManager2Test, SignedRecordIsCheckedWhenAPublicKeyIsSet) {
    auto keys = Custom::VersionSignature::Generate();
    // Set before Publish, so that the records written from here on carry a signature by this key.
    signKeyFile = root.Write("key.txt", keys.seedHex);
    Publish({{"a", {{"a.txt", "a"}}}});
    // Without the setting a signed record reads as any other.
    ASSERT_TRUE(RunUpdate());
    EXPECT_EQ(Cached("a.txt"), "a");

    engine::Settings::Instance().Set("update.PublicKey", keys.publicKeyHex);
    // A cache filled while no key was required cannot vouch for its content.
    EXPECT_FALSE(Custom::VersionManager2::IsCacheContentVerified());
    // New content makes the update install under the key now set, and it is this run that turns
    // the answer of IsCacheContentVerified to true.
    Publish({{"a", {{"a.txt", "a2"}}}});
    ASSERT_TRUE(RunUpdate());
    EXPECT_EQ(Cached("a.txt"), "a2");
    EXPECT_TRUE(Custom::VersionManager2::IsCacheContentVerified());

    // A record changed after signing, or signed with another key, is not trusted:
    // nothing is downloaded and the game starts with what it has.
    Publish({{"a", {{"a.txt", "a3"}}}});
    std::string text = root.Read("content/VersionInfo.xml");
    auto other = Custom::VersionSignature::Generate();
    std::string changed = text;
    // An empty element before the closing tag keeps the XML well formed, so the record can be
    // refused only because the signed text has changed.
    changed.insert(changed.find("</root>"), "<x/>");
    // Three ways to fail: text changed after signing, a valid signature by another key, and no
    // signature at all. The last matters because an unsigned record must not pass once a key is
    // set.
    for (const std::string& tampered :
         {changed, Custom::VersionSignature::Sign(text, other.seedHex),
          std::string(Custom::VersionSignature::Unsigned(text))}) {
        root.Write("content/VersionInfo.xml", tampered);
        LogCapture log;
        // A refused record still lets the run finish, so the player is not locked out; a2 staying
        // in the cache shows that nothing was installed from it.
        ASSERT_TRUE(RunUpdate());
        EXPECT_EQ(Cached("a.txt"), "a2");
        EXPECT_TRUE(log.Contains("is not trusted", LogLevel::Error)) << log.Dump();
    }
    // The kept record stands for the content installed under it; another key does not.
    EXPECT_TRUE(Custom::VersionManager2::IsCacheContentVerified());
    // No update runs between the two checks, so the answer depends on the key set at the moment of
    // asking and not on a result stored earlier.
    engine::Settings::Instance().Set("update.PublicKey", other.publicKeyHex);
    EXPECT_FALSE(Custom::VersionManager2::IsCacheContentVerified());
}

// A download cut off, then superseded by a newer version of its package: the
// next start's server record removes its part file (and one of a package the
// server dropped), and keeps the newer version's, which resumes.
TEST_F(VersionManager2Test, PartsOfSupersededVersionsAreRemoved) {
    std::string big(300000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 3);
    Publish({{"a", {{"big.bin", big}}}});
    const std::string v1 = *Custom::FileUtil::ReadFileBytes(PackageFile("a"), true);
    server.Handle(PackageUrl("a"), [v1](const auto&, auto& res) {
        res.body = v1;
        res.cutAfter = v1.size() / 2;
    });
    StartUpdate();
    ASSERT_TRUE(WaitForBox());
    EXPECT_EQ(panels->box->text, "T5");
    const std::string update = Custom::PackageInstaller::UpdateDir();
    auto parts = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(update))
            if (!e.is_directory()) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    ASSERT_EQ(parts().size(), 1u);  // the first version's half

    // The next start: the server has a newer version, half of which arrived already.
    server.Remove(PackageUrl("a"));
    const auto published = Publish({{"a", {{"big.bin", big + "v2"}}}});
    const std::string v2 = *Custom::FileUtil::ReadFileBytes(PackageFile("a"), true);
    root.Write("data/Cache/.update/" + Custom::PackageInstaller::Key(*published.packages[0].info) +
                   ".part",
               v2.substr(0, v2.size() / 2));
    root.Write("data/Cache/.update/" + Custom::MD5Tool::Get("gone.zip") + ".part", "gone");
    root.Write("data/Cache/.update/notes.txt", "not a part");
    panels->box.reset();
    LogCapture log;
    ASSERT_TRUE(RunUpdate());
    EXPECT_EQ(Cached("big.bin"), big + "v2");
    EXPECT_EQ(log.Count("removed 2 download(s) (" + std::to_string(v1.size() / 2 + 4) + " bytes)",
                        LogLevel::Info),
              1u)
        << log.Dump();
    EXPECT_EQ(parts(), (std::vector<std::string>{"notes.txt"}));
    const auto requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    const auto range = requests.back().headers.find("Range");
    ASSERT_NE(range, requests.back().headers.end());
    EXPECT_EQ(range->second, "bytes=" + std::to_string(v2.size() / 2) + "-");
}

// A package file's name that holds a device, a FIFO or a link to a device is
// left as it is; the download fails and says why.
TEST_F(VersionManager2Test, APartNameHoldingANodeIsLeftAndTheDownloadFails) {
    std::string skipped;
    for (auto kind : brio::test::kNodeKinds) {
        SCOPED_TRACE(brio::test::NodeKindName(kind));
        fs::remove_all(root.Path() / "data");
        Custom::FileUtil::ResetCachedDirs();
        panels->box.reset();
        const auto published = Publish({{"a", {{"a.txt", "a"}}}});
        const std::string part = Custom::PackageInstaller::PartPath(*published.packages[0].info);
        fs::create_directories(Custom::PackageInstaller::UpdateDir());
        if (!brio::test::MakeNode(kind, part, skipped)) continue;
        const std::string before = brio::test::DescribeNode(part);
        LogCapture log;
        StartUpdate();
        ASSERT_TRUE(WaitForBox());
        EXPECT_EQ(panels->box->text, "T5");
        EXPECT_TRUE(log.Contains("Refused to write into", LogLevel::Error)) << log.Dump();
        EXPECT_EQ(brio::test::DescribeNode(part), before);
        EXPECT_FALSE(Cached("a.txt"));
    }
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// A server that trickles slower than "update.MinBytesPerSecond" over a whole
// "update.StallSeconds" window fails into the retry box as a silent one does; one
// above the rate finishes.
TEST_F(VersionManager2Test, SlowDownloadsFailLikeStalls) {
    engine::Settings::Instance().Set(VersionManager2::kStallSecondsSetting, "1");
    const std::string noise = Noise(4000);
    struct Case {
        const char* minRate;
        bool fails;
    };
    for (const Case& c : {Case{"4096", true}, Case{"512", false}}) {
        SCOPED_TRACE(c.minRate);
        fs::remove_all(root.Path() / "data");
        Custom::FileUtil::ResetCachedDirs();
        panels->box.reset();
        Publish({{"a", {{"a.bin", noise}}}});
        // About 2000 bytes a second, never silent for long.
        server.ServeTrickled(PackageUrl("a"), root.Read("content/packages/a.zip"), 200,
                             std::chrono::milliseconds(100));
        engine::Settings::Instance().Set(VersionManager2::kMinBytesPerSecondSetting, c.minRate);
        LogCapture log;
        StartUpdate();
        if (c.fails) {
            ASSERT_TRUE(WaitForBox(10));
            EXPECT_EQ(panels->box->text, "T5");
            EXPECT_TRUE(log.Contains("too slow", LogLevel::Error)) << log.Dump();
            EXPECT_FALSE(Cached("a.bin"));
        } else {
            ASSERT_TRUE(RunUntil([this] { return finished; }, 15)) << log.Dump();
            EXPECT_FALSE(panels->box);
            EXPECT_EQ(Cached("a.bin"), noise);
        }
    }
}

// A disk that fills up while a package downloads or unpacks says so, with the
// megabytes needed and free (text 15), not that the network or the package failed;
// once there is room the retry finishes, without fetching a verified package again.
TEST_F(VersionManager2Test, AFullDiskSaysHowMuchRoomIsMissing) {
    brio::test::SmallFs disk(4 << 20);
    if (!disk.Ok()) GTEST_SKIP() << disk.Why();
    engine::Platform::Instance().persistentDataPath = disk.Str();
    const std::string big = Noise(300000);
    struct Case {
        const char* fillAt;
        const char* logged;
        size_t fetches;  // of the package, the retry included
    };
    for (const Case& c :
         {Case{"downloading", "No space left on device", 2}, Case{"verified", "the disk has", 1}}) {
        SCOPED_TRACE(c.fillAt);
        fs::remove_all(disk.Path() / "Cache");
        Custom::FileUtil::ResetCachedDirs();
        panels->box.reset();
        Publish({{"a", {{"a.bin", big}}}});
        const size_t before = server.RequestCount(PackageUrl("a"));
        std::atomic<bool> filled{false};
        const std::string fillAt = c.fillAt;
        VersionManager2::StepObserver = [&](std::string_view step, const ResInfo&) {
            if (step == fillAt && !filled.exchange(true)) disk.Fill();
        };
        LogCapture log;
        StartUpdate();
        ASSERT_TRUE(WaitForBox());
        EXPECT_TRUE(panels->box->text.starts_with("need ")) << panels->box->text;
        EXPECT_TRUE(log.Contains(c.logged, LogLevel::Error)) << log.Dump();
        VersionManager2::StepObserver = nullptr;
        disk.Unfill();
        panels->Click(true);
        ASSERT_TRUE(RunUntil([this] { return finished; })) << log.Dump();
        EXPECT_EQ(Cached("a.bin"), big);
        EXPECT_EQ(server.RequestCount(PackageUrl("a")) - before, c.fetches);
    }
}

// Loose Lua files in a package are installed like any file, with a warning that
// they never run (scripts update through code.bytes).
TEST_F(VersionManager2Test, LooseScriptsAreInstalledWithAWarning) {
    Publish({{"a", {{"Lua/Framework/Main.lua", "function Main() end"}, {"Lua/x.LUA", "x"}}},
             {"b", {{"b.txt", "b"}}}});
    LogCapture log;
    ASSERT_TRUE(RunUpdate());
    EXPECT_EQ(Cached("Lua/Framework/Main.lua"), "function Main() end");
    EXPECT_EQ(log.Count("a.zip installs 2 loose Lua file(s) (Lua/", LogLevel::Warning), 1u)
        << log.Dump();
    EXPECT_TRUE(log.Contains("which never run", LogLevel::Warning));
    EXPECT_EQ(log.Count("loose Lua file", LogLevel::Warning), 1u) << "b has none";
}
