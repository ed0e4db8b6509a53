// The error overlay of `brio run`: what it keeps of the log's exception
// records, how it draws over the UI, and which input it takes.
#include "app/window/ErrorOverlay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/DeviceInput.h"
#include "engine/Screen.h"
#include "engine/draw/DrawList.h"
#include "engine/draw/ScreenDraw.h"
#include "engine/render/FrameBuffer.h"
#include "engine/render/ScreenPainter.h"
#include "support/Golden.h"
#include "support/TempDir.h"

namespace {

using brio::app::ErrorOverlay;
using engine::DeviceEvent;
using engine::DeviceEventType;

const char* kTrace =
    "stack traceback:\n\t[C]: in function 'error'\n\tGame/Star.lua:12: in function "
    "'Star.Tap'\n\tFramework/Main.lua:30: in function 'Main'";

struct OverlayTest : ::testing::Test {
    void SetUp() override {
        engine::Screen::Instance().Reset();
        engine::ScreenDraw::Instance().Reset();
        overlay = ErrorOverlay::Install();
    }
    void TearDown() override {
        overlay->Uninstall();
        engine::Screen::Instance().Reset();
        engine::ScreenDraw::Instance().Reset();
    }
    std::shared_ptr<ErrorOverlay> overlay;
};

TEST_F(OverlayTest, KeepsEachExceptionRecordOnceWithItsCountAndTraceback) {
    engine::LogCapture quiet;
    for (int i = 0; i < 3; ++i)
        engine::Debug::LogException("LuaException", "Game/Star.lua:12: no star", kTrace);
    engine::Debug::LogError("an error line is not a record");
    engine::Debug::LogWarning("nor is a warning");
    {
        engine::ReportedToGame told;  // the game hears of this one itself
        engine::Debug::LogException("net::SocketError", "connect: Connection refused");
    }
    engine::Debug::LogException(std::runtime_error("the atlas is gone"));

    auto records = overlay->Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].title, "Lua error");
    EXPECT_EQ(records[0].message, "Game/Star.lua:12: no star");
    EXPECT_EQ(records[0].count, 3);
    EXPECT_EQ(records[0].trace,
              (std::vector<std::string>{"stack traceback:", "  [C]: in function 'error'",
                                        "  Game/Star.lua:12: in function 'Star.Tap'",
                                        "  Framework/Main.lua:30: in function 'Main'"}));
    EXPECT_EQ(records[1].title, "std::runtime_error");
    EXPECT_EQ(records[1].message, "the atlas is gone");
    EXPECT_TRUE(records[1].trace.empty());

    // A message over several lines stays whole up to Lua's traceback; past
    // kMaxRecords distinct records are only counted.
    ErrorOverlay::Record r =
        ErrorOverlay::Parse("LuaException: a.lua:1: one\ntwo\n" + std::string(kTrace));
    EXPECT_EQ(r.message, "a.lua:1: one\ntwo");
    EXPECT_EQ(r.trace.size(), 4u);
    for (size_t i = 0; i < ErrorOverlay::kMaxRecords + 5; ++i)
        engine::Debug::LogException("LuaException", "x.lua:" + std::to_string(i) + ": e");
    EXPECT_EQ(overlay->Records().size(), ErrorOverlay::kMaxRecords);
    EXPECT_EQ(overlay->Unlisted(), 7);

    overlay->Dismiss();
    EXPECT_FALSE(overlay->Visible());
    EXPECT_EQ(overlay->Unlisted(), 0);
}

