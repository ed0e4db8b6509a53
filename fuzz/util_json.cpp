// Util.GetValueByDecodeJson on untrusted text: the first line is the key, the
// rest the JSON. A value or nothing, never a crash; deep or huge input is refused.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/Debug.h"
#include "ui/Util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool init = [] {
        engine::Debug::SetConsoleEnabled(false);
        return true;
    }();
    (void)init;
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t nl = text.find('\n');
    std::string key = nl == std::string::npos ? "a" : text.substr(0, nl);
    std::string json = nl == std::string::npos ? text : text.substr(nl + 1);
    engine::Variant v = Custom::Util::GetValueByDecodeJson(json, key);
    (void)v.ToString();
    return 0;
}
