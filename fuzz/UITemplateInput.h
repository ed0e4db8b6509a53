#pragma once
// Shared by the fuzz targets that feed UI templates: the types they need
// registered once, and the input parsed as a template.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/Debug.h"
#include "engine/Template.h"
#include "script/ScriptTypes.h"

namespace fuzz {

// Once per process: a quiet log and every type scripts reach.
inline void InitUITypes() {
    static const bool done = [] {
        engine::Debug::SetConsoleEnabled(false);
        brio::RegisterScriptTypes();
        return true;
    }();
    (void)done;
}

// The input as a template; null when it is refused with a TemplateError.
inline std::shared_ptr<engine::Template> ParseTemplate(const uint8_t* data, size_t size) {
    try {
        return engine::Template::Parse(std::string_view(reinterpret_cast<const char*>(data), size),
                                       "fuzz");
    } catch (const engine::TemplateError&) {
        return nullptr;
    }
}

}  // namespace fuzz
