// The build-side tools: byte code of a script folder, and the API reference.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "script/LuaApiDocs.h"
#include "script/LuaApiWriter.h"
#include "script/LuaByteCode.h"
#include "support/TempDir.h"
#include "tests/script/LuaTestState.h"

namespace brio::test {
namespace {

// Whether `text` holds `part`, showing only the part when it does not.
::testing::AssertionResult Holds(const std::string& text, const std::string& part) {
    if (text.find(part) != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no \"" << part << "\"";
}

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

TEST(LuaApiWriterTest, DocumentsEveryBoundClassWithNamesWordsAndLuaTypes) {
    lua::LuaApiWriter writer;
    EXPECT_THAT(writer.Problems(), ::testing::IsEmpty()) << "brio api --missing lists them";
    std::string md = writer.Markdown();
    for (const char* text : {
             "### Custom.FileUtil",
             "| `Custom.FileUtil.ReadFileText(filePath: string, isAbsolutePath: boolean): string` "
             "| The same, the path below CacheDir unless isAbsolutePath. |",
             // Instance members on an instance, callbacks as Lua function types.
             "`uiEventListener.mOnPointerClick: fun(node: Node, pointerEventData: "
             "PointerEventData)`",
             "`Custom.HTTPTool.GetText(url: string, onLoad: fun(text: string))`",
             "`Custom.FileUtil.GetFileList(dir: string, fileList: string[]\\|List<string>): "
             "List<string>`",
             "**Raises:** the file does not exist or cannot be read.",
             "### LoadSceneMode",
             "| `Single` | 0 |",
             "## Host",
             "`Host.RunFrames(n: integer, "
             "dt?: number): integer`",
             "```lua\nlocal w = BufferWriter.New(64)",
         })
        EXPECT_TRUE(Holds(md, text));
    // Lua types only: no C++ spelling, no registry widths.
    for (const char* cpp :
         {"std::", "engine::", "function<", "int32", "uint8", ": float", "(p1", "LuaManager"})
        EXPECT_FALSE(Holds(md, cpp));

    std::string ls = writer.LuaLS();
    for (const char* text : {
             "---@meta",
             "---@class Custom.FileUtil",
             "---With 2 arguments: The same, the path below CacheDir unless isAbsolutePath.\n"
             "---@param filePath string\n---@return string\n"
             "---@overload fun(filePath: string, isAbsolutePath: boolean): string\n"
             "function Custom.FileUtil.ReadFileText(filePath) end",
             "FileUtil = Custom.FileUtil",
             "---@class ComponentDriver : Component",
             "---@enum LoadSceneMode",
             "function BufferWriter:WriteInt(value) end",
             "---@param dt? number\n---@return integer\nfunction Host.RunFrames(n, dt) end",
         })
        EXPECT_TRUE(Holds(ls, text));
    for (const char* cpp : {"std::", "engine::", "function<", "(p1"}) EXPECT_FALSE(Holds(ls, cpp));
    // The stubs and every example are valid Lua.
    LuaTestState t;
    auto compiles = [&t](const std::string& code, const std::string& name) {
        int r = luaL_loadbufferx(t.state->L(), code.data(), code.size(), ("=" + name).c_str(), "t");
        std::string error = r == LUA_OK ? "" : lua_tostring(t.state->L(), -1);
        lua_pop(t.state->L(), 1);
        return error;
    };
    EXPECT_EQ(compiles(ls, "stubs"), "");
    auto examples = writer.Examples();
    EXPECT_GE(examples.size(), 20u);
    for (auto& [cls, code] : examples) EXPECT_EQ(compiles(code, cls), "") << cls;

    TempDir dir;
    std::string error;
    ASSERT_TRUE(writer.WriteLuaLS(dir.Str() + "/stubs", error)) << error;
    EXPECT_EQ(dir.Read("stubs/brio.lua"), ls);
}

// Descriptions that no longer match the registry are named, one problem each.
TEST(LuaApiWriterTest, AGapOrAStaleDescriptionIsNamed) {
    auto docs = lua::LuaApiDocs::Parse(R"(
Custom.MD5Tool: Digests.
    Get(input): A digest.
    GetSha256(input): Gone.
    GetImp(data, extra): Too many.
    Verify: A field?
NoSuchClass: Gone too.
    Thing: Gone.
Host: The script host's table.
    RunFrames(n: integer): Frames.
    Teleport(): Gone.
)",
                                       "fixture.txt");
    lua::LuaApiWriter writer(docs);
    std::vector<std::string> mine;
    for (auto& p : writer.Problems())
        if (p.rfind("Custom.MD5Tool", 0) == 0 || p.rfind("NoSuchClass", 0) == 0) mine.push_back(p);
    // The Host table is checked against the table itself.
    EXPECT_THAT(writer.Problems(), ::testing::Contains("Host.Boot: no description"));
    EXPECT_THAT(writer.Problems(),
                ::testing::Contains(
                    "Host.Teleport: described, but Host has no such member (fixture.txt:11)"));
    EXPECT_THAT(writer.Problems(), Not(::testing::Contains(HasSubstr("Host.RunFrames"))));
    EXPECT_THAT(mine, ::testing::UnorderedElementsAre(
                          "Custom.MD5Tool.GetByFilePath(1 argument): no description",
                          "Custom.MD5Tool.GetImp(1 argument): no description",
                          "Custom.MD5Tool.Verify: a method, described as a field (fixture.txt:6)",
                          "Custom.MD5Tool.VerifyFile(2 arguments): no description",
                          "Custom.MD5Tool.GetUpperMD5(1 argument): no description",
                          "Custom.MD5Tool.GetUpperMD5WithFormatOne(1 argument): no description",
                          "Custom.MD5Tool.GetSha256: described, but Custom.MD5Tool has no such "
                          "member (fixture.txt:4)",
                          "Custom.MD5Tool.GetImp(2 arguments): described, but no form takes that "
                          "many (fixture.txt:5)",
                          "NoSuchClass: described, but scripts do not reach it (fixture.txt:7)"));
    // What is missing, as lines to fill in.
    std::string missing = writer.MissingEntries();
    EXPECT_TRUE(Holds(missing,
                      "Custom.MD5Tool:  # described\n    GetByFilePath(arg1): \n"
                      "        # static (string) -> string\n"));
    EXPECT_TRUE(Holds(missing, "Host:  # described\n    Boot(): \n"));
    // A class without any description is one problem, not one per member.
    EXPECT_THAT(writer.Problems(), ::testing::Contains("Custom.FileUtil: no description"));
    EXPECT_THAT(writer.Problems(), Not(::testing::Contains(HasSubstr("Custom.FileUtil."))));
}

TEST(LuaApiDocsTest, AMalformedEntryStopsWithItsLine) {
    const std::pair<const char*, const char*> cases[] = {
        {"A: a\n    M(x: y", "fixture.txt:2: unbalanced parentheses"},
        {"A: a\n    M(self): b", "fixture.txt:2: 'self' cannot name a parameter"},
        {"A: a\n    M(end): b", "fixture.txt:2: 'end' cannot name a parameter"},
        {"A: a\n    M(x, x): b", "fixture.txt:2: parameter 'x' twice"},
        {"A: a\n    M(x): b\n    M(y): c",
         "fixture.txt:3: A.M with 1 arguments is described twice"},
        {"A: a\n    M(x):", "fixture.txt:2: A.M needs a description"},
        {"A: a\n    F: b\n    F: c", "fixture.txt:3: A.F is described twice"},
        {"A:\n", "fixture.txt:1: A needs a description"},
        {"A: a\n      odd: b", "fixture.txt:2: unexpected indentation"},
        {"    M(): b", "fixture.txt:1: an indented line before any class"},
        {"A: a\n\tM(): b", "fixture.txt:2: a tab"},
        {"A: a\n    with Nope", "fixture.txt:1: A takes the unknown block Nope"},
        {"A: a\n    M(): b\n        raises:", "fixture.txt:3: raises: says what is raised"},
    };
    for (auto& [text, error] : cases) {
        try {
            lua::LuaApiDocs::Parse(text, "fixture.txt");
            ADD_FAILURE() << "parsed: " << text;
        } catch (const lua::ApiDocsError& e) {
            EXPECT_THAT(e.what(), HasSubstr(error)) << text;
        }
    }
    // A later form without words takes those above it; an example keeps its blank lines.
    auto docs = lua::LuaApiDocs::Parse(
        "A: a\n    example:\n        x = 1\n\n        y = 2\n    M(x): one\n    M(x, y):\n"
        "        raises: never\n",
        "fixture.txt");
    const lua::ApiClass* a = docs.FindClass("A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->example, "x = 1\n\ny = 2\n");
    ASSERT_EQ(a->entries.size(), 2u);
    EXPECT_EQ(a->entries[1].text, "");
    EXPECT_EQ(a->entries[1].raises, "never");
}

}  // namespace
}  // namespace brio::test
