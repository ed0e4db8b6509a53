#pragma once
// Whether the operating system is 64-bit, as the scripts ask it: always false.
namespace Custom {

class IOSTool {
public:
    IOSTool() = delete;
    static bool Is64BitOS() { return false; }
};

}  // namespace Custom
