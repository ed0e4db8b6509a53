// Templates holding UI widgets from untrusted bytes: a clear TemplateError or a
// tree that instantiates, lays out, draws, takes a click and copies itself,
// never a crash.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/World.h"
#include "engine/draw/DrawList.h"
#include "engine/ui/Input.h"
#include "engine/ui/Layout.h"
#include "engine/ui/Renderer.h"
#include "fuzz/UITemplateInput.h"

// Drawing lays the labels out with the system's fonts: fontconfig keeps what it
// learns of each font name asked for (at most once per name) for the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InitUITypes();
    auto t = fuzz::ParseTemplate(data, size);
    if (!t) return 0;
    auto& world = engine::World::Instance();
    engine::Node* root = engine::Instantiate(*t);
    engine::ui::Layout::Update();
    engine::DrawList list;
    engine::ui::Graphics::BuildDrawList(list);
    engine::ui::Input::PressMouse(0, {640, 360});
    world.RunFrame(1.0 / 60);
    engine::ui::Input::ReleaseMouse(0, {640, 360});
    world.RunFrame(1.0 / 60);
    engine::Node* copy = engine::Instantiate(root);
    world.DestroyImmediate(root);
    world.DestroyImmediate(copy);
    world.RunFrame(1.0 / 60);
    return 0;
}
