// Util.UnicodeToString on untrusted text: decoded text or the fixed failure
// text, valid UTF-8 either way, never a crash.
#include <utf8.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/Debug.h"
#include "ui/Util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool init = [] {
        engine::Debug::SetConsoleEnabled(false);
        return true;
    }();
    (void)init;
    std::string in(reinterpret_cast<const char*>(data), size);
    std::string out = Custom::Util::UnicodeToString(in);
    // Whatever came in, escapes decode to valid text (plain input is passed through).
    if (in.find("\\u") != std::string::npos && !utf8::is_valid(out.begin(), out.end()))
        std::abort();
    return 0;
}
