// `brio run` in a real window on Xvfb: a click sent through the X server (and
// so through SDL's event queue) presses a button the game's Lua made, the
// window shows the pressed colour while the button is held, and releasing
// it runs the Lua click handler. Skips with a message when Xvfb is absent.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "support/Command.h"
#include "support/TempDir.h"
#include "support/Xvfb.h"

// Xlib last: its macros (None, Status, ...) clash with names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;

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

Window FindWindow(::Display* x, const std::string& title) {
    Window root = DefaultRootWindow(x), parent, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (!XQueryTree(x, root, &root, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(x, children[i], &name) && name) {
            if (title == name) found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

// The grey level (red channel) the window shows at a point, or -1.
int Shown(::Display* x, Window w, int px, int py) {
    XImage* img = XGetImage(x, w, px, py, 1, 1, AllPlanes, ZPixmap);
    if (!img) return -1;
    unsigned long p = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    return int((p >> 16) & 0xFF);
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

// A package whose Lua puts a white button in the middle of the screen.
fs::path MakePackage(const fs::path& dir) {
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
end
)";
    return pkg;
}

}  // namespace

TEST(WindowClick, AClickThroughTheWindowPressesAButtonAndRunsItsLuaHandler) {
    brio::test::Xvfb x;
    if (x.Name().empty()) GTEST_SKIP() << "Xvfb is not installed (apt-get install xvfb)";
    brio::test::TempDir dir;
    fs::path pkg = MakePackage(dir.Path());
    fs::path log = dir.Path() / "out.txt";
    std::string cmd = "DISPLAY=" + x.Name() + " timeout -s INT 60 " + brio::test::BrioPath() +
                      " run " + pkg.string() + " --window 400x300 --offline --data " +
                      (dir.Path() / "data").string() + " > " + log.string() + " 2>&1";
    std::atomic<bool> ended{false};
    std::thread run([&] {
        EXPECT_EQ(std::system(cmd.c_str()), 0) << ReadAll(log);
        ended = true;
    });

    ::Display* xd = XOpenDisplay(x.Name().c_str());
    ASSERT_NE(xd, nullptr);
    XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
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
    for (int i = 0; i < 100 && !ended; ++i) {
        win = FindWindow(xd, "ClickGame");
        if (win) {
            XEvent ev{};
            ev.xclient.type = ClientMessage;
            ev.xclient.window = win;
            ev.xclient.message_type = XInternAtom(xd, "WM_PROTOCOLS", False);
            ev.xclient.format = 32;
            ev.xclient.data.l[0] = long(XInternAtom(xd, "WM_DELETE_WINDOW", False));
            ev.xclient.data.l[1] = CurrentTime;
            XSendEvent(xd, win, False, NoEventMask, &ev);
            XFlush(xd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    run.join();
    XCloseDisplay(xd);
    std::string out = ReadAll(log);
    EXPECT_EQ(out.find("ClickGame: clicked 2"), std::string::npos) << out;
    EXPECT_EQ(out.find("interrupted"), std::string::npos) << out;
}
