#include "script/debug/LuaChunkLines.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/FileRead.h"
#include "script/LuaApi.h"

namespace brio::lua {

namespace {

// Lua 5.4's dump format (ldump.c): a header, then the main function and its
// nested ones depth first.
constexpr unsigned char kVersion = 0x54;
constexpr unsigned char kFormat = 0;
constexpr char kData[] = "\x19\x93\r\n\x1a\n";
constexpr int kAbsLineInfo = -0x80;  // a line delta that says "see the absolute entries"
// Constant tags (lobject.h's variants).
constexpr int kNil = 0x00, kFalse = 0x01, kTrue = 0x11, kInt = 0x03, kFloat = 0x13,
              kShortString = 0x04, kLongString = 0x14;

class Reader {
public:
    explicit Reader(std::string_view bytes) : m_Bytes(bytes) {}
    bool Failed() const { return !m_Error.empty(); }
    const std::string& Error() const { return m_Error; }
    size_t Left() const { return m_Bytes.size() - m_Pos; }

    bool Fail(const char* why) {
        if (m_Error.empty()) m_Error = std::string(why) + " at byte " + std::to_string(m_Pos);
        return false;
    }
    bool Byte(unsigned char& b) {
        if (Left() < 1) return Fail("the chunk ends early");
        b = static_cast<unsigned char>(m_Bytes[m_Pos++]);
        return true;
    }
    bool Skip(size_t n) {
        if (Left() < n) return Fail("the chunk ends early");
        m_Pos += n;
        return true;
    }
    bool Bytes(void* out, size_t n) {
        if (Left() < n) return Fail("the chunk ends early");
        std::memcpy(out, m_Bytes.data() + m_Pos, n);
        m_Pos += n;
        return true;
    }
    // dumpSize: 7 bits a byte, most significant first, the last byte marked with 0x80.
    bool Size(size_t& x, size_t limit) {
        x = 0;
        unsigned char b = 0;
        do {
            if (!Byte(b)) return false;
            if (x > (limit >> 7)) return Fail("a number too large");
            x = (x << 7) | (b & 0x7f);
        } while ((b & 0x80) == 0);
        if (x > limit) return Fail("a number too large");
        return true;
    }
    bool Int(int& x) {
        size_t v = 0;
        if (!Size(v, INT32_MAX)) return false;
        x = static_cast<int>(v);
        return true;
    }
    // A count of items that take at least `each` bytes apiece: never past what is left.
    bool Count(int& n, size_t each) {
        if (!Int(n)) return false;
        if (static_cast<size_t>(n) > Left() / each) return Fail("a count past the chunk's end");
        return true;
    }
    bool String() {
        size_t size = 0;
        if (!Size(size, m_Bytes.size())) return false;
        return size == 0 || Skip(size - 1);
    }
    std::string_view Take(size_t n) {
        std::string_view s = m_Bytes.substr(m_Pos, n);
        m_Pos += n;
        return s;
    }

private:
    std::string_view m_Bytes;
    size_t m_Pos = 0;
    std::string m_Error;
};

bool Header(Reader& r) {
    char signature[4];
    if (!r.Bytes(signature, 4) || std::memcmp(signature, LUA_SIGNATURE, 4) != 0)
        return r.Fail("not Lua byte code");
    unsigned char version = 0, format = 0;
    if (!r.Byte(version) || version != kVersion) return r.Fail("byte code of another Lua version");
    if (!r.Byte(format) || format != kFormat) return r.Fail("byte code of another format");
    char data[6];
    if (!r.Bytes(data, 6) || std::memcmp(data, kData, 6) != 0) return r.Fail("corrupted byte code");
    unsigned char sizes[3];
    if (!r.Bytes(sizes, 3) || sizes[0] != sizeof(uint32_t) || sizes[1] != sizeof(lua_Integer) ||
        sizes[2] != sizeof(lua_Number))
        return r.Fail("byte code of another build of Lua");
    lua_Integer i = 0;
    lua_Number n = 0;
    if (!r.Bytes(&i, sizeof(i)) || i != 0x5678) return r.Fail("byte code of another byte order");
    if (!r.Bytes(&n, sizeof(n)) || n != 370.5) return r.Fail("byte code of another number format");
    unsigned char upvalues = 0;
    return r.Byte(upvalues);
}

bool Function(Reader& r, std::vector<LuaFunctionLines>& out, int depth) {
    if (depth > LuaChunkLines::kMaxNesting) return r.Fail("functions nested too deeply");
    const size_t self = out.size();
    out.emplace_back();
    int first = 0, last = 0, codeSize = 0, n = 0;
    unsigned char numParams = 0, isVararg = 0, maxStack = 0;
    if (!r.String() || !r.Int(first) || !r.Int(last) || !r.Byte(numParams) || !r.Byte(isVararg) ||
        !r.Byte(maxStack) || !r.Count(codeSize, 4) || !r.Skip(static_cast<size_t>(codeSize) * 4))
        return false;
    out[self].firstLine = first;
    out[self].lastLine = last;
    // Constants.
    if (!r.Count(n, 1)) return false;
    for (int i = 0; i < n; ++i) {
        unsigned char tag = 0;
        if (!r.Byte(tag)) return false;
        switch (tag) {
            case kNil:
            case kFalse:
            case kTrue:
                break;
            case kInt:
            case kFloat:
                if (!r.Skip(8)) return false;
                break;
            case kShortString:
            case kLongString:
                if (!r.String()) return false;
                break;
            default:
                return r.Fail("a constant of an unknown kind");
        }
    }
    // Upvalues: in stack, index, kind.
    if (!r.Count(n, 3) || !r.Skip(static_cast<size_t>(n) * 3)) return false;
    // Nested functions.
    if (!r.Count(n, 1)) return false;
    for (int i = 0; i < n; ++i)
        if (!Function(r, out, depth + 1)) return false;
    // Debug information: line deltas, absolute lines, locals, upvalue names.
    int lineCount = 0, absCount = 0;
    if (!r.Count(lineCount, 1)) return false;
    std::string_view deltas = r.Take(static_cast<size_t>(lineCount));
    if (!r.Count(absCount, 2)) return false;
    std::vector<std::pair<int, int>> abs(static_cast<size_t>(absCount));
    for (auto& [pc, line] : abs)
        if (!r.Int(pc) || !r.Int(line)) return false;
    if (!r.Count(n, 3)) return false;
    for (int i = 0; i < n; ++i) {
        int startPc = 0, endPc = 0;
        if (!r.String() || !r.Int(startPc) || !r.Int(endPc)) return false;
    }
    if (!r.Count(n, 1)) return false;
    for (int i = 0; i < n; ++i)
        if (!r.String()) return false;
    if (codeSize > 0 && lineCount == 0) return r.Fail("byte code without line information");
    if (lineCount != 0 && lineCount != codeSize) return r.Fail("line information of another size");
    // As luaG_getfuncline walks it; a vararg function's first instruction
    // (VARARGPREP) is not a line of its own (as collectvalidlines has it).
    std::vector<int>& lines = out[self].lines;
    int line = first;
    size_t nextAbs = 0;
    for (int pc = 0; pc < lineCount; ++pc) {
        const auto delta = static_cast<signed char>(deltas[static_cast<size_t>(pc)]);
        if (delta == kAbsLineInfo) {
            while (nextAbs < abs.size() && abs[nextAbs].first < pc) ++nextAbs;
            if (nextAbs >= abs.size() || abs[nextAbs].first != pc)
                return r.Fail("an absolute line entry is missing");
            line = abs[nextAbs].second;
        } else {
            line += delta;
        }
        if (pc == 0 && isVararg) continue;
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    return true;
}

int Writer(lua_State*, const void* p, size_t size, void* ud) {
    static_cast<std::string*>(ud)->append(static_cast<const char*>(p), size);
    return 0;
}

}  // namespace

bool LuaChunkLines::Read(std::string_view byteCode, std::vector<LuaFunctionLines>& out,
                         std::string& error) {
    out.clear();
    Reader r(byteCode);
    if (!Header(r) || !Function(r, out, 0)) {
        error = r.Error();
        out.clear();
        return false;
    }
    return true;
}

bool LuaChunkLines::FromText(std::string_view text, const std::string& chunkName,
                             std::vector<LuaFunctionLines>& out, std::string& error) {
    if (!text.empty() && text[0] == LUA_SIGNATURE[0]) return Read(text, out, error);
    // A bare state of its own: compiling runs nothing of the game.
    lua_State* L = luaL_newstate();
    if (!L) {
        error = "not enough memory";
        return false;
    }
    std::string dump;
    bool ok = luaL_loadbufferx(L, text.data(), text.size(), chunkName.c_str(), "t") == LUA_OK;
    if (ok) {
        lua_dump(L, Writer, &dump, 0);
    } else {
        const char* msg = lua_tostring(L, -1);
        error = msg ? msg : "syntax error";
    }
    lua_close(L);
    return ok && Read(dump, out, error);
}

bool LuaChunkLines::ReadFile(const std::string& path, std::vector<LuaFunctionLines>& out,
                             std::string& error) {
    std::optional<std::string> text;
    try {
        text = engine::ReadRegularFile(path);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    if (!text) {
        error = "no file " + path;
        return false;
    }
    return FromText(*text, "@" + path, out, error);
}

}  // namespace brio::lua
