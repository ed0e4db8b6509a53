// Window templates from untrusted bytes opened as windows: the bind list
// (built, or saved in the template), node look-up by bind name and path,
// every event type registered on every bound node, setters, copies and a
// click, then the window destroyed. A clear TemplateError or a logged miss,
// never a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/World.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Input.h"
#include "fuzz/UITemplateInput.h"
#include "ui/UIWindows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InitUITypes();
    auto t = fuzz::ParseTemplate(data, size);
    if (!t) return 0;
    auto& world = engine::World::Instance();
    engine::Node* canvas = engine::Node::Create("UIRoot");
    canvas->SetHasRect(true);
    canvas->AddComponent<engine::ui::Canvas>();
    engine::Node* root = engine::Instantiate(*t, canvas);
    auto* window = root->GetComponent<Custom::UIWindows>();
    if (!window) window = root->AddComponent<Custom::UIWindows>();
    if (window->m_WindowName.empty()) window->GenerateBindList();
    auto fn =
        engine::MakeFunction([](std::span<const engine::Variant>) { return engine::Variant(); });
    static const char* kTypes[] = {"OnClick",
                                   "OnDoubleClick",
                                   "OnPointerDown",
                                   "OnDrag",
                                   "OnScroll",
                                   "OnSelect",
                                   "OnMove",
                                   "OnSubmit",
                                   "ToggleValueChanged",
                                   "OnSliderValueChanged",
                                   "OnInputFieldValueChanged",
                                   "OnEditEnd",
                                   "onclick"};
    std::vector<std::string> names;
    for (auto& unit : window->m_ListWidgetUnit) names.push_back(unit.name);
    for (auto& child : root->Children()) names.push_back(child->GetName());
    names.push_back("a/b/../c");
    for (const std::string& name : names) {
        if (!window->GetTransform(name)) continue;
        for (const char* type : kTypes) window->RegisterEventListener(name, type, fn);
        window->RegisterClickListener(name, fn);
        window->SetLabelText(name, "x");
        window->SetImageColor(name, 1, 0, 0);
        window->GetLabelText(name);
        window->GetInputField(name);
        window->UnRegisterEventListener(name, "OnClick");
    }
    if (!names.empty()) window->CloneNode(names.front());
    engine::ui::Input::PressMouse(0, {640, 360});
    world.RunFrame(1.0 / 60);
    engine::ui::Input::ReleaseMouse(0, {640, 360});
    world.RunFrame(1.0 / 60);
    world.DestroyImmediate(canvas);
    world.RunFrame(1.0 / 60);
    return 0;
}
