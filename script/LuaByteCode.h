#pragma once
// Compiled Lua byte code, in the two file variants the loader asks for:
// ".bytes" and ".64.bytes" (64-bit iOS). This runtime's byte code does not
// depend on the pointer width, so both variants hold the same file.
//
// A byte-code file is a header, then the chunk as Lua dumped it:
//   8 bytes  "\x1b" "BrioBC" and the format version 1
//   4 bytes  the chunk's length, little-endian
//   32 bytes the chunk's SHA-256 digest
// Lua has no byte-code verifier: a damaged chunk can crash the VM, so the
// loader opens a file only through Open, which checks length and digest.
// The digest guards against damage, not against a crafted chunk: one with a
// valid digest is as trusted as the package that ships it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brio::lua {

class LuaByteCode {
public:
    static constexpr std::string_view kMagic{
        "\x1b"
        "BrioBC\x01",
        8};
    static constexpr size_t kHeaderSize = 8 + 4 + 32;

    // The byte-code file compiled from `source`; `chunkName` ("@Framework/Main.lua")
    // is what tracebacks show unless `strip` drops the debug information.
    // Throws LuaError on a syntax error.
    static std::string Compile(std::string_view source, const std::string& chunkName, bool strip);
    // The file for a chunk as Lua dumped it: the header above it.
    static std::string Seal(std::string_view chunk);
    // The chunk of a byte-code file, after its header's length and digest are
    // checked; none with `why` ("damaged byte code (...)") when they do not hold.
    static std::optional<std::string_view> Open(std::string_view file, std::string& why);
    // Whether `bytes` begin as a byte-code file (its header's magic).
    static bool IsByteCode(std::string_view bytes);

    struct PackResult {
        int compiled = 0;
        std::vector<std::string> written;  // output paths
        std::vector<std::string> errors;   // "path:line: message"
    };
    // Compiles every ".lua" below srcDir into outDir (same relative paths), each
    // as NAME.bytes and NAME.64.bytes; chunk names are the paths below srcDir.
    static PackResult PackFolder(const std::string& srcDir, const std::string& outDir, bool strip);
};

}  // namespace brio::lua
