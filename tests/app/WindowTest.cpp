// The desktop window on a real X server (Xvfb on a free display). Skips with a
// message when Xvfb is not installed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/window/Display.h"
#include "app/window/SdlInput.h"
#include "app/window/WindowHost.h"
#include "engine/DeviceInput.h"
#include "engine/FileRead.h"
#include "engine/Image.h"
#include "engine/Node.h"
#include "engine/Platform.h"
#include "engine/Screen.h"
#include "engine/World.h"
#include "engine/draw/DrawList.h"
#include "engine/draw/ScreenDraw.h"
#include "engine/render/ScreenPainter.h"
#include "support/Command.h"
#include "support/TempDir.h"
#include "support/Xvfb.h"
#include "tests/app/XWindow.h"

namespace {

namespace fs = std::filesystem;

using brio::test::FindWindow;
using brio::test::Xvfb;

// Records the app events the window raises.
class AppProbe : public engine::Component {
public:
    // Both callbacks write to one list, so a test can check the order between focus and pause as
    // well as the calls themselves: losing focus gives "blur" and then "pause".
    std::vector<std::string> seen;
    void OnApplicationFocus(bool f) override { seen.push_back(f ? "focus" : "blur"); }
    void OnApplicationPause(bool p) override { seen.push_back(p ? "pause" : "resume"); }
};

// The event carries SDL's id for `w`, as a real one would; the rest stays zero. Tests hand it
// straight to HandleEvent or push it through SDL's queue.
SDL_Event WindowEvent(SDL_Window* w, Uint8 what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(w);
    e.window.event = what;
    return e;
}

}  // namespace

