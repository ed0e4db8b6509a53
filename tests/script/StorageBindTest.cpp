// The storage classes as scripts use them: write results, the envelope key as a
// property, listings with absent filters.
#include <gtest/gtest.h>

#include "engine/Debug.h"
#include "engine/Platform.h"
#include "storage/FileUtil.h"
#include "support/TempDir.h"
#include "tests/script/LuaTestState.h"

namespace brio::test {
namespace {

TEST(StorageBind, WritesReportResultsAndTheKeyIsAProperty) {
    TempDir dir;
    dir.Write("t/a.txt", "a");
    dir.Write("t/b.lua", "b");
    dir.Write("t/sub/c.txt", "c");
    // The data path is set before the cached directories are reset, and both are done before the
    // Lua state is created.
    engine::Platform::Instance().persistentDataPath = dir.Str() + "/data";
    Custom::FileUtil::ResetCachedDirs();
    lua::LuaStateOptions o;
    o.fileRoots = {dir.Str()};
    LuaTestState t(o);
    lua_pushstring(t.state->L(), dir.Str().c_str());
    lua_setglobal(t.state->L(), "dir");
    engine::LogCapture log;
    // The raw string hands escapes such as \0 and \x01 to Lua unchanged. Sixteen hexadecimal
    // digits become 8 key bytes, and the last key check shows that both rejected assignments left
    // the earlier key in force.
    t.Ok(R"(
        local F = Custom.FileUtil
        assert(F.WriteFile(dir .. "/t/new.bin", "\0\1", true) == true)
        assert(F.WriteFile(dir .. "/t", "in the way", true) == false)
        assert(F.WriteFileText(dir .. "/t/sub", "x", true) == false)
        assert(F.WriteText(dir .. "/t/kv.txt", "k=v", true) == true)
        assert(F.WriteText(dir .. "/t/kv.txt", "no equals sign", true) == false)

        assert(#F.EncryptKey == 8)
        F.EncryptKey = "0123456789abcdef"
        assert(F.EncryptKey == "\x01\x23\x45\x67\x89\xab\xcd\xef")
        local ok, err = pcall(function() F.EncryptKey = "not a key" end)
        assert(not ok and tostring(err):find("16 hexadecimal digits"), tostring(err))
        assert(not pcall(F.SetEncryptKey, "0101010101010101"))  -- a weak key
        assert(F.EncryptKey == "\x01\x23\x45\x67\x89\xab\xcd\xef")

        local function count(list) local n = 0 for _ in pairs(list) do n = n + 1 end return n end
        assert(count(F.GetFileList(dir .. "/t", {}, nil, nil)) == 5)
        assert(count(F.GetFileList(dir .. "/t", {}, nil)) == 5)
        assert(count(F.GetFileList(dir .. "/t", {}, ".txt")) == 3)
        assert(count(F.GetFileList(dir .. "/t", {}, ".txt", nil)) == 3)
        assert(count(F.GetFileList(dir .. "/t", {}, nil, ".txt")) == 2)
        assert(count(F.GetFileList(dir .. "/t", {}, {".txt", ".lua"})) == 4)
        assert(count(F.GetFileList(dir .. "/t", {}, {".txt"}, nil)) == 3)
        assert(count(F.GetFileList(dir .. "/t", {}, {}, {".lua"})) == 4)

        local store = LocalData.Instance
        store:SetValue("k", "a,b", false)
        assert(store:HasUnsavedChanges() and store:Save() == true and not store:HasUnsavedChanges())
    )");
}

}  // namespace
}  // namespace brio::test
