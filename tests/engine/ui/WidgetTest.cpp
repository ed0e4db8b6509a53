// Widgets from templates and code: value events (template listeners kept
// apart from code listeners), copies, toggle groups, and bad input.
#include <cmath>
#include <limits>

#include "engine/Debug.h"
#include "engine/Image.h"
#include "engine/Resources.h"
#include "engine/Template.h"
#include "engine/TextureCache.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/Slider.h"
#include "engine/ui/UIAssets.h"
#include "engine/ui/Utf8.h"
#include "support/TempDir.h"
#include "support/UITest.h"

namespace uitest {
namespace {

using namespace engine::ui;
using engine::LogCapture;
using engine::LogLevel;
using engine::Template;

class WidgetTest : public UITest {};

const char* kWindow = R"({
  "name": "Window", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
  "components": [{"type": "Canvas", "fields": {"sortingOrder": 3}},
                 {"type": "CanvasScaler", "fields": {"uiScaleMode": "ScaleWithScreenSize",
                                                     "referenceResolution": [800, 600]}}],
  "children": [
    {"name": "Panel", "rect": {"sizeDelta": [200, 100]},
     "components": [{"type": "Image", "fields": {"color": [1, 0, 0, 0.5], "type": "Sliced"}}]},
    {"name": "Close", "rect": {"anchoredPosition": [0, -200], "sizeDelta": [80, 30]},
     "components": [
       {"type": "Image"},
       {"type": "Button", "fields": {
          "targetGraphic": {"node": "Close"},
          "onClick": {"calls": [{"target": {"node": "Panel"}, "method": "SetActive",
                                 "argument": false}]}}}],
     "children": [{"name": "Label", "components": [{"type": "Text", "fields": {
        "text": "Close", "fontSize": 18, "alignment": "MiddleCenter"}}]}]},
    {"name": "Volume", "components": [{"type": "Slider", "fields": {
        "minValue": 0, "maxValue": 10, "wholeNumbers": true, "value": 4,
        "fillRect": {"node": "Volume/Fill"}}}],
     "children": [{"name": "Fill"}]}
  ]
})";

TEST_F(WidgetTest, TemplatesHoldWidgetsAndTheirListeners) {
    auto t = Template::Parse(kWindow, "Window.json");
    Node* w = engine::Instantiate(*t);
    auto* close = w->Find("Close")->GetComponent<Button>();
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->targetGraphic.Get(), w->Find("Close")->GetComponent<Image>());
    EXPECT_EQ(w->Find("Close/Label")->GetComponent<Text>()->alignment, TextAnchor::MiddleCenter);
    EXPECT_EQ(w->Find("Panel")->GetComponent<Image>()->type, ImageType::Sliced);
    auto* volume = w->Find("Volume")->GetComponent<Slider>();
    EXPECT_EQ(volume->value, 4);
    EXPECT_EQ(volume->fillRect.Get(), w->Find("Volume/Fill"));
    EXPECT_EQ(w->Find("Volume/Fill")->GetRect().anchorMax, (Vector2{0.4f, 1})) << "fill follows";

    // The template's call and a code listener both run; removing code
    // listeners keeps the template's.
    int clicks = 0;
    close->onClick.AddListener([&] { ++clicks; });
    close->Press();
    EXPECT_FALSE(w->Find("Panel")->GetActiveSelf());
    EXPECT_EQ(clicks, 1);
    close->onClick.RemoveAllListeners();
    EXPECT_EQ(close->onClick.GetPersistentEventCount(), 1);
    w->Find("Panel")->SetActive(true);
    close->Press();
    EXPECT_FALSE(w->Find("Panel")->GetActiveSelf());
    EXPECT_EQ(clicks, 1);
}

