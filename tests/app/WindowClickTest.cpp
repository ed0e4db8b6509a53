// `brio run` in a real window on Xvfb: a click sent through the X server (and
// so through SDL's event queue) presses a button the game's Lua made, the
// window shows the pressed colour while the button is held, and releasing
// it runs the Lua click handler; the same with the demo game's login window.
// Skips with a message when Xvfb is absent.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "engine/Image.h"
#include "support/Command.h"
#include "support/TempDir.h"
#include "support/Xvfb.h"
#include "tests/app/XWindow.h"

// Xlib last: its macros (None, Status, ...) clash with names above.
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;

using brio::test::CloseUntilEnded;
using brio::test::FindWindow;

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool WaitFor(const std::function<bool()>& done, int ms) {
    for (int i = 0; i < ms / 20; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

// The grey level (red channel) the window shows at a point, or -1.
int Shown(::Display* x, Window w, int px, int py) {
    XImage* img = XGetImage(x, w, px, py, 1, 1, AllPlanes, ZPixmap);
    if (!img) return -1;
    unsigned long p = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    return int((p >> 16) & 0xFF);
}

// The window's picture as PNG bytes (a screenshot through the X server), or empty.
std::string Screenshot(::Display* x, Window w) {
    XWindowAttributes attr{};
    if (!XGetWindowAttributes(x, w, &attr)) return {};
    XImage* img = XGetImage(x, w, 0, 0, attr.width, attr.height, AllPlanes, ZPixmap);
    if (!img) return {};
    engine::Image out;
    out.width = attr.width;
    out.height = attr.height;
    out.rgba.resize(size_t(out.width) * out.height * 4);
    for (int y = 0; y < out.height; ++y)
        for (int px = 0; px < out.width; ++px) {
            unsigned long p = XGetPixel(img, px, y);
            char* d = &out.rgba[(size_t(y) * out.width + px) * 4];
            d[0] = char((p >> 16) & 0xFF);
            d[1] = char((p >> 8) & 0xFF);
            d[2] = char(p & 0xFF);
            d[3] = char(0xFF);
        }
    XDestroyImage(img);
    return engine::EncodePng(out);
}

// The red channel at (px, py) of a PNG from Screenshot.
int RedAt(const std::string& png, int px, int py) {
    if (png.empty()) return -1;
    engine::Image img = engine::DecodeImage(png);
    if (px < 0 || py < 0 || px >= img.width || py >= img.height) return -1;
    return uint8_t(img.rgba[(size_t(py) * img.width + px) * 4]);
}

void SendButton(::Display* x, Window w, int type, int px, int py) {
    XEvent ev{};
    ev.xbutton.type = type;
    ev.xbutton.display = x;
    ev.xbutton.window = w;
    ev.xbutton.root = DefaultRootWindow(x);
    ev.xbutton.x = px;
    ev.xbutton.y = py;
    ev.xbutton.button = Button1;
    ev.xbutton.same_screen = True;
    ev.xbutton.time = CurrentTime;
    if (type == ButtonRelease) ev.xbutton.state = Button1Mask;
    XSendEvent(x, w, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &ev);
    XFlush(x);
}

// `brio run` of a package in a window of `size` on the test's X server, in a
// thread of its own; its output goes to out.txt in `dir`.
struct WindowRun {
    WindowRun(const brio::test::Xvfb& x, const fs::path& pkg, const std::string& size,
              const brio::test::TempDir& dir, const std::string& flags = "")
        : log(dir.Path() / "out.txt"),
          cmd("DISPLAY=" + x.Name() + " timeout -s INT 60 " + brio::test::BrioPath() + " run " +
              pkg.string() + " --window " + size + " --offline --data " +
              (dir.Path() / "data").string() + " " + flags + " > " + log.string() + " 2>&1"),
          thread([this] {
              EXPECT_EQ(std::system(cmd.c_str()), 0) << ReadAll(log);
              ended = true;
          }) {}
    const fs::path log;
    const std::string cmd;
    std::atomic<bool> ended{false};
    std::thread thread;
};

// A package whose Lua puts a white button in the middle of the screen; `more`
// is Lua run at the end of Main.
fs::path MakePackage(const fs::path& dir, const std::string& more = "") {
    fs::path pkg = dir / "ClickGame";
    fs::path demo = fs::path(brio::test::SourceDir()) / "demo" / "BrioDemo";
    fs::create_directories(pkg / "Scenes");
    fs::create_directories(pkg / "Lua" / "Framework");
    fs::copy(demo / "Config", pkg / "Config", fs::copy_options::recursive);
    fs::copy_file(demo / "Scenes" / "Boot.scene.json", pkg / "Scenes" / "Boot.scene.json");
    std::ofstream(pkg / "Scenes" / "BuildSettings.json")
        << R"({"scenes": ["Scenes/Boot.scene.json"]})";
    std::ofstream(pkg / "Config" / "SystemConfig.xml", std::ios::trunc) << R"(<?xml version="1.0"?>
<root><SystemConfig><id>0</id>
  <IsUseAssetBundle>false</IsUseAssetBundle><IsLuaUseZip>false</IsLuaUseZip>
  <IsEncryptLuaCode>false</IsEncryptLuaCode><IsUseLuaBytecode>false</IsUseLuaBytecode>
  <IsAutoUpdate>false</IsAutoUpdate><IsEncryptConfigFile>false</IsEncryptConfigFile>
  <IsShowLog>true</IsShowLog><CanLoginManual>true</CanLoginManual>
  <IsOpenHeartBeatCheck>false</IsOpenHeartBeatCheck>
</SystemConfig></root>)";
    std::ofstream(pkg / "Lua" / "Framework" / "Main.lua") << R"(
UIMgr = {}
function UIMgr.ShowWindowEvent(name, window) end
function UIMgr.HideWindowEvent(name, window) end
MsgManager = {}
function MsgManager.DispatchMsg(manager, buffer) end

function Main()
    local canvas = Node.New("Canvas")
    canvas.hasRect = true
    canvas:AddComponent(Canvas)
    local node = Node.New("Start")
    node:SetParent(canvas)
    node.anchorMin = Vector2.New(0.5, 0.5)
    node.anchorMax = Vector2.New(0.5, 0.5)
    node.sizeDelta = Vector2.New(200, 100)
    node:AddComponent(Image)
    local button = node:AddComponent(Button)
    local clicks = 0
    button.onClick:AddListener(function()
        clicks = clicks + 1
        Custom.LogTool.Log("ClickGame: clicked " .. clicks)
    end)
    Custom.LogTool.Log("ClickGame: ready")
)" << more << R"(
end
)";
    return pkg;
}

}  // namespace

