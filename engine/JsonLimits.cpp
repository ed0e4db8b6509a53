#include "engine/JsonLimits.h"

#include <algorithm>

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

namespace {

// "line 3, column 14: <reason>" for a parse error at 1-based byte `byte` of `text`.
std::string ParseErrorPlace(std::string_view text, size_t byte, std::string_view what) {
    const size_t at = std::min(byte > 0 ? byte - 1 : 0, text.size());
    size_t line = 1, lineStart = 0;
    for (size_t i = 0; i < at; ++i)
        if (text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    size_t column = 1;
    for (size_t i = lineStart; i < at; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;  // UTF-8 lead bytes
    // The library's reason, without its own place and the raw bytes it last read.
    std::string_view reason = what;
    if (size_t p = reason.find(": "); p != std::string_view::npos) reason.remove_prefix(p + 2);
    if (size_t p = reason.find("; last read:"); p != std::string_view::npos)
        reason = reason.substr(0, p);
    std::string clean;
    for (char c : reason) {
        const auto u = static_cast<unsigned char>(c);
        clean += u >= 0x20 && u < 0x7F ? c : '?';
    }
    return Format("line {0}, column {1}: {2}", line, column, clean);
}

}  // namespace

nlohmann::json ParseJsonLimited(std::string_view text, std::string& error, int maxDepth) {
    if (auto deep = JsonDepthError(text, maxDepth)) {
        error = *deep;
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        error = "not valid JSON at " + ParseErrorPlace(text, e.byte, e.what());
    } catch (const nlohmann::json::exception&) {
        error = "not valid JSON";
    }
    return nlohmann::json(nlohmann::json::value_t::discarded);
}

}  // namespace engine
