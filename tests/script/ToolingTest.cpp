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

    auto load = [](const std::string& code) {
        LuaTestState t;
        lua_State* L = t.state->L();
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
