// Members scripts call that the surface audit found missing or mis-declared:
// one package's download routine and its recording, the pointer listener's
// handlers, buffer lengths as properties, dependency lists filled into a given
// list, and record columns as properties for reflection.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/World.h"
#include "storage/MD5Tool.h"
#include "tests/script/LuaTestState.h"
#include "tests/update/UpdateFixture.h"

namespace brio::test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

class UpdateFromLua : public UpdateFixture {
protected:
    void SetUp() override {
        // The base fixture is set up before the Lua state and taken down after it. TearDown
        // destroys the state first, then resets the world, and leaves the base fixture until last.
        UpdateFixture::SetUp();
        lua = std::make_unique<LuaTestState>();
    }
    void TearDown() override {
        lua.reset();
        engine::World::Reset();
        UpdateFixture::TearDown();
    }
    // Starts the routine for package `name` with `digest`; its outcome lands in `done`.
    void StartPackage(const std::string& name, const std::string& digest) {
        // The values are pasted into Lua source between single quotes, so they must not contain a
        // quote or a backslash. Clearing done makes a second call wait for its own outcome rather
        // than see the previous one. The globals info and routine stay set for the test to use
        // afterwards.
        lua->Ok(
            "info = ResInfo.New()\n"
            "info.resName = '" +
            name +
            ".zip'\n"
            "info.resURL = '" +
            server.Url(PackageUrl(name)) +
            "'\n"
            "info.resMD5 = '" +
            digest +
            "'\n"
            "done = nil\n"
            "routine = VersionManager2.Instance:DownLoadResItemImp(info, 1, 0,\n"
            "    function(ok, err, item) done = { ok = ok, err = err, name = item.resName } end)");
        // Waits until the callback has filled done. A fatal assertion in a helper returns from the
        // helper alone, so the calling test would carry on after a timeout.
        ASSERT_TRUE(RunUntil([&] { return lua->Eval("done ~= nil").AsBool(); }));
    }
    std::unique_ptr<LuaTestState> lua;
};

TEST_F(UpdateFromLua, OnePackageIsFetchedVerifiedAndRecordedFromAScript) {
    Publish({{"a", {{"A/one.txt", "one"}}}});
    // The digest is computed from the published package file, so Publish has to run first.
    const std::string digest = Custom::MD5Tool::GetByFilePath(PackageFile("a"));
    StartPackage("a", digest);
    // On success the error argument is an empty string, not nil.
    EXPECT_TRUE(lua->Eval("done.ok and done.err == '' and done.name == 'a.zip'").AsBool());
    EXPECT_TRUE(lua->Eval("routine.IsFinished").AsBool());
    EXPECT_EQ(Cached("A/one.txt"), "one");

    EXPECT_EQ(RecordedDigest("a"), std::nullopt) << "the routine alone records nothing";
    // Fetching and recording are separate steps: the file is already in the cache, but the digest
    // is recorded by this call. It takes nil as the error text when the first argument is true.
    lua->Ok("VersionManager2.Instance:DownLoadResItemFinish(true, nil, info)");
    EXPECT_EQ(RecordedDigest("a"), digest);

    // A digest that does not match: the failure text, and the failure box on finishing.
    StartPackage("a", "00000000000000000000000000000000");
    EXPECT_TRUE(lua->Eval("not done.ok and done.err == 'T6'").AsBool());
    // The callback's results are passed on unchanged, so the text from the failed check is what
    // the box must show.
    lua->Ok("VersionManager2.Instance:DownLoadResItemFinish(done.ok, done.err, info)");
    EXPECT_THAT(panels->events, Contains("box T6"));

    // A nil record must be refused by both functions with an error naming the function, even when
    // the call reports success.
    EXPECT_THAT(lua->Run("VersionManager2.Instance:DownLoadResItemFinish(true, '', nil)"),
                HasSubstr("DownLoadResItemFinish needs a ResInfo, got nil"));
    EXPECT_THAT(lua->Run("VersionManager2.Instance:DownLoadResItemImp(nil, 1, 0, nil)"),
                HasSubstr("DownLoadResItemImp needs a ResInfo, got nil"));
}

