#include "engine/JsonLimits.h"

#include "engine/Format.h"

namespace engine {

std::optional<std::string> JsonDepthError(std::string_view text, int maxDepth) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                break;
            case '[':
            case '{':
                if (++depth > maxDepth)
                    return Format("nesting deeper than {0} levels at byte {1}", maxDepth, i);
                break;
            case ']':
            case '}':
                if (depth > 0) --depth;
                break;
            default:
                break;
        }
    }
    return std::nullopt;
}

nlohmann::json ParseJsonLimited(std::string_view text, std::string& error, int maxDepth) {
    if (auto deep = JsonDepthError(text, maxDepth)) {
        error = *deep;
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded()) error = "not valid JSON";
    return j;
}

}  // namespace engine
