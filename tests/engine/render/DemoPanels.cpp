/*
 * Builds one of the demo's user interface panels for drawing tests, without the program layer that
 * normally fills it. BuildDemoPanel reads the panel's JSON, strips the components this layer does
 * not know, and instantiates the rest under a new canvas. A table keyed by panel name then sets
 * the texts, buttons and sliders, and a few frames are run before the tree is returned. Anything
 * that does not fit, such as an absent node, label or slider, throws with the path in question.
 */
#include "DemoPanels.h"

#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "engine/Resources.h"
#include "engine/Template.h"
#include "engine/World.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Slider.h"
#include "support/TempDir.h"

namespace rendertest {

namespace {

using namespace engine;
using namespace engine::ui;

// The template without the shell's own components ("Custom.*").
nlohmann::json WithoutShellComponents(nlohmann::json node) {
    // Works on its own copy of the node, so the caller's JSON stays as it was. The stripping is
    // needed because Template::Parse throws on a component type it does not know.
    if (node.contains("components")) {
        nlohmann::json kept = nlohmann::json::array();
        // rfind with start 0 can match only at the beginning, so it is a prefix test: "Custom.Foo"
        // gives 0 and is dropped, "Foo.Custom." gives npos and is kept. A component without a type
        // is kept too and left for the parser to report.
        for (auto& c : node["components"])
            if (c.value("type", "").rfind("Custom.", 0) != 0) kept.push_back(c);
        node["components"] = kept;
    }
    // Descends through the whole tree, replacing each child by its stripped copy.
    if (node.contains("children"))
        for (auto& child : node["children"]) child = WithoutShellComponents(child);
    return node;
}

// Turns a null from Find into an exception that names the path, so a renamed node in the demo
// fails clearly and not as a crash in a helper below.
Node* Need(Node* panel, const std::string& path) {
    Node* n = panel->Find(path);
    if (!n) throw std::runtime_error("the demo's panel has no node " + path);
    return n;
}

void SetText(Node* panel, const std::string& path, const std::string& text,
             const Color* color = nullptr) {
    // The node may exist without a Text on it, which is a separate error from the one Need throws.
    auto* label = Need(panel, path)->GetComponent<Text>();
    if (!label) throw std::runtime_error(path + " has no label");
    label->text = text;
    // Without a colour the label keeps the one its template gave it.
    if (color) label->color = *color;
}

void Show(Node* panel, const std::string& path) {
    // For nodes that the template leaves switched off, such as the buttons of the message box.
    Need(panel, path)->SetActive(true);
}

void SetProgress(Node* panel, const std::string& path, float value) {
    auto* slider = Need(panel, path)->GetComponent<Slider>();
    if (!slider) throw std::runtime_error(path + " has no slider");
    // Goes through the setter and not the field, so the slider can react to the new value.
    slider->SetValue(value);
}

// What each panel's component shows, set on the bare template.
const std::map<std::string, std::function<void(Node*)>>& States() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. The keys double as template file names.
    static const std::map<std::string, std::function<void(Node*)>> states = {
        {"PanelMsgBox",
         [](Node* p) {
             SetText(p, "Frame/Header/Title", "切换语言 · Language");
             SetText(p, "Frame/Content", "Switch the language to 简体中文?\n要切换为简体中文吗？");
             Show(p, "Frame/BtnOK");
             Show(p, "Frame/BtnCancel");
             SetText(p, "Frame/BtnOK/BtnOKText", "OK");
             SetText(p, "Frame/BtnCancel/BtnCancelText", "取消");
         }},
        {"PanelTextTips",
         [](Node* p) {
             // Every label is a tip slot, hidden until a tip takes it.
             for (const char* slot : {"Tip2", "Tip3"}) Need(p, slot)->SetActive(false);
             SetText(p, "Tip1", "+50 coins · 金币 +50");
         }},
        {"PanelUpdate",
         [](Node* p) {
             SetText(p, "Frame/Tips", "Downloading update 1 of 2...");
             SetProgress(p, "Frame/Slider", 0.6f);
         }},
        {"PanelFirstLoading",
         [](Node* p) {
             SetText(p, "Tips", "Loading, please wait... 正在加载");
             SetProgress(p, "Slider", 0.5f);
         }},
        {"PanelPing",
         [](Node* p) {
             // Passed by address and copied into the label before this local ends.
             const Color green{0, 1, 0, 1};
             SetText(p, "PingText", "Ping:23ms", &green);
         }},
    };
    return states;
}

}  // namespace

// The name must have both a template file and an entry in States. An unknown one throws, at the
// file check or at the lookup.
Node* BuildDemoPanel(const std::string& name) {
    const std::string resources = brio::test::SourceDir() + "/demo/BrioDemo/Resources";
    // Set before the template is parsed and instantiated, so that the art it refers to is looked
    // up in the demo's own folder.
    Resources::SetRoot(resources);
    // The file is read directly and not through Resources::LoadTemplate, because the JSON has to
    // be stripped before it is parsed as a template.
    std::ifstream in(resources + "/UI/" + name + ".json");
    if (!in) throw std::runtime_error("no template UI/" + name + " in the demo");
    std::stringstream text;
    text << in.rdbuf();
    auto tmpl = Template::Parse(WithoutShellComponents(nlohmann::json::parse(text.str())).dump(),
                                "UI/" + name + ".json");

    // The panel's rectangle is laid out relative to its parent, so the root gets a rectangle and a
    // canvas before the panel is put under it.
    Node* root = Node::Create("UIRoot");
    root->SetHasRect(true);
    root->AddComponent<Canvas>();
    auto* scaler = root->AddComponent<CanvasScaler>();
    scaler->uiScaleMode = ScaleMode::ScaleWithScreenSize;
    scaler->referenceResolution = {1280, 720};
    scaler->matchWidthOrHeight = 0.5f;
    Node* panel = Instantiate(*tmpl, root);
    // Applied after instantiation, when the nodes exist, and before the frames below. A name
    // without a state throws std::out_of_range here.
    States().at(name)(panel);
    // Ten frames, a sixth of a second of simulated time, let per-frame work take up the new texts
    // and values before the caller draws.
    World::Instance().RunFrames(10, 1.0 / 60);
    // The caller gets the canvas root, with the panel as its child.
    return root;
}

}  // namespace rendertest