class MembersFromLua : public ::testing::Test {
protected:
    void SetUp() override { lua = std::make_unique<LuaTestState>(); }
    void TearDown() override {
        lua.reset();
        engine::World::Reset();
    }
    std::unique_ptr<LuaTestState> lua;
};

// Scripts raise a listener's events with records of their own; the callbacks run
// as they do for the input layer's events.
TEST_F(MembersFromLua, AListenersHandlersRaiseItsCallbacks) {
    // The expected string follows the calls in order. Click count 1 gives "click Button" and
    // "any", count 2 gives "double 2" and "any", and count 3 gives just "any". Pointer down raises
    // both the down and the press callback, while pointer up gives "release" through the same
    // press callback with pressed false.
    lua->Ok(R"(
        local node = Node.New("Button")
        local l = UIEventListener.Get(node)
        local seen = {}
        local function note(s) seen[#seen + 1] = s end
        l.mOnPointerClick = function(n, e) note("click " .. n.name) end
        l.mOnDoublePointerClick = function(n, e) note("double " .. e.clickCount) end
        l.mOnClick = function() note("any") end
        l.mOnPointerDown = function(n, e) note("down") end
        l.mOnPress = function(n, pressed) note(pressed and "press" or "release") end
        l.mOnSelect = function(n, e) note("select") end
        l.mOnMove = function(n, e) note("move") end
        local e = PointerEventData.New()
        e.clickCount = 1
        l:OnPointerClick(e)
        e.clickCount = 2
        l:OnPointerClick(e)
        e.clickCount = 3
        l:OnPointerClick(e)
        l:OnPointerDown(e)
        l:OnPointerUp(e)
        l:OnSelect(BaseEventData.New())
        l:OnMove(AxisEventData.New())
        l:OnScroll(e) -- no callback set: nothing
        assert(table.concat(seen, ",") ==
               "click Button,any,double 2,any,any,down,press,release,select,move", table.concat(seen, ","))
    )");
    // No callback is set on this listener, so the error comes from the nil record itself and not
    // from a handler that tried to use it.
    EXPECT_THAT(lua->Run("UIEventListener.Get(Node.New('x')):OnPointerClick(nil)"),
                HasSubstr("UIEventListener.OnPointerClick needs an event record, got nil"));
}

TEST_F(MembersFromLua, BufferLengthsArePropertiesAndRecordColumnsAreProperties) {
    // The int takes 4 bytes and the short 2, hence a used length of 6 and a read position of 4
    // after ReadInt. The reader is given UsedLength explicitly and must report that as its length.
    // Values set through reflection are read back by plain member access, which shows that both
    // routes reach the same member: ApkUrl goes through the property call and resName through the
    // field call.
    lua->Ok(R"(
        local w = BufferWriter.New(2)
        w:WriteInt(7)
        w:WriteShort(1)
        assert(w.UsedLength == 6 and w:GetUsedSize() == 6)
        local r = BufferReader.New(w:GetBuffer(), 0, w.UsedLength, "body")
        assert(r.Length == 6 and r.Position == 0)
        assert(r:ReadInt() == 7 and r.Position == 4)

        local R = ReflectionTool
        local v = VersionInfo2.New()
        R.SetInstancePropertyValue(v, "ApkUrl", "https://example.com/app.apk")
        assert(v.ApkUrl == "https://example.com/app.apk")
        assert(R.GetInstancePropertyValue(v, "ProgramVersion") == 0)
        local res = ResInfo.New()
        R.SetInstanceFieldValue(res, "resName", "a.zip")
        assert(res.resName == "a.zip")
        assert(R.GetStaticFieldValue("GlobalManager", "Instance") == nil)
        assert(R.GetStaticFieldValue("LanguageConfig", "update") == 2)
    )");
}

}  // namespace
}  // namespace brio::test
