#pragma once
// Parsing JSON from outside (settings, scene lists, scenes, templates) with a
// bound on nesting, checked in one linear pass before anything is built, so a
// deeply nested file costs neither stack nor memory.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

constexpr int kMaxJsonDepth = 256;

// Where `text` nests arrays and objects deeper than `maxDepth`:
// "nesting deeper than 256 levels at byte 1234"; nothing when it does not.
std::optional<std::string> JsonDepthError(std::string_view text, int maxDepth = kMaxJsonDepth);

// The parsed value, or a discarded value with `error` set: too deep, or not
// valid JSON with the place and reason ("not valid JSON at line 3, column 14:
// syntax error while parsing value - unexpected ','; ..."; columns count
// characters from 1).
nlohmann::json ParseJsonLimited(std::string_view text, std::string& error,
                                int maxDepth = kMaxJsonDepth);

}  // namespace engine
