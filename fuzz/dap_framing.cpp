// The debugger's wire input: arbitrary bytes cut into messages (fed in pieces
// whose sizes the first bytes choose), each body parsed as a request would be.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "script/debug/DapFraming.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t piece = 1 + data[0] % 64;
    std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    brio::lua::DapFraming framing;
    std::vector<std::string> bodies;
    for (size_t at = 0; at < bytes.size(); at += piece)
        if (!framing.Feed(bytes.substr(at, piece), bodies)) break;
    for (const auto& body : bodies) {
        std::string error;
        if (auto j = brio::lua::DapFraming::Parse(body, error)) (void)j->value("command", "");
    }
    return 0;
}