// The screen's last source: over what the UI drew, gone once dismissed.
TEST_F(OverlayTest, DrawsOverTheUIUntilDismissed) {
    // The game's UI, a blue panel, is drawn first (the host installs the
    // overlay after showing the UI).
    overlay->Uninstall();
    engine::Screen::Instance().SetResolution(480, 270);
    auto& screen = engine::ScreenPainter::Instance();
    engine::ScreenDraw::Instance().AddSource([](engine::DrawList& list) {
        list.AddRect({0, 0, 480, 270}, {0.2f, 0.4f, 0.9f, 1});
    });
    overlay = ErrorOverlay::Install();

    engine::FrameBuffer fb;
    screen.Paint(fb);
    EXPECT_EQ(fb.Pixel(5, 5), fb.Pixel(400, 200)) << "nothing to show, nothing drawn";
    const uint32_t game = fb.Pixel(5, 5);

    engine::LogCapture quiet;
    engine::Debug::LogException("LuaException", "Game/Star.lua:12: attempt to index a nil value",
                                kTrace);
    engine::Debug::LogException("LuaException", "Game/Star.lua:12: attempt to index a nil value",
                                kTrace);
    engine::Debug::LogException("LuaException", "Lua/Game/Net.lua:7: 连接失败");
    screen.Paint(fb);
    const engine::Color header = fb.PixelColor(2, 2);
    EXPECT_GT(header.r, 0.6f);
    EXPECT_LT(header.b, 0.2f);
    EXPECT_LT(fb.PixelColor(470, 200).b, 0.3f) << "the game is dimmed";
    brio::test::ExpectMatchesGolden(fb,
                                    brio::test::SourceDir() + "/tests/app/golden/error-overlay.png",
                                    "brio-error-overlay.png", 32, 400);

    overlay->Dismiss();
    screen.Paint(fb);
    EXPECT_EQ(fb.Pixel(5, 5), game);
}

DeviceEvent Pointer(DeviceEventType type, int button = 0) {
    DeviceEvent e;
    e.type = type;
    e.button = button;
    e.position = {100, 100};
    return e;
}

DeviceEvent Key(DeviceEventType type, const std::string& key) {
    DeviceEvent e;
    e.type = type;
    e.key = key;
    return e;
}

// The events of one frame after the overlay took its part.
std::vector<DeviceEventType> Pass(ErrorOverlay& overlay, std::vector<DeviceEvent> events) {
    engine::DeviceInput input;
    for (auto& e : events) input.Add(e);
    overlay.FilterInput(input);
    std::vector<DeviceEventType> out;
    for (auto& e : input.events) out.push_back(e.type);
    return out;
}

TEST_F(OverlayTest, TakesTheInputWhileShownAndAClickOrEscapeDismissesIt) {
    using T = DeviceEventType;
    engine::LogCapture quiet;
    auto show = [&] { engine::Debug::LogException("LuaException", "a.lua:1: boom"); };

    // Nothing shown: everything reaches the game.
    EXPECT_EQ(Pass(*overlay, {Pointer(T::PointerMove), Pointer(T::PointerDown)}),
              (std::vector<T>{T::PointerMove, T::PointerDown}));
    // The button held while the record comes: its release still reaches the game,
    // and does not dismiss the overlay.
    show();
    EXPECT_EQ(Pass(*overlay, {Pointer(T::PointerMove), Pointer(T::PointerUp)}),
              (std::vector<T>{T::PointerUp}));
    EXPECT_TRUE(overlay->Visible());

    // A click on it: taken whole, and it goes.
    EXPECT_EQ(Pass(*overlay, {Pointer(T::PointerDown), Key(T::KeyDown, "A"), Key(T::KeyUp, "A")}),
              (std::vector<T>{}));
    EXPECT_TRUE(overlay->Visible()) << "a press alone does not dismiss it";
    EXPECT_EQ(Pass(*overlay, {Pointer(T::PointerUp)}), (std::vector<T>{}));
    EXPECT_FALSE(overlay->Visible());
    EXPECT_EQ(Pass(*overlay, {Pointer(T::PointerDown), Pointer(T::PointerUp)}),
              (std::vector<T>{T::PointerDown, T::PointerUp}))
        << "dismissed, it takes nothing";

    // Escape: taken with its release, which may come after the overlay went.
    show();
    EXPECT_EQ(Pass(*overlay, {Key(T::KeyDown, "Escape")}), (std::vector<T>{}));
    EXPECT_FALSE(overlay->Visible());
    EXPECT_EQ(Pass(*overlay, {Key(T::KeyUp, "Escape"), Key(T::KeyDown, "Return")}),
              (std::vector<T>{T::KeyDown}));

    // A tap: the touch and the pointer events the system made from it.
    show();
    DeviceEvent began = Pointer(T::TouchBegan), ended = Pointer(T::TouchEnded);
    began.touchId = ended.touchId = 7;
    DeviceEvent down = Pointer(T::PointerDown), up = Pointer(T::PointerUp);
    down.fromTouch = up.fromTouch = true;
    EXPECT_EQ(Pass(*overlay, {began, down}), (std::vector<T>{}));
    EXPECT_EQ(Pass(*overlay, {ended, up}), (std::vector<T>{}));
    EXPECT_FALSE(overlay->Visible());
}

}  // namespace
