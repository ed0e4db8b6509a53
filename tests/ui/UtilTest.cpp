// Node lookup, showing and hiding, re-parenting, text and number helpers,
// JSON lookup, capture, colours and the subtree helpers of UIUtil.
#include <gtest/gtest.h>

#include <regex>

#include "engine/Debug.h"
#include "engine/Image.h"
#include "engine/Platform.h"
#include "engine/tween/Tween.h"
#include "storage/FileUtil.h"
#include "support/TempDir.h"
#include "support/UITest.h"
#include "ui/ColorUtil.h"
#include "ui/UIUtil.h"
#include "ui/Util.h"

namespace uitest {
namespace {

using Custom::Util;
using engine::LogCapture;
using engine::LogLevel;

class UtilTest : public UITest {
protected:
    // Root
    //   A (inactive)            B
    //     X  (deep)               C
    //     Deep                      T
    //       T                   X   (direct)
    //   D
    //     T
    void SetUp() override {
        UITest::SetUp();
        root = Node::Create("Root");
        a = Node::Create("A", root);
        deepX = Node::Create("X", a);
        Node* deep = Node::Create("Deep", a);
        deepT = Node::Create("T", deep);
        b = Node::Create("B", root);
        c = Node::Create("C", b);
        cT = Node::Create("T", c);
        directX = Node::Create("X", root);
        d = Node::Create("D", root);
        dT = Node::Create("T", d);
        a->SetActive(false);
    }
    Node *root, *a, *deepX, *deepT, *b, *c, *cT, *directX, *d, *dT;
};

TEST_F(UtilTest, TheChildSearchTakesPathsThenDirectChildrenThenDepthFirst) {
    EXPECT_EQ(Util::FindChild(root, "X"), directX) << "the direct child before a deeper one";
    EXPECT_EQ(Util::FindChild(root, "T"), deepT) << "depth-first, inactive nodes included";
    EXPECT_EQ(Util::FindChild(root, "B/C/T"), cT);
    EXPECT_EQ(Util::FindChild(root, "B/Nope"), nullptr);
    EXPECT_EQ(Util::FindChild(root, "Root"), root) << "the parent itself comes first";
    LogCapture log;
    EXPECT_EQ(Util::FindChild(nullptr, "T"), nullptr);
    EXPECT_EQ(log.Messages(LogLevel::Error),
              (std::vector<std::string>{"Custom.Util.FindChild:在节点null下查找子节点T"}));

    EXPECT_EQ(Util::FindChildByDFS(root, "T"), deepT);
    EXPECT_EQ(Util::FindChildByBFS(root, "T"), dT) << "D's child is one level up from the others";
    EXPECT_EQ(Util::FindChildByBFS(root, "X"), directX);
    EXPECT_EQ(Util::FindChildByDFS(root, "Root"), nullptr) << "below the parent only";
    EXPECT_EQ(Util::FindChildByBFS(root, "B/C"), c);
}

TEST_F(UtilTest, FindCutsPathsBackToAnActivePrefix) {
    EXPECT_EQ(Util::Find("Root/B/C/T"), cT);
    EXPECT_EQ(Util::Find("Root/A/Deep/T"), deepT) << "below the active prefix Root";
    EXPECT_EQ(Util::Find("X"), directX) << "the active one";
    EXPECT_EQ(Util::Find("Root/A/Nope"), nullptr);
    EXPECT_EQ(Util::Find("Nowhere/A"), nullptr);
    EXPECT_EQ(Util::Find(""), nullptr);
    EXPECT_EQ(Util::GetFullName(deepT), "/Root/A/Deep/T");
    auto sorted = Util::GetSortTransformChildList(root);
    ASSERT_EQ(sorted.size(), 4u);
    EXPECT_EQ(sorted[0], a);
    EXPECT_EQ(sorted[3], directX);
}

TEST_F(UtilTest, ActivationByNameWalksDownTheCutSegments) {
    Node* deep = deepT->GetParent();
    deep->SetActive(false);
    EXPECT_TRUE(Util::SetActiveRecursion("Root/A/Deep/T", true));
    EXPECT_TRUE(a->GetActiveSelf());
    EXPECT_TRUE(deep->GetActiveSelf());
    EXPECT_TRUE(deepT->GetActiveInHierarchy());
    EXPECT_TRUE(Util::SetActiveRecursion("Root/A", false));
    EXPECT_FALSE(a->GetActiveSelf());
    EXPECT_FALSE(Util::SetActiveRecursion("Root/A/Deep", false)) << "not found active";
    EXPECT_FALSE(Util::SetActiveRecursion("Root/A/Gone/T", true));
    EXPECT_TRUE(Util::SetActiveRecursionByRecursion("Root/A/Deep/T", true));
    EXPECT_TRUE(deepT->GetActiveInHierarchy());

    a->SetActive(false);
    EXPECT_FALSE(Util::SetActiveRecursion(deepT, true)) << "the node form says false";
    EXPECT_TRUE(deepT->GetActiveInHierarchy()) << "its inactive ancestors came on";

    LogCapture log;
    Util::SetActiveChildren("Nope", false);
    EXPECT_TRUE(
        log.Contains("Custom.Util.SetActiveChildren: find node Nope fail", LogLevel::Error));
    Util::SetActiveChildren("Root/B", false);
    EXPECT_FALSE(c->GetActiveSelf());
    Util::SetActiveChild(root, "B/C", true);
    EXPECT_TRUE(c->GetActiveSelf());
}

TEST_F(UtilTest, UIReparentingKeepsTheRectangleAndLocalValues) {
    Node* canvas = MakeCanvas();
    Node* panel = MakeNode("Panel", canvas, R({0, 0}, {1, 1}, {5, 6}, {-10, -20}, {0, 1}));
    Node* other = MakeNode("Other", canvas, Centered({100, 0}, {50, 50}));
    panel->localScale = {2, 2, 1};
    panel->localPosition = {1, 2, 3};
    engine::LayoutRect before = panel->GetRect();
    Util::SetUIParentWithLocalInfo(panel, other);
    EXPECT_EQ(panel->GetParent(), other);
    EXPECT_EQ(panel->GetRect(), before);
    EXPECT_EQ(panel->localScale, (engine::Vector3{2, 2, 1}));
    EXPECT_EQ(panel->localPosition, (engine::Vector3{1, 2, 3}));
    Util::SetUIParentWithLocalInfo(panel, nullptr);
    EXPECT_EQ(panel->GetParent(), other) << "nothing without a parent";
}

// A UI node is placed by its rectangle: its local position is where its pivot
// lies in its parent (origin at the parent's pivot), read and written through it.
TEST_F(UtilTest, AUINodesLocalPositionIsItsPivotInItsParent) {
    engine::Screen::Instance().SetResolution(1280, 720);
    Node* canvas = MakeCanvas();
    // Anchored to the left edge, 640 to the right: its pivot on the canvas's centre.
    Node* bar = MakeNode("Bar", canvas, R({0, 0.5f}, {0, 0.5f}, {640, 0}, {100, 20}));
    bar->localPosition.z = 3;
    using engine::ui::Layout;
    EXPECT_EQ(Layout::LocalPosition(bar), (engine::Vector3{0, 0, 3}));
    Layout::SetLocalPosition(bar, {100, -50, 4});
    EXPECT_EQ(bar->GetRect().anchoredPosition, (Vector2{740, -50}));
    EXPECT_EQ(bar->GetRect().anchorMin, (Vector2{0, 0.5f})) << "anchors stay";
    EXPECT_EQ(bar->localPosition.z, 4);
    // Scripts read and write the same through the registry.
    const auto* field = engine::TypeRegistry::Get<Node>().FindField("localPosition");
    ASSERT_NE(field, nullptr);
    auto read = [&] { return engine::reflect::FromVariant<engine::Vector3>(field->get(bar)); };
    EXPECT_EQ(read(), (engine::Vector3{100, -50, 4}));
    field->set(bar, engine::reflect::Box(engine::Vector3{0, 0, 0}));
    EXPECT_EQ(bar->GetRect().anchoredPosition, (Vector2{640, 0}));
    Node* plain = Node::Create("Plain");
    field->set(plain, engine::reflect::Box(engine::Vector3{1, 2, 3}));
    EXPECT_EQ(plain->localPosition, (engine::Vector3{1, 2, 3})) << "other nodes: the transform";

    // Re-parenting keeping the local position keeps the pivot's place about
    // the parent's pivot; keeping the UI layout keeps the rectangle.
    Node* box = MakeNode("Box", canvas, R({0, 0}, {0, 0}, {200, 100}, {400, 200}, {0, 0}));
    Layout::SetLocalPosition(bar, {30, 10, 0});
    Util::SetParentWithLocalInfo(bar, box);
    EXPECT_EQ(bar->GetParent(), box);
    EXPECT_EQ(Layout::LocalPosition(bar), (engine::Vector3{30, 10, 0}));
    EXPECT_EQ(bar->GetRect().anchoredPosition, (Vector2{30, -90})) << "box's pivot is its corner";
    engine::LayoutRect kept = bar->GetRect();
    Util::SetUIParentWithLocalInfo(bar, canvas);
    EXPECT_EQ(bar->GetRect(), kept);
    EXPECT_EQ(Layout::LocalPosition(bar), (engine::Vector3{-610, -90, 0}));

    // The tween of a local position moves a UI node.
    engine::tween::Tween::LocalMove(bar, {0, 0, 0}, 0.1);
    Frames(12);
    EXPECT_EQ(bar->GetRect().anchoredPosition, (Vector2{640, 0}));
}

TEST_F(UtilTest, UnicodeEscapesDecodeOrGiveTheFixedText) {
    const std::pair<const char*, const char*> cases[] = {
        {"plain", "plain"},
        {"\\u4F60\\u597D", "\xe4\xbd\xa0\xe5\xa5\xbd"},
        {"ab\\u0041c", "abAc"},
        {"\\u00e9t\\u00E9", "\xc3\xa9t\xc3\xa9"},
        {"\\ud83d\\ude00!", "\xf0\x9f\x98\x80!"},  // a surrogate pair is one character
        {"\\ud83d", "\xef\xbf\xbd"},               // a lone half is U+FFFD
        {"x\\u\\u0041", "xA"},                     // the empty piece is dropped
        {"\\u41", "特殊字符无法显示"},
        {"\\u00zz", "特殊字符无法显示"},
    };
    LogCapture log;
    for (const auto& [in, out] : cases) EXPECT_EQ(Util::UnicodeToString(in), out) << in;
    EXPECT_EQ(log.Messages(LogLevel::Error).size(), 2u) << log.Dump();
}

TEST_F(UtilTest, NumbersAndTimes) {
    EXPECT_EQ(Util::Compare(5, 7), -1);
    EXPECT_EQ(Util::Compare(7, 5), 1);
    EXPECT_EQ(Util::Compare(5, 5), 0);
    EXPECT_EQ(Util::Mod(-7, 3), -1);
    EXPECT_EQ(Util::Mod(INT64_MIN, -1), 0);
    EXPECT_FLOAT_EQ(Util::Divide(1, 3), 1.0f / 3);
    EXPECT_DOUBLE_EQ(Util::Multiply(int64_t{1} << 40, 0.5), static_cast<double>(int64_t{1} << 39));
    EXPECT_TRUE(Util::Approximately(1.0f, 1.25f, 0.25f));
    EXPECT_FALSE(Util::Approximately(1.0f, 1.3f, 0.25f));
    LogCapture log;
    EXPECT_EQ(Util::Mod(5, 0), 0);
    EXPECT_TRUE(log.Contains("Custom.Util.Mod", LogLevel::Error));

    engine::DateTime epoch =
        engine::DateTime(1970, 1, 1, 0, 0, 0, 0, engine::DateTimeKind::Utc).ToLocalTime();
    EXPECT_EQ(Util::GetTime(90).Ticks() - epoch.Ticks(), 90 * engine::DateTime::TicksPerSecond);
    EXPECT_EQ(Util::GetTimeSpan(90061).ToString(), "1.01:01:01");
    EXPECT_TRUE(std::regex_match(Util::GetUniqueID(), std::regex("[0-9]{18,}_[0-9]{1,6}")))
        << Util::GetUniqueID();
}

TEST_F(UtilTest, JsonKeysOfATopLevelObject) {
    LogCapture log;
    EXPECT_EQ(Util::GetValueByDecodeJson(R"({"a": 1, "b": "two"})", "a").AsInt(), 1);
    EXPECT_EQ(Util::GetValueByDecodeJson(R"({"a": 1, "b": "two"})", "b").AsString(), "two");
    auto nested = Util::GetValueByDecodeJson(R"({"n": {"x": [1, 2.5, true, null]}})", "n");
    ASSERT_EQ(nested.Kind(), engine::VariantKind::Map);
    EXPECT_EQ(nested.AsMap()[0].second.AsList()[1].AsFloat(), 2.5);
    EXPECT_TRUE(Util::GetValueByDecodeJson(R"({"a": 1})", "z").IsNil());
    EXPECT_EQ(log.Entries().size(), 0u) << "a missing key is not an error";
    std::string deep(200, '[');
    for (const std::string& bad : std::vector<std::string>{
             "{", "", "[1]", "{}", "\"a\"", "{\"a\": 1,}", "{\"a\": " + deep + "}"}) {
        log.Clear();
        EXPECT_TRUE(Util::GetValueByDecodeJson(bad, "a").IsNil()) << bad;
        EXPECT_EQ(log.Messages(LogLevel::Info), (std::vector<std::string>{"DecodeJson error"}))
            << bad;
    }
}

TEST_F(UtilTest, ColoursByEnumeration) {
    using Custom::ColorEnum;
    const std::pair<ColorEnum, engine::Color> cases[] = {
        {ColorEnum::White, {1, 1, 1, 1}},
        {ColorEnum::Black, {0, 0, 0, 1}},
        {ColorEnum::Purple0, {0.9f, 0.55f, 1, 1}},
        {ColorEnum::Purple1, {0.25f, 0.1f, 0.35f, 1}},
        {ColorEnum::Green0, {0.4f, 0.9f, 0.05f, 1}},
        {ColorEnum::Orange0, {1, 0.7f, 0.53f, 1}},
        {ColorEnum::Green1, {1, 1, 1, 1}},
        {ColorEnum::Null, {1, 1, 1, 1}},
        {static_cast<ColorEnum>(42), {1, 1, 1, 1}},
    };
    for (const auto& [e, c] : cases)
        EXPECT_EQ(Custom::ColorUtil::GetColor(e), c) << static_cast<int>(e);
}

TEST_F(UtilTest, SubtreeHelpersColourFadeAndShow) {
    using Custom::UIUtil;
    Node* canvas = MakeCanvas();
    auto* top = MakeImage("Top", canvas, Centered({0, 0}, {10, 10}));
    auto* kept = MakeImage("Kept", top->GetNode(), Centered({0, 0}, {10, 10}));
    auto* label = MakeNode("Label", top->GetNode(), Centered({0, 0}, {10, 10}))
                      ->AddComponent<engine::ui::Text>();
    auto* hidden = MakeImage("Hidden", top->GetNode(), Centered({0, 0}, {10, 10}));
    hidden->GetNode()->SetActive(false);
    UIUtil::SetColor(top->GetNode(), {1, 0, 0, 1}, {kept->GetNode()});
    EXPECT_EQ(top->color, (engine::Color{1, 0, 0, 1}));
    EXPECT_EQ(label->color, (engine::Color{1, 0, 0, 1}));
    EXPECT_EQ(kept->color, engine::Color::white()) << "left out";
    EXPECT_EQ(hidden->color, engine::Color::white()) << "inactive descendants are not touched";
    UIUtil::SetAlpha(top->GetNode(), 0.25f);
    Frames();
    EXPECT_FLOAT_EQ(top->color.a, 0.25f);
    EXPECT_FLOAT_EQ(kept->color.a, 0.25f);
    EXPECT_FLOAT_EQ(hidden->color.a, 1);
    UIUtil::DoColor(top->GetNode(), {0, 0, 1, 1}, 1);
    Frames(30);
    EXPECT_GT(top->color.b, 0.1f);
    EXPECT_LT(top->color.b, 0.99f);
    UIUtil::SetActive(top->GetNode(), false, true);
    EXPECT_FALSE(kept->GetNode()->GetActiveSelf());
    EXPECT_EQ(UIUtil::GetTrans(top->GetNode(), "Label"), label->GetNode());
    EXPECT_EQ(UIUtil::GetTrans(nullptr, "Label"), nullptr);
    UIUtil::SetAlpha(nullptr, 0);  // nothing, no crash
    engine::tween::Tween::KillAll();
}

TEST_F(UtilTest, CapturesGoThroughTheRenderer) {
    brio::test::TempDir dir;
    engine::Platform::Instance().persistentDataPath = dir.Str();
    Custom::FileUtil::ResetCachedDirs();
    engine::Screen::Instance().SetResolution(64, 32);
    std::string out = dir.Str() + "/shot.jpg";
    Util::Capture(out, 80);
    auto bytes = Custom::FileUtil::ReadFileBytes(out, true);
    ASSERT_TRUE(bytes);
    engine::Image img = engine::DecodeImage(*bytes);
    EXPECT_EQ(img.width, 64);
    EXPECT_EQ(img.height, 32);

    LogCapture log;
    Node* camera = Node::Create("MainCamera");
    engine::Texture* tex = Util::CaptureCamera(camera, {0, 0, 20, 10});
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->width, 20);
    EXPECT_EQ(tex->pixels.substr(0, 4), std::string("\0\0\0\xff", 4)) << "an empty frame, opaque";
    EXPECT_TRUE(log.Contains(
        "Util.CaptureCamera-->MainCamera-----(x:0.00, y:0.00, width:20.00, height:10.00)",
        LogLevel::Info))
        << log.Dump();
    EXPECT_EQ(Util::CaptureCamera(camera, {0, 0, 0, 10}), nullptr);
    EXPECT_EQ(Util::CaptureCamera(camera, {0, 0, 1e9f, 10}), nullptr);
}

TEST_F(UtilTest, TheMouseIsOnTheUIOnlyInThePressFrame) {
    Node* canvas = MakeCanvas();
    MakeImage("Button", canvas, Centered({0, 0}, {100, 100}));
    engine::ui::Input::PressMouse(0, {640, 360});
    Frames();
    EXPECT_TRUE(Util::IsMouseOnUI());
    Frames();
    EXPECT_FALSE(Util::IsMouseOnUI()) << "held, not pressed this frame";
    engine::ui::Input::ReleaseMouse(0, {640, 360});
    engine::ui::Input::PressMouse(0, {10, 10});
    Frames();
    EXPECT_FALSE(Util::IsMouseOnUI()) << "pressed outside the UI";
    engine::ui::Input::TouchEvent(0, engine::ui::TouchPhase::Began, {640, 360});
    Frames();
    EXPECT_TRUE(Util::IsMouseOnUI()) << "the first touch began over the UI";
}

}  // namespace
}  // namespace uitest
