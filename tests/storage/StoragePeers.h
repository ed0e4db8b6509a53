#pragma once
// Running the peer tools (openssl, md5sum, unzip, zip, python3) from storage tests.
#include <string>

#include "support/Command.h"

namespace brio::test {

inline bool HasTool(const std::string& name) {
    return RunCommand("command -v " + name + " >/dev/null").status == 0;
}

// Single quotes for a shell word.
inline std::string Quote(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

}  // namespace brio::test