TEST(Window, EventsReachTheInputTheScreenAndTheWorld) {
    // Declared before the host, so it is destroyed after it and the window closes while its server
    // object still exists.
    Xvfb x;
    if (x.Name().empty()) GTEST_SKIP() << "Xvfb is not installed (apt-get install xvfb)";
    // Must come before the window opens, as SDL picks its X server from DISPLAY when video starts.
    // The final 1 replaces a value inherited from the developer's own desktop.
    setenv("DISPLAY", x.Name().c_str(), 1);
    std::string reason;
    auto host = brio::app::WindowHost::Open({320, 240, false, false, "BrioTest"}, reason);
    ASSERT_TRUE(host) << reason;
    auto& screen = engine::Screen::Instance();
    EXPECT_EQ(screen.width, 320);
    EXPECT_EQ(screen.height, 240);
    SDL_Window* w = host->Window();

    // Input: pushed through SDL's queue, collected in order with the state after it.
    engine::DeviceInput in;
    // Opening a window can leave real events waiting. Pumping first moves them into SDL's queue,
    // where the flush can drop them, so that they do not mix with the ones pushed below.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = SDL_GetWindowID(w);
    e.motion.x = 30;
    e.motion.y = 40;
    SDL_PushEvent(&e);
    // SDL_Event is a union, so fields left from the last event would show through as fields of the
    // next. It is cleared before each reuse.
    e = {};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = SDL_GetWindowID(w);
    // SDL counts the right button as 3, while the engine's events are expected to call it 1.
    e.button.button = SDL_BUTTON_RIGHT;
    e.button.clicks = 2;
    e.button.x = 31;
    e.button.y = 41;
    SDL_PushEvent(&e);
    e = {};
    e.type = SDL_MOUSEWHEEL;
    // The precise and whole steps differ on purpose: the 1.5 expected below can only come from
    // `preciseY`.
    e.wheel.preciseY = 1.5f;
    e.wheel.y = 1;
    SDL_PushEvent(&e);
    e = {};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_RETURN;
    e.key.keysym.mod = KMOD_LSHIFT;
    SDL_PushEvent(&e);
    e = {};
    e.type = SDL_TEXTINPUT;
    // The event holds its text in a small fixed array, so the copy is bounded. These two
    // characters take six bytes of UTF-8 plus the terminator.
    std::snprintf(e.text.text, sizeof e.text.text, "%s", "你好");
    SDL_PushEvent(&e);
    e = {};
    e.type = SDL_FINGERDOWN;
    e.tfinger.fingerId = 7;
    // SDL gives finger positions as fractions of the window, and the engine wants pixels: 0.5 of
    // 320 is 160 and 0.25 of 240 is 60.
    e.tfinger.x = 0.5f;
    e.tfinger.y = 0.25f;
    SDL_PushEvent(&e);
    host->PumpEvents(in);

    using T = engine::DeviceEventType;
    std::vector<T> types;
    // A PointerLeave is dropped from the comparison, so that one raised by the server's own
    // pointer does not upset the expected order.
    for (auto& ev : in.events)
        if (ev.type != T::PointerLeave) types.push_back(ev.type);
    ASSERT_EQ(types, (std::vector<T>{T::PointerMove, T::PointerDown, T::Wheel, T::KeyDown, T::Text,
                                     T::TouchBegan}));
    EXPECT_EQ(in.events[1].button, 1);
    EXPECT_EQ(in.events[1].clicks, 2);
    // The press came one pixel away from the motion at 30,40, which shows that a button event
    // moves the pointer too.
    EXPECT_EQ(in.pointer, (engine::Vector2{31, 41}));
    EXPECT_TRUE(in.ButtonHeld(1));
    EXPECT_FLOAT_EQ(in.wheel.y, 1.5f);
    EXPECT_TRUE(in.keysHeld.count("Return"));
    EXPECT_EQ(in.modifiers, engine::kModShift);
    EXPECT_EQ(in.text, "你好");
    ASSERT_EQ(in.touches.size(), 1u);
    EXPECT_EQ(in.touches[0].position, (engine::Vector2{160, 60}));
    // A new frame clears what happened during the last one but keeps state: no release was sent,
    // so the button has to stay held.
    in.BeginFrame();
    EXPECT_TRUE(in.events.empty());
    EXPECT_TRUE(in.text.empty());
    EXPECT_TRUE(in.ButtonHeld(1));  // still held

    // Focus and minimising: focus events and pause, as the desktop platform does.
    auto& world = engine::World::Instance();
    world.GetActiveScene();
    auto* probe = engine::Node::Create("Probe")->AddComponent<AppProbe>();
    // Each step starts from the state the one before it left, so the order matters. Focus changes
    // raise two callbacks each and minimising or restoring raises only the pause one, which makes
    // six entries from four events.
    struct Step {
        Uint8 event;
        bool paused;
    } steps[] = {{SDL_WINDOWEVENT_FOCUS_LOST, true},
                 {SDL_WINDOWEVENT_FOCUS_GAINED, false},
                 {SDL_WINDOWEVENT_MINIMIZED, true},
                 {SDL_WINDOWEVENT_RESTORED, false}};
    for (auto& s : steps) {
        host->HandleEvent(WindowEvent(w, s.event), in);
        EXPECT_EQ(world.IsPaused(), s.paused) << int(s.event);
    }
    EXPECT_EQ(probe->seen,
              (std::vector<std::string>{"blur", "pause", "focus", "resume", "pause", "resume"}));
    // With this set, losing focus must no longer pause the world.
    engine::Platform::Instance().runInBackground = true;
    host->HandleEvent(WindowEvent(w, SDL_WINDOWEVENT_FOCUS_LOST), in);
    EXPECT_FALSE(world.IsPaused());
    host->HandleEvent(WindowEvent(w, SDL_WINDOWEVENT_FOCUS_GAINED), in);

    // Resizing the real window updates the screen size and tells listeners.
    int told = 0;
    screen.resized.Add([&](int, int) { ++told; });
    SDL_SetWindowSize(w, 400, 300);
    // The X server resizes in its own time, so the new size arrives as a later event. The loop
    // polls for about two seconds (200 times 10 ms) before the checks below fail.
    for (int i = 0; i < 200 && screen.width != 400; ++i) {
        host->PumpEvents(in);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(screen.width, 400);
    EXPECT_EQ(screen.height, 300);
    EXPECT_GE(told, 1);
    // A frame of the new size shows as drawn: left red, right translucent blue
    // (the window shows colour, not alpha).
    auto& sources = engine::ScreenDraw::Instance();
    int source = sources.AddSource([](engine::DrawList& list) {
        list.AddRect({0, 0, 200, 300}, engine::Color::red());
        list.AddRect({200, 0, 200, 300}, {0, 0, 1, 0.5f});
    });
    engine::FrameBuffer frame;
    engine::ScreenPainter::Instance().Paint(frame);
    // The source list is shared by the whole process, so this one is taken out as soon as the
    // frame is painted.
    sources.RemoveSource(source);
    EXPECT_EQ(frame.Width(), 400);
    host->Present(frame);
    engine::Image shown;
    ASSERT_TRUE(host->ReadPixels(shown));
    ASSERT_EQ(shown.width, 400);
    // Reads one channel of a pixel, four bytes each in rows of 400: the red of 50,150 is byte (150
    // * 400 + 50) * 4 = 240200. The uint8_t cast keeps 255 from reading as -1 where the stored
    // bytes are signed.
    auto at = [&](int px, int py, int c) {
        return int(uint8_t(shown.rgba[(size_t(py) * 400 + size_t(px)) * 4 + size_t(c)]));
    };
    EXPECT_EQ(at(50, 150, 0), 255);
    EXPECT_EQ(at(50, 150, 2), 0);
    EXPECT_EQ(at(350, 150, 0), 0);
    // Half of 255 is 127.5, so either rounding is accepted.
    EXPECT_NEAR(at(350, 150, 2), 128, 1);  // half blue over the black background

    // Closing the window asks the app to quit.
    EXPECT_FALSE(engine::Platform::Instance().QuitRequested());
    // Pushed through the queue and not handed to HandleEvent, so the whole path from SDL to the
    // quit request is covered. The check before it proves that nothing earlier had asked to quit.
    SDL_Event close = WindowEvent(w, SDL_WINDOWEVENT_CLOSE);
    SDL_PushEvent(&close);
    host->PumpEvents(in);
    EXPECT_TRUE(engine::Platform::Instance().QuitRequested());
}

TEST(Window, KeyNames) {
    // The cases sit at the ends of each range, where an offset mistake would show. Keypad digits
    // need care: SDL orders them 1 to 9 and then 0, so Keypad0 cannot serve as the base for the
    // others. The back key shares its name with Escape.
    struct Case {
        SDL_Keycode key;
        const char* name;
    } cases[] = {{SDLK_a, "A"},
                 {SDLK_z, "Z"},
                 {SDLK_0, "Alpha0"},
                 {SDLK_9, "Alpha9"},
                 {SDLK_F1, "F1"},
                 {SDLK_F12, "F12"},
                 {SDLK_RETURN, "Return"},
                 {SDLK_AC_BACK, "Escape"},
                 {SDLK_LEFT, "LeftArrow"},
                 {SDLK_KP_0, "Keypad0"},
                 {SDLK_KP_9, "Keypad9"},
                 {SDLK_BACKSPACE, "Backspace"}};
    for (auto& c : cases) EXPECT_EQ(brio::app::KeyName(c.key), c.name) << c.name;
}

TEST(Window, BrioRunOpensAWindowAndClosingItRunsTheQuitEvents) {
    Xvfb x;
    if (x.Name().empty()) GTEST_SKIP() << "Xvfb is not installed (apt-get install xvfb)";
    // A tiny package: the demo's boot scene, flags and entry script.
    brio::test::TempDir dir;
    fs::path pkg = dir.Path() / "TinyGame";
    fs::path demo = fs::path(brio::test::SourceDir()) / "demo" / "BrioDemo";
    // Also makes the package folder itself, which the copies below need, since copying a directory
    // does not create missing parents.
    fs::create_directories(pkg / "Scenes");
    fs::copy(demo / "Config", pkg / "Config", fs::copy_options::recursive);
    fs::copy(demo / "Lua", pkg / "Lua", fs::copy_options::recursive);
    fs::copy_file(demo / "Scenes" / "Boot.scene.json", pkg / "Scenes" / "Boot.scene.json");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the command reads it.
    std::ofstream(pkg / "Scenes" / "BuildSettings.json")
        << R"({"scenes": ["Scenes/Boot.scene.json"]})";

    std::string log = (dir.Path() / "out.txt").string();
    // DISPLAY is set for this command alone. After 30 seconds `timeout` sends SIGINT and exits
    // nonzero, so a window that ignores the close fails the test and does not hang it. Errors go
    // to the same log as normal output.
    std::string cmd = "DISPLAY=" + x.Name() + " timeout -s INT 30 " + brio::test::BrioPath() +
                      " run " + pkg.string() + " --window 320x240 --data " +
                      (dir.Path() / "data").string() + " > " + log + " 2>&1";
    std::atomic<bool> ended{false};
    // std::system blocks until the program exits, so it runs on its own thread while this one
    // watches the window over a separate X connection. `ended` is set only after the exit and
    // tells CloseUntilEnded to stop asking.
    std::thread run([&] {
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        ended = true;
    });

    ::Display* xd = brio::test::OpenDisplay(x.Name());
    ASSERT_NE(xd, nullptr);
    Window win = 0;
    // The program needs time to start, so the window is looked for during about six seconds (300
    // times 20 ms).
    for (int i = 0; i < 300 && !win; ++i) {
        win = FindWindow(xd, "TinyGame");
        if (!win) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(win, 0u) << "no window appeared";
    XWindowAttributes attr{};
    XGetWindowAttributes(xd, win, &attr);
    EXPECT_EQ(attr.width, 320);
    EXPECT_EQ(attr.height, 240);

    // Close it as a window manager does.
    brio::test::CloseUntilEnded(xd, "TinyGame", ended);
    // The log is complete only once the program has exited, so the join comes before reading it.
    // The thread also refers to locals of this test.
    run.join();
    XCloseDisplay(xd);

    std::ifstream in(log);
    std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(out.find("brio: window 320x240"), std::string::npos) << out;
    EXPECT_NE(out.find("GlobalManager.OnApplicationQuit"), std::string::npos) << out;
    EXPECT_EQ(out.find("interrupted"), std::string::npos) << out;  // closed, not timed out
}

// A frame in which nothing visible changed shows nothing new, yet takes as
// long as a shown one where presenting waits for the display; a change shows
// again, uploading only its part, and the window shows exactly the frame.
class IdleWindow : public ::testing::TestWithParam<bool> {};

TEST_P(IdleWindow, ShowsOnlyChangesAndWaitsForTheDisplayMeanwhile) {
    const bool sdl = GetParam();
    Xvfb x;
    if (x.Name().empty()) GTEST_SKIP() << "Xvfb is not installed (apt-get install xvfb)";
    setenv("DISPLAY", x.Name().c_str(), 1);
    brio::app::DisplayOptions options;
    options.width = 320;
    options.height = 240;
    options.overlay = false;
    options.sdlRenderer = sdl;
    brio::app::Display display(options);
    display.Open("BrioIdle");
    ASSERT_TRUE(display.HasWindow());
    brio::app::WindowHost& host = *display.Window();
    engine::Rect box{10, 10, 40, 30};
    auto& sources = engine::ScreenDraw::Instance();
    // `box` is captured by reference: moving it later changes the next frame without registering
    // the source again.
    const int source = sources.AddSource([&](engine::DrawList& list) {
        list.AddRect({0, 0, 320, 240}, {0.2f, 0.3f, 0.4f, 1});
        list.AddRect(box, engine::Color::red());
        list.AddRect({200, 100, 60, 60}, {0, 1, 0, 0.5f});
    });
    // Unregisters the source even when an ASSERT leaves the test early. Being declared after
    // `box`, it runs before `box` is gone, so no registered callback is left referring to it.
    struct Remove {
        int id;
        ~Remove() { engine::ScreenDraw::Instance().RemoveSource(id); }
    } remove{source};
    long frame = 0;
    // Runs one whole display frame, numbered from 1 upwards, and reports whether it was actually
    // shown.
    auto step = [&] {
        display.BeginFrame();
        display.EndFrame(++frame);
        return display.Presented();
    };
    // The window may ask to be shown again while it maps: that settles first.
    EXPECT_TRUE(step());
    for (int i = 0; i < 10 && step();) std::this_thread::sleep_for(std::chrono::milliseconds(20));

    const uint64_t shown = host.Shown();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(step()) << "idle frame " << i;
    EXPECT_EQ(host.Shown(), shown);
    // Twenty frames are sure to span only 19 full periods, because the first may start partway
    // through one. With a period of 16 ms that is at least 304 ms.
    if (display.PacesFrames())
        EXPECT_GE(std::chrono::steady_clock::now() - start, 19 * host.RefreshPeriod())
            << "idle frames ran without waiting";

    box.x += 100;
    EXPECT_TRUE(step());
    EXPECT_EQ(host.Shown(), shown + 1);
    if (!sdl) {
        // The box moved from x 10 to x 110 and is 40 wide, so one rectangle over both places spans
        // 10 to 150: 140 by 30 pixels. The bound allows one column more, 4230 pixels against 76800
        // for the full window.
        EXPECT_LE(host.LastUpload(), size_t(141 * 30)) << "more uploaded than changed";
        engine::FrameBuffer want;
        // Paints the same sources into a fresh buffer, which gives the whole frame to compare
        // with. Only the three colour channels are compared, and mismatches are counted so that a
        // failure gives one message, not thousands.
        engine::ScreenPainter::Instance().Paint(want);
        engine::Image got;
        ASSERT_TRUE(host.ReadPixels(got));
        ASSERT_EQ(got.width, 320);
        ASSERT_EQ(got.height, 240);
        int wrong = 0;
        for (int py = 0; py < 240; ++py)
            for (int px = 0; px < 320; ++px)
                for (int c = 0; c < 3; ++c)
                    wrong += uint8_t(got.rgba[(size_t(py) * 320 + size_t(px)) * 4 + size_t(c)]) !=
                             want.Data()[(size_t(py) * 320 + size_t(px)) * 4 + size_t(c)];
        EXPECT_EQ(wrong, 0) << "the window does not show the frame";
    } else {
        // Drawn again only where the box was and is: the same as drawn whole.
        engine::Image partial, whole;
        // Has to be read before the Draw below, which replaces the partly drawn picture with a
        // full one.
        ASSERT_TRUE(host.ReadPixels(partial));
        engine::DrawList list;
        sources.Build(list);
        ASSERT_TRUE(host.Draw(list));
        ASSERT_TRUE(host.ReadPixels(whole));
        // Compared inside EXPECT_TRUE so that a failure does not print both pixel buffers.
        EXPECT_TRUE(partial.rgba == whole.rgba) << "the partly drawn frame differs";
    }
    // Reading pixels back, or drawing directly through the host, must not make the display think
    // that something changed.
    EXPECT_FALSE(step());

    // Uncovered, the window shows its frame again though nothing changed.
    engine::DeviceInput in;
    // The event counts for one showing only: the frame after it is idle again.
    host.HandleEvent(WindowEvent(host.Window(), SDL_WINDOWEVENT_EXPOSED), in);
    EXPECT_TRUE(step());
    EXPECT_FALSE(step());
}

// The labels end the test names, so a failure says which renderer it came from: false is
// "software", true is "sdl".
INSTANTIATE_TEST_SUITE_P(Renderers, IdleWindow, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "sdl" : "software"; });

// The demo logged in (a copy whose login window presses play), its coin
// spinning and its greeting fading: after 150 frames of partial redraws the
// window's kept frame is the bytes of the headless run's frame drawn whole.
TEST(Window, TheDemoLobbysPartlyRedrawnFrameIsTheWholeFrame) {
    Xvfb x;
    if (x.Name().empty()) GTEST_SKIP() << "Xvfb is not installed (apt-get install xvfb)";
    brio::test::TempDir dir;
    const fs::path pkg = dir.Path() / "BrioDemo";
    fs::copy(fs::path(brio::test::SourceDir()) / "demo" / "BrioDemo", pkg,
             fs::copy_options::recursive);
    const fs::path login = pkg / "Lua" / "Demo" / "Login.lua";
    std::string lua = *engine::ReadRegularFile(login.string());
    // The last `return Login` ends the module. Inserting just before it lets the hook wrap the
    // finished OnShow and still be part of what the module returns.
    const size_t end = lua.rfind("return Login");
    ASSERT_NE(end, std::string::npos);
    // The wrapper runs the original OnShow first, then fills in the name and presses play in the
    // next frame. `pressed` limits this to the first showing.
    lua.insert(end, R"(local shown, pressed = Login.OnShow, false
function Login.OnShow(window)
    shown(window)
    if pressed then return end
    pressed = true
    Custom.ScriptThread.DoActionInNextFrame(function()
        window:GetUIInputField("@InputName").text = "Kept"
        Login.Play()
    end)
end
)");
    std::ofstream(login, std::ios::trunc) << lua;
    // Runs the demo for exactly 150 frames and returns its screenshot. Each run has its own data
    // folder, so neither starts from what the other saved. An unreadable file gives an empty
    // image, which the width checks below catch before two empty pictures could compare as equal.
    auto shot = [&](const std::string& name, const std::string& extra) {
        const fs::path png = dir.Path() / (name + ".png");
        const std::string cmd =
            "DISPLAY=" + x.Name() + " timeout -s INT 60 " + brio::test::BrioPath() + " run " +
            pkg.string() + " --offline --mute --no-sleep --frames 150 --window 640x360" +
            " --data " + (dir.Path() / name).string() + " --screenshot " + png.string() + extra +
            " > " + (dir.Path() / (name + ".log")).string() + " 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << name;
        const auto log = engine::ReadRegularFile((dir.Path() / (name + ".log")).string());
        EXPECT_TRUE(log && log->find("Lobby-->Loaded") != std::string::npos)
            << name << ": the lobby did not open";
        auto bytes = engine::ReadRegularFile(png.string());
        return bytes ? engine::DecodeImage(*bytes) : engine::Image{};
    };
    const engine::Image kept = shot("window", ""), whole = shot("headless", " --headless");
    ASSERT_EQ(kept.width, 640);
    ASSERT_EQ(whole.width, 640);
    EXPECT_TRUE(kept.rgba == whole.rgba) << "the window's kept frame differs from a whole one";
}
