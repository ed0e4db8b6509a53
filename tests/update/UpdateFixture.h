#pragma once
// A game package, a cache and a content server on 127.0.0.1 for the update
// flow's tests: packages are published with ContentPacker into a folder the
// server serves, and prompts go to ScriptedPanels, which records what the flow
// shows and lets the test press the buttons.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/Debug.h"
#include "engine/Format.h"
#include "engine/Platform.h"
#include "engine/Settings.h"
#include "engine/World.h"
#include "storage/FileUtil.h"
#include "support/HttpServer.h"
#include "support/TempDir.h"
#include "support/TempPlatform.h"
#include "update/ContentPacker.h"
#include "update/UpdatePanels.h"
#include "update/VersionManager2.h"

namespace brio::test {

// Records every call; message boxes wait for Click().
class ScriptedPanels : public Custom::UpdatePanels {
public:
    // One short text per call, in the order of the calls, so a test can compare the whole course
    // of an update.
    std::vector<std::string> events;
    struct Box {
        std::string title, text, ok, cancel;
        bool twoButtons = false;
        bool autoHide = false;
        // Just one of the two callbacks is set: this one for a box with two buttons, okOnly for a
        // box with OK alone.
        std::function<void(bool)> click;
        std::function<void()> okOnly;
    };
    std::optional<Box> box;  // the box on screen
    // Counts replaced boxes too, which the single box above cannot show.
    int boxesShown = 0;

    std::optional<std::string> GetText(int id) override {
        switch (id) {
            case 4:
                return "size {0:F2}";
            case 15:
                return "need {0:F1} free {1:F1}";
            default:
                return "T" + std::to_string(id);
        }
    }
    void OpenUpdateWindow() override { events.push_back("open"); }
    void CloseUpdateWindow() override { events.push_back("close"); }
    void ShowDownloadTips(int total, int current, const std::string& name) override {
        events.push_back(engine::Format("tips {0}/{1} {2}", current, total, name));
    }
    void ShowVerifyTips() override { events.push_back("verify"); }
    void ShowUnZipTips() override { events.push_back("unzip"); }
    void ShowMsgBoxOK(const std::string& title, const std::string& text, const std::string& ok,
                      std::function<void()> action, bool autoHide) override {
        events.push_back("box " + text);
        box = Box{title, text, ok, "", false, autoHide, nullptr, std::move(action)};
        ++boxesShown;
    }
    void ShowMsgBoxOKCancel(const std::string& title, const std::string& text,
                            const std::string& ok, const std::string& cancel,
                            std::function<void(bool)> click, bool autoHide) override {
        events.push_back("box " + text);
        box = Box{title, text, ok, cancel, true, autoHide, std::move(click), nullptr};
        ++boxesShown;
    }
    void HideMsgBox() override {
        events.push_back("hide");
        box.reset();
    }
    void ShowFloatingText(const std::string& text) override { events.push_back("tip " + text); }

    // Presses OK (true) or cancel (false) on the box on screen.
    void Click(bool ok) {
        ASSERT_TRUE(box) << "no box on screen";
        // Works on a copy, because the callback may show or hide a box; that would destroy the
        // function while it is still running.
        Box b = *box;
        // Has to happen before the callback. Done afterwards, it would wipe a box that the
        // callback had just shown.
        if (b.autoHide) box.reset();
        if (b.twoButtons)
            b.click(ok);
        else if (b.okOnly)
            b.okOnly();
    }
};

class UpdateFixture : public ::testing::Test {
public:
    using Files = std::map<std::string, std::string>;
    using Packages = std::map<std::string, Files>;