// Drawn in software and through SDL's geometry (--renderer).
class WindowClickBy : public ::testing::TestWithParam<const char*> {};

TEST_P(WindowClickBy, AClickThroughTheWindowPressesAButtonAndRunsItsLuaHandler) {
    brio::test::Xvfb x;
    if (x.Name().empty()) GTEST_SKIP() << "Xvfb is not installed (apt-get install xvfb)";
    brio::test::TempDir dir;
    fs::path pkg = MakePackage(dir.Path());
    const std::string renderer = GetParam();
    WindowRun run(x, pkg, "400x300", dir, "--renderer " + renderer);
    const fs::path& log = run.log;

    ::Display* xd = brio::test::OpenDisplay(x.Name());
    ASSERT_NE(xd, nullptr);
    Window win = 0;
    bool ready = WaitFor(
        [&] {
            win = FindWindow(xd, "ClickGame");
            return win && ReadAll(log).find("ClickGame: ready") != std::string::npos &&
                   Shown(xd, win, 200, 150) >= 240;
        },
        20000);
    EXPECT_TRUE(ready) << ReadAll(log);
    if (ready) {
        // The pointer over the button, then the left button held down on it.
        XWarpPointer(xd, 0, win, 0, 0, 0, 0, 200, 150);
        XFlush(xd);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        SendButton(xd, win, ButtonPress, 200, 150);
        // The pressed colour (a white button tinted 200/255) once its fade is over.
        EXPECT_TRUE(WaitFor([&] { return std::abs(Shown(xd, win, 200, 150) - 200) <= 2; }, 5000))
            << "the window shows " << Shown(xd, win, 200, 150) << "\n"
            << ReadAll(log);
        EXPECT_EQ(Shown(xd, win, 20, 20), 0) << "the black background around it";
        EXPECT_EQ(ReadAll(log).find("ClickGame: clicked"), std::string::npos)
            << "a click is a press and a release";
        SendButton(xd, win, ButtonRelease, 200, 150);
        EXPECT_TRUE(WaitFor(
            [&] { return ReadAll(log).find("ClickGame: clicked 1") != std::string::npos; }, 5000))
            << ReadAll(log);
        EXPECT_TRUE(WaitFor([&] { return Shown(xd, win, 200, 150) >= 240; }, 5000))
            << "released: no longer pressed";
    }

    // Closed as a window manager closes it, again until the host has gone.
    CloseUntilEnded(xd, "ClickGame", run.ended);
    run.thread.join();
    XCloseDisplay(xd);
    std::string out = ReadAll(log);
    EXPECT_EQ(out.find("ClickGame: clicked 2"), std::string::npos) << out;
    EXPECT_EQ(out.find("interrupted"), std::string::npos) << out;
    EXPECT_EQ(out.find("(SDL geometry)") != std::string::npos, renderer == "sdl") << out;
    EXPECT_EQ(out.find("cannot draw through SDL"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Renderers, WindowClickBy, ::testing::Values("software", "sdl"),
                         [](const auto& info) { return std::string(info.param); });

// The demo game in a window of 960 x 540 (its 1280 x 720 layout at three
// quarters): a press on the login window's 中文 button darkens it to the
// pressed tint in a screenshot of the window, and the release runs the Lua
// handler, which switches the language and logs it.
TEST(WindowClick, TheDemosLoginButtonShowsItsPressAndRunsItsHandler) {
    brio::test::Xvfb x;
    if (x.Name().empty()) GTEST_SKIP() << "Xvfb is not installed (apt-get install xvfb)";
    brio::test::TempDir dir;
    fs::path demo = fs::path(brio::test::SourceDir()) / "demo" / "BrioDemo";
    WindowRun run(x, demo, "960x540", dir);
    const fs::path& log = run.log;

    ::Display* xd = brio::test::OpenDisplay(x.Name());
    ASSERT_NE(xd, nullptr);
    // The 中文 button: 200 x 52 at (106, -254) below the top of the 560 x 480 login
    // frame, itself 22 below the screen's centre; a point on its face left of the label.
    const int bx = 500, by = 316;
    Window win = 0;
    bool ready = WaitFor(
        [&] {
            win = FindWindow(xd, "BrioDemo");
            return win &&
                   ReadAll(log).find("BrioDemo: window PanelLogin shown") != std::string::npos;
        },
        20000);
    EXPECT_TRUE(ready) << ReadAll(log);
    if (ready) {
        // The first loading panel goes half a second after the start; then the button shows.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const int normal = RedAt(Screenshot(xd, win), bx, by);
        EXPECT_GT(normal, 40) << "the button's face";
        EXPECT_LT(normal, 120) << "the button's face";

        XWarpPointer(xd, 0, win, 0, 0, 0, 0, bx, by);
        XFlush(xd);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        SendButton(xd, win, ButtonPress, bx, by);
        // Pressed: the button's tint times 200/255, once its fade is over.
        std::string pressed;
        EXPECT_TRUE(WaitFor(
            [&] {
                pressed = Screenshot(xd, win);
                return std::abs(RedAt(pressed, bx, by) - normal * 200 / 255) <= 3;
            },
            5000))
            << "normal " << normal << ", held " << RedAt(pressed, bx, by);
        EXPECT_EQ(ReadAll(log).find("BrioDemo: language 简体中文"), std::string::npos)
            << "a click is a press and a release";
        SendButton(xd, win, ButtonRelease, bx, by);
        EXPECT_TRUE(WaitFor(
            [&] { return ReadAll(log).find("BrioDemo: language 简体中文") != std::string::npos; },
            5000))
            << ReadAll(log);
    }

    CloseUntilEnded(xd, "BrioDemo", run.ended);
    run.thread.join();
    XCloseDisplay(xd);
    std::string out = ReadAll(log);
    EXPECT_NE(out.find("brio: window 960x540"), std::string::npos) << out;
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_EQ(out.find("interrupted"), std::string::npos) << out;
}

// A Lua error shows over the game: the first click only dismisses it, the
// next one reaches the button again.
TEST(WindowClick, AClickDismissesTheErrorOverlayThenReachesTheGame) {
    brio::test::Xvfb x;
    if (x.Name().empty()) GTEST_SKIP() << "Xvfb is not installed (apt-get install xvfb)";
    brio::test::TempDir dir;
    fs::path pkg = MakePackage(dir.Path(), R"(
    local raised = false
    Looper.Frame:Add(function()
        if not raised then raised = true error("ClickGame: the star is gone") end
    end))");
    WindowRun run(x, pkg, "400x300", dir);
    const fs::path& log = run.log;

    ::Display* xd = brio::test::OpenDisplay(x.Name());
    ASSERT_NE(xd, nullptr);
    Window win = 0;
    // The overlay's red header along the top of the window.
    bool shown = WaitFor(
        [&] {
            win = FindWindow(xd, "ClickGame");
            return win && ReadAll(log).find("ClickGame: the star is gone") != std::string::npos &&
                   Shown(xd, win, 5, 5) > 150;
        },
        20000);
    EXPECT_TRUE(shown) << ReadAll(log);
    if (shown) {
        XWarpPointer(xd, 0, win, 0, 0, 0, 0, 200, 150);
        XFlush(xd);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        SendButton(xd, win, ButtonPress, 200, 150);
        SendButton(xd, win, ButtonRelease, 200, 150);
        // Gone: the black background and the white button again.
        EXPECT_TRUE(WaitFor([&] { return Shown(xd, win, 5, 5) == 0; }, 5000))
            << "the window shows " << Shown(xd, win, 5, 5);
        EXPECT_TRUE(WaitFor([&] { return Shown(xd, win, 200, 150) >= 240; }, 5000));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(ReadAll(log).find("ClickGame: clicked"), std::string::npos)
            << "the dismissing click is the overlay's\n"
            << ReadAll(log);
        SendButton(xd, win, ButtonPress, 200, 150);
        SendButton(xd, win, ButtonRelease, 200, 150);
        EXPECT_TRUE(WaitFor(
            [&] { return ReadAll(log).find("ClickGame: clicked 1") != std::string::npos; }, 5000))
            << ReadAll(log);
    }
    CloseUntilEnded(xd, "ClickGame", run.ended);
    run.thread.join();
    XCloseDisplay(xd);
}
