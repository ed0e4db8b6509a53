// The build-side tools: byte code of a script folder, and the API reference.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "script/LuaApiWriter.h"
#include "script/LuaByteCode.h"
#include "support/TempDir.h"
#include "tests/script/LuaTestState.h"

namespace brio::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(LuaByteCodeTest, PacksAFolderInBothVariantsKeepingLinesUnlessStripped) {
    TempDir src, out, stripped;
    src.Write("Framework/Main.lua", "local function f()\n  error('deep')\nend\nreturn f");
    src.Write("Game/Ok.lua", "return 1");
    src.Write("Game/readme.txt", "not a script");
    auto result = lua::LuaByteCode::PackFolder(src.Str(), out.Str(), false);
    EXPECT_EQ(result.compiled, 2);
    EXPECT_TRUE(result.errors.empty());
    for (const char* f :
         {"Framework/Main.bytes", "Framework/Main.64.bytes", "Game/Ok.bytes", "Game/Ok.64.bytes"})
        EXPECT_TRUE(std::filesystem::exists(out.Path() / f)) << f;
    EXPECT_FALSE(std::filesystem::exists(out.Path() / "Game/readme.bytes"));

    auto load = [](const std::string& file) {
        LuaTestState t;
        lua_State* L = t.state->L();
        std::string why;
        const std::string code(lua::LuaByteCode::Open(file, why).value_or(""));
        EXPECT_EQ(why, "");
        EXPECT_EQ(luaL_loadbufferx(L, code.data(), code.size(), "=x", "b"), LUA_OK);
        t.state->Call(0, 1);
        try {
            t.state->Call(0, 0);
        } catch (const lua::LuaError& e) {
            return e.Message();
        }
        return std::string("no error");
    };
    std::string code = out.Read("Framework/Main.bytes");
    EXPECT_TRUE(lua::LuaByteCode::IsByteCode(code));
    EXPECT_EQ(load(code), "Framework/Main.lua:2: deep");

    lua::LuaByteCode::PackFolder(src.Str(), stripped.Str(), true);
    std::string small = stripped.Read("Framework/Main.bytes");
    EXPECT_LT(small.size(), code.size());
    EXPECT_EQ(load(small), "deep");  // no file or line left

    src.Write("Game/Broken.lua", "x = = 2");
    auto bad = lua::LuaByteCode::PackFolder(src.Str(), out.Str(), false);
    ASSERT_EQ(bad.errors.size(), 1u);
    EXPECT_THAT(bad.errors[0], HasSubstr("Game/Broken.lua:1:"));
}

// A byte-code file opens only as written: any change to its chunk, its length
// or its digest, and a chunk without the header, is refused saying why.
TEST(LuaByteCodeTest, OpenChecksTheHeaderLengthAndDigest) {
    const std::string file = lua::LuaByteCode::Compile("return 1", "@a.lua", false);
    const size_t header = lua::LuaByteCode::kHeaderSize;
    const std::string chunk = file.substr(header);
    ASSERT_EQ(chunk.substr(0, 4), LUA_SIGNATURE);
    auto with = [&](size_t at, char c) {
        std::string f = file;
        f[at] = c;
        return f;
    };
    const size_t n = chunk.size();
    struct Case {
        const char* label;
        std::string bytes;
        std::string why;  // "" opens
    } cases[] = {
        {"as written", file, ""},
        {"a byte of the chunk", with(file.size() - 3, static_cast<char>(file[file.size() - 3] ^ 1)),
         "damaged byte code (its SHA-256 digest does not match)"},
        {"a byte of the digest", with(20, static_cast<char>(file[20] ^ 0x80)),
         "damaged byte code (its SHA-256 digest does not match)"},
        {"truncated", file.substr(0, file.size() - 1),
         "damaged byte code (truncated: " + std::to_string(n - 1) + " of " + std::to_string(n) +
             " bytes)"},
        {"truncated in the header", file.substr(0, 20),
         "damaged byte code (truncated in its header)"},
        {"bytes after the chunk", file + "xy", "damaged byte code (2 bytes past its end)"},
        {"a longer length", with(8, static_cast<char>(file[8] + 1)),
         "damaged byte code (truncated: " + std::to_string(n) + " of " + std::to_string(n + 1) +
             " bytes)"},
        {"no header", chunk, "byte code without its digest header (compile it with brio pack lua)"},
        {"another format", with(7, '\x02'), "byte code of an unknown format version 2"},
        {"another header", "\x1bNotBrio" + file.substr(8),
         "damaged byte code (no byte-code header)"},
        {"empty", "", "damaged byte code (no byte-code header)"},
    };
    for (const auto& c : cases) {
        std::string why;
        auto opened = lua::LuaByteCode::Open(c.bytes, why);
        EXPECT_EQ(why, c.why) << c.label;
        EXPECT_EQ(opened.has_value(), c.why.empty()) << c.label;
        if (opened) EXPECT_EQ(*opened, chunk) << c.label;
    }
    EXPECT_EQ(lua::LuaByteCode::Seal(chunk), file);
}

TEST(LuaApiWriterTest, DocumentsTheBoundClasses) {
    std::string md = lua::LuaApiWriter::Markdown();
    for (const char* text :
         {"### Custom.FileUtil",
          "| `ReadFileText` | `Custom.FileUtil.ReadFileText(string, boolean) -> string` |",
          "### ComponentDriver", "`obj.m_OnFrame: function`", "### LoadSceneMode",
          "| `Single` | 0 |", "`IsNull(x)`", "### ReflectionTool",
          "| `New` | `Vector3.New(float, float, float)` |"})
        EXPECT_THAT(md, HasSubstr(text)) << text;
    EXPECT_THAT(md, Not(HasSubstr("LuaManager")));

    std::string ls = lua::LuaApiWriter::LuaLS();
    for (const char* text :
         {"---@meta", "---@class Custom.FileUtil", "function Custom.FileUtil.ReadFileText(p1) end",
          "FileUtil = Custom.FileUtil", "---@class ComponentDriver : Component",
          "---@field m_OnFrame function", "---@enum LoadSceneMode",
          "function BufferWriter:WriteInt(p1) end"})
        EXPECT_THAT(ls, HasSubstr(text)) << text;
    // The stubs are valid Lua.
    LuaTestState t;
    EXPECT_EQ(luaL_loadbufferx(t.state->L(), ls.data(), ls.size(), "=stubs", "t"), LUA_OK)
        << lua_tostring(t.state->L(), -1);
    lua_pop(t.state->L(), 1);

    TempDir dir;
    std::string error;
    ASSERT_TRUE(lua::LuaApiWriter::WriteLuaLS(dir.Str() + "/stubs", error)) << error;
    EXPECT_EQ(dir.Read("stubs/brio.lua"), ls);
}

}  // namespace
}  // namespace brio::test