TEST_F(WidgetTest, CopiesTakeTemplateListenersPointingIntoTheCopy) {
    auto t = Template::Parse(kWindow, "Window.json");
    Node* a = engine::Instantiate(*t);
    int clicks = 0;
    a->Find("Close")->GetComponent<Button>()->onClick.AddListener([&] { ++clicks; });
    Node* b = engine::Instantiate(a);
    auto* bClose = b->Find("Close")->GetComponent<Button>();
    EXPECT_EQ(bClose->onClick.GetListenerCount(), 0) << "code listeners stay with the original";
    bClose->Press();
    EXPECT_FALSE(b->Find("Panel")->GetActiveSelf());
    EXPECT_TRUE(a->Find("Panel")->GetActiveSelf()) << "the copy's call targets the copy";
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(b->Find("Volume")->GetComponent<Slider>()->fillRect.Get(), b->Find("Volume/Fill"));
}

TEST_F(WidgetTest, BadWidgetTemplatesNameTheSpot) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"components": [{"type": "Buton"}]})",
         "unknown component type Buton (did you mean Button?)"},
        {R"({"components": [{"type": "Image", "fields": {"fillAmout": 1}}]})",
         "Image.fillAmout: no settable field"},
        {R"({"components": [{"type": "Image", "fields": {"type": "Round"}}]})",
         "ImageType has no value Round"},
        {R"({"components": [{"type": "Text", "fields": {"fontSize": "big"}}]})",
         "expected a number"},
        {R"({"components": [{"type": "Text", "fields": {"fontsize": 20}}]})",
         "Text.fontsize: no settable field of that name (did you mean fontSize?)"},
        {R"({"components": [{"type": "Button", "fields": {"onClick": {"calls": [
            {"target": {"node": "Nowhere"}, "method": "SetActive"}]}}}]})",
         "not in the tree"},
        {R"({"components": [{"type": "Button", "fields": {"onClick": {"cals": []}}}]})",
         "UIEvent has no field cals"},
        {R"({"components": [{"type": "Slider", "fields": {"fillRect": "Fill"}}]})",
         "a reference is"},
    };
    for (const auto& [json, why] : cases) {
        try {
            Template::Parse(json, "Bad.json");
            ADD_FAILURE() << "accepted: " << json;
        } catch (const engine::TemplateError& e) {
            EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << e.what();
        }
    }
    // A missing image shows the missing-image checker, with a warning naming it.
    LogCapture log;
    auto t = Template::Parse(
        R"({"components": [{"type": "Image", "fields": {"sprite": "UI/None"}}]})", "Img.json");
    Node* n = engine::Instantiate(*t);
    EXPECT_EQ(n->GetComponent<Image>()->sprite.Get(), engine::ui::UIAssets::PlaceholderSprite());
    EXPECT_TRUE(log.Contains("UI/None", LogLevel::Warning)) << log.Dump();
}

TEST_F(WidgetTest, OutOfRangeValuesAreClampedWithAWarning) {
    Node* canvas = MakeCanvas();
    Node* s = MakeNode("Slider", canvas, Centered({0, 0}, {100, 20}));
    auto* slider = s->AddComponent<Slider>();
    std::vector<float> seen;
    slider->onValueChanged.AddListener([&](float v) { seen.push_back(v); });
    LogCapture log;
    slider->SetValue(0.5f);
    slider->SetValue(1.5f);
    slider->SetValue(std::numeric_limits<float>::quiet_NaN());
    slider->SetValue(1.00001f);  // rounding noise at the end: no warning
    EXPECT_EQ(seen, (std::vector<float>{0.5f, 1}));
    auto warnings = log.Messages(LogLevel::Warning);
    ASSERT_EQ(warnings.size(), 2u) << log.Dump();
    EXPECT_EQ(warnings[0], "Slider.value: 1.5 is outside 0 to 1; 1 is used");
    EXPECT_NE(warnings[1].find("Slider.value: NaN is not a number"), std::string::npos)
        << warnings[1];

    // Whole numbers round; a range change pulls the value in, quietly.
    slider->SetWholeNumbers(true);
    slider->SetMaxValue(10);
    slider->SetValue(7.6f);
    EXPECT_EQ(slider->value, 8);
    log.Clear();
    slider->SetMaxValue(5);
    EXPECT_EQ(slider->value, 5);
    EXPECT_EQ(log.Messages(LogLevel::Warning).size(), 0u);

    auto* img = MakeImage("Bar", canvas, Centered({0, 0}, {10, 10}));
    img->SetFillAmount(-0.25f);
    EXPECT_EQ(img->fillAmount, 0);
    EXPECT_TRUE(log.Contains("Image.fillAmount: -0.25 is outside 0 to 1; 0 is used")) << log.Dump();
    // Through the registry (templates, scripts) too.
    engine::TypeRegistry::Get<Image>()
        .FindField("fillAmount")
        ->set(static_cast<engine::Object*>(img), engine::Variant(3.0));
    EXPECT_EQ(img->fillAmount, 1);
}