    void SetUp() override {
        UseTempPlatform(root);
        Custom::FileUtil::ResetCachedDirs();
        // The first link of the chain: the config leads to the map that Publish writes, and asks
        // it for version 1.0.
        root.Write("pkg/Config/ServerConfig.xml",
                   "<root><ServerConfig><id>0</id><CfgMapURL>" +
                       server.Url("/content/CfgURLConfig.xml") +
                       "</CfgMapURL><Version>1.0</Version></ServerConfig></root>");
        // Program version 1 with no packages, so at the start nothing that gets published counts
        // as already shipped.
        SetPackageRecord("<root><ProgramVersion>1</ProgramVersion></root>");
        // Publish fills this folder later; until then there is no content to serve.
        server.ServeDir("/content/", root.Str() + "/content");
        panels = std::make_shared<ScriptedPanels>();
        // The test keeps its own pointer to the same object, to read the events and press the
        // buttons.
        Custom::UpdatePanels::Set(panels);
    }
    void TearDown() override {
        // The panels and both hooks are static and outlast the fixture. Left in place, a function
        // that captured this test could be called from a later one.
        Custom::UpdatePanels::Set(nullptr);
        Custom::VersionManager2::StepObserver = nullptr;
        Custom::VersionManager2::FreeSpace = nullptr;
    }

    void SetPackageRecord(const std::string& xml) { root.Write("pkg/Config/VersionInfo.xml", xml); }

    // Publishes packages (folder name -> files) as the server's content.
    Custom::ContentPacker::Result Publish(const Packages& packages,
                                          const std::string& contentJson = "{}") {
        std::error_code ec;
        // The sources are rebuilt from nothing, so a package left out of the map is gone from the
        // next publish. The output folder is kept, which lets the packer compare with what it
        // wrote last time.
        std::filesystem::remove_all(root.Path() / "src", ec);
        root.Write("src/content.json", contentJson);
        // Needed for an empty map, where the loop below creates nothing: the packer refuses a
        // source without this folder.
        std::filesystem::create_directories(root.Path() / "src/packages");
        for (const auto& [name, files] : packages)
            for (const auto& [file, content] : files)
                root.Write("src/packages/" + name + "/" + file, content);
        Custom::ContentPacker::Options o;
        o.source = root.Str() + "/src";
        o.output = root.Str() + "/content";
        // Empty unless the test sets it, which has to happen before Publish.
        o.signKeyFile = signKeyFile;
        return Custom::ContentPacker::Pack(o);
    }
    // The path as the server sees it, without scheme and host.
    std::string PackageUrl(const std::string& name) { return "/content/packages/" + name + ".zip"; }
    // The same archive as a file on disk.
    std::string PackageFile(const std::string& name) {
        return root.Str() + "/content/packages/" + name + ".zip";
    }

    std::string Cache() { return Custom::FileUtil::CacheDir(); }
    std::optional<std::string> Cached(const std::string& rel) {
        return Custom::FileUtil::ReadFileBytes(Cache() + rel, true);
    }

    // Runs frames (pumping the web requests) until `done` or the limit.
    bool RunUntil(const std::function<bool()>& done, double seconds = 10) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            engine::World::Instance().RunFrame(1.0 / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Starts the update; `finished` turns true when it calls back.
    void StartUpdate() {
        finished = false;
        // The callback writes to the fixture, so the update must not outlive the test. It is
        // expected to report true whenever it calls back.
        Custom::VersionManager2::Instance().UpdateGame([this](bool ok) {
            EXPECT_TRUE(ok);
            finished = true;
        });
    }
    // Nobody answers boxes here, so an update that waits for one runs into the time limit and
    // gives false.
    bool RunUpdate(double seconds = 10) {
        StartUpdate();
        return RunUntil([this] { return finished; }, seconds);
    }
    bool WaitForBox(double seconds = 10) {
        // Also stops when the update finishes, so a flow that shows no box fails at once instead
        // of using up the time. The second check then turns that case into false.
        return RunUntil([this] { return panels->box.has_value() || finished; }, seconds) &&
               panels->box.has_value();
    }
    // The digest the cache's record has for a package, or none.
    std::optional<std::string> RecordedDigest(const std::string& name) {
        auto local = Custom::VersionManager2::Instance().GetLocalVersionInfo();
        // Guards against two cases: no entry for the package, and an entry whose pointer is null.
        if (const auto* info = local->dictRes.Find(name + ".zip"); info && *info)
            return (*info)->resMD5;
        return std::nullopt;
    }

    // Declared before the server, so it is destroyed after it and the folder outlives the server
    // that reads from it.
    TempDir root;
    HttpServer server;
    std::shared_ptr<ScriptedPanels> panels;
    std::optional<std::string> signKeyFile;
    bool finished = false;
};

}  // namespace brio::test
