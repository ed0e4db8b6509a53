// Templates and scene files from untrusted bytes: a clear TemplateError, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/Debug.h"
#include "engine/Template.h"
#include "engine/TypeRegistry.h"
#include "script/ScriptTypes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool init = [] {
        engine::Debug::SetConsoleEnabled(false);
        brio::RegisterScriptTypes();
        return true;
    }();
    (void)init;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        auto t = engine::Template::Parse(text, "fuzz");
        (void)t->Build();
    } catch (const engine::TemplateError&) {
    }
    try {
        (void)engine::BuildSceneNodes(text, "fuzz");
    } catch (const engine::TemplateError&) {
    }
    return 0;
}