TEST_F(WidgetTest, InputFieldLimitsAndValidatesText) {
    Node* canvas = MakeCanvas();
    Node* f = MakeNode("Field", canvas, Centered({0, 0}, {200, 30}));
    Node* label = MakeNode("Text", f, R({0, 0}, {1, 1}, {0, 0}, {0, 0}));
    auto* field = f->AddComponent<InputField>();
    field->textComponent = label->AddComponent<Text>();
    field->characterLimit = 5;
    LogCapture log;
    field->SetText("abcdefgh");
    EXPECT_EQ(field->text, "abcde");
    EXPECT_TRUE(
        log.Contains("InputField.text: 8 characters are over the limit of 5", LogLevel::Warning))
        << log.Dump();
    // Code points, not bytes: five Chinese characters fit.
    field->SetText("\xe4\xbd\xa0\xe5\xa5\xbd\xe4\xbd\xa0\xe5\xa5\xbd\xe5\x90\x97");
    EXPECT_EQ(CodePointCount(field->text), 5u);

    struct Case {
        ContentType type;
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {ContentType::IntegerNumber, "-12a-3", "-123"},
        {ContentType::DecimalNumber, "1.2.3", "1.23"},
        {ContentType::Alphanumeric, "a b_c9", "abc9"},
        {ContentType::Pin, "12ab34", "1234"},
        {ContentType::Name, "jOHN  smith", "John Smith"},
        {ContentType::EmailAddress, "a@b@c..d", "a@bc.d"},
    };
    field->characterLimit = 0;
    for (const auto& c : cases) {
        field->contentType = c.type;
        field->SetText(c.in);
        EXPECT_EQ(field->text, c.out) << c.in;
    }
    field->contentType = ContentType::Password;
    field->SetText("secret");
    EXPECT_EQ(field->textComponent->text, "******");
}

TEST_F(WidgetTest, ToggleGroupsKeepOneOn) {
    Node* canvas = MakeCanvas();
    auto* group =
        MakeNode("Group", canvas, Centered({0, 0}, {10, 10}))->AddComponent<ToggleGroup>();
    std::vector<Toggle*> toggles;
    std::vector<std::string> journal;
    for (int i = 0; i < 3; ++i) {
        Node* n = MakeNode("T" + std::to_string(i), canvas, Centered({0, 0}, {10, 10}));
        auto* t = n->AddComponent<Toggle>();
        t->onValueChanged.AddListener(
            [&journal, i](bool on) { journal.push_back(std::to_string(i) + (on ? "+" : "-")); });
        t->SetGroup(group);
        toggles.push_back(t);
    }
    Frames(1);  // Start: the group turns its first toggle on (no switching off)
    EXPECT_TRUE(toggles[0]->isOn);
    journal.clear();
    toggles[2]->SetIsOn(true);
    EXPECT_EQ(journal, (std::vector<std::string>{"0-", "2+"}));
    EXPECT_EQ(group->ActiveToggles(), (std::vector<Toggle*>{toggles[2]}));
    toggles[2]->SetIsOn(false);
    EXPECT_TRUE(toggles[2]->isOn) << "the last one on stays on";
    group->allowSwitchOff = true;
    toggles[2]->SetIsOn(false);
    EXPECT_FALSE(group->AnyTogglesOn());
}

