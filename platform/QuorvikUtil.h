#pragma once
// Hands a text to the host activity's share function.
#include <string>

namespace Custom {

class QuorvikUtil {
public:
    QuorvikUtil() = delete;
    // Calls the current activity's "share" with `content`; a failure is logged.
    static void Share(const std::string& content);
};

}  // namespace Custom