// A sheet beside a store image cuts named sprites from it, with their borders
// and pivots, for templates ("UI/Skin/Frame"); the image itself stays a whole
// sprite, and broken entries are left out with a warning naming them.
TEST_F(WidgetTest, StoreSheetsCutNamedSpritesForTemplates) {
    brio::test::TempDir dir;
    engine::Image image;
    image.width = 64;
    image.height = 32;
    image.rgba.assign(64 * 32 * 4, '\x80');
    dir.Write("UI/Skin.png", engine::EncodePng(image));
    dir.Write("UI/Skin.sprites.json", R"({"sprites": [
        {"name": "Frame", "rect": [0, 0, 32, 32], "border": [8, 6, 8, 10], "pixelsPerUnit": 200},
        {"name": "Knob", "rect": [32, 8, 16, 16], "pivot": [0.5, 0]},
        {"name": "Wide", "rect": [40, 0, 32, 32]},
        {"name": "NoRect"},
        {"name": "Flat", "rect": [0, 0, 0, 4]}]})");
    engine::Resources::SetRoot(dir.Str());
    engine::TextureCache::Instance().Clear();
    UIAssets::Clear();

    LogCapture log;
    auto t = Template::Parse(R"({"children": [
        {"name": "A", "components": [{"type": "Image", "fields": {"sprite": "UI/Skin/Frame", "type": "Sliced"}}]},
        {"name": "B", "components": [{"type": "Image", "fields": {"sprite": "UI/Skin/Knob"}}]},
        {"name": "C", "components": [{"type": "Image", "fields": {"sprite": "UI/Skin"}}]}]})",
                             "Sheet.json");
    Node* n = engine::Instantiate(*t);
    const engine::Sprite* frame = n->Find("A")->GetComponent<Image>()->sprite.Get();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetName(), "Frame");
    EXPECT_EQ(frame->rect, (Rect{0, 0, 32, 32}));
    EXPECT_EQ(frame->border, (engine::Vector4{8, 6, 8, 10}));
    EXPECT_EQ(frame->pixelsPerUnit, 200);
    const engine::Sprite* knob = n->Find("B")->GetComponent<Image>()->sprite.Get();
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->rect, (Rect{32, 8, 16, 16}));
    EXPECT_EQ(knob->pivot, (Vector2{0.5f, 0}));
    EXPECT_EQ(knob->texture.Get(), frame->texture.Get()) << "one texture for the sheet";
    EXPECT_EQ(UIAssets::LoadSprite("UI/Skin/Knob"), knob) << "made once";
    const engine::Sprite* whole = n->Find("C")->GetComponent<Image>()->sprite.Get();
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->rect, (Rect{0, 0, 64, 32}));
    // Reading the sheet named its two broken entries, once.
    auto warnings = log.Messages(LogLevel::Warning);
    ASSERT_EQ(warnings.size(), 2u) << log.Dump();
    EXPECT_NE(warnings[0].find("UI/Skin.sprites.json#NoRect"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find("UI/Skin.sprites.json#Flat"), std::string::npos) << warnings[1];

    // Those and a rectangle past the image make no sprite.
    for (const char* bad : {"UI/Skin/Wide", "UI/Skin/NoRect", "UI/Skin/Flat"})
        EXPECT_EQ(UIAssets::LoadSprite(bad), nullptr) << bad;
    EXPECT_TRUE(log.Contains("leaves the 64x32 image", LogLevel::Warning)) << log.Dump();
    engine::TextureCache::Instance().Clear();
    UIAssets::Clear();
    engine::Resources::SetRoot("");
}

}  // namespace
}  // namespace uitest
