// The networking classes as scripts use them: packet headers held by
// reference, named readers, the event dispatcher's router, the server time's
// field and the non-public members that reflection reaches.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/Debug.h"
#include "engine/World.h"
#include "net/EventDispatcher.h"
#include "net/TimeManager.h"
#include "tests/script/LuaTestState.h"

namespace brio::test {
namespace {

using ::testing::HasSubstr;

class NetBind : public ::testing::Test {
protected:
    void SetUp() override { lua = std::make_unique<LuaTestState>(); }
    void TearDown() override {
        net::EventDispatcher::Cleanup();
        if (lua) EXPECT_EQ(lua_gettop(lua->state->L()), 0);
        lua.reset();
        engine::World::Reset();
    }
    std::unique_ptr<LuaTestState> lua;
};

TEST_F(NetBind, AHeadOwnsItsInfoAndCommand) {
    lua->Ok(R"(
        local h = TCP_Head.New()
        h.TCPInfo.cbDataKind = 7
        h.CommandInfo.sub_id = 3
        assert(h.TCPInfo.cbDataKind == 7 and h.CommandInfo.sub_id == 3)
        assert(h:Pack():byte(1) == 7 and h:Pack():byte(7) == 3)
        local buf = TCP_Buffer.New()
        assert(buf.cbBuffer == nil, "a new buffer has no body")
        buf.Head.CommandInfo.main_id = 9
        assert(buf.Head.CommandInfo.main_id == 9)
        assert(rawequal(buf.Head, buf.Head) and rawequal(buf.Head.TCPInfo, buf.Head.TCPInfo))
        assert(buf.Head ~= buf.Head.TCPInfo, "a member at its owner's address is not its owner")
        -- Assigning copies; a member outlives the reference to its owner.
        local info = TCP_Info.New()
        info.wPacketSize = 20
        h.TCPInfo = info
        info.wPacketSize = 30
        assert(h.TCPInfo.wPacketSize == 20)
        local orphan = TCP_Head.New().CommandInfo
        collectgarbage(); collectgarbage()
        orphan.main_id = 5
        assert(orphan.main_id == 5)
        buf.cbBuffer = "body"
        assert(buf.cbBuffer == "body")
    )");
}

TEST_F(NetBind, ReadersAreNamedAndOddTextIsZeroFilled) {
    engine::LogCapture log;
    lua->Ok(R"(
        local r = BufferReader.New("a\0b", "login")
        assert(r:BuffName() == "login")
        assert(r:ReadUnicodeString(2) == "ab", "the missing byte reads as zero")
        local part = BufferReader.New("xxa\0b\0", 2, 4, "part")
        assert(part:ReadUnicodeString(3) == "ab" and part:BuffName() == "part")
    )");
    EXPECT_EQ(log.Count("BufferReader.ReadBytes：login数据越界", engine::LogLevel::Error), 1u)
        << log.Dump();
    EXPECT_EQ(log.Count("BufferReader.ReadBytes：part数据越界", engine::LogLevel::Error), 1u);
}

TEST_F(NetBind, TheRouterAndTheServerTimeAsScriptsSeeThem) {
    lua->Ok(R"(
        EventDispatcher.AddEventListener("Score", function() end)
        EventDispatcher.AddEventListener("Score", function() end)
        local router = EventDispatcher.TheRouter
        assert(router.Count == 1 and router.Score.HandlerCount == 2)
        local tm = TimeManager.Instance
        tm.HeartBeatOutTime = 0
        assert(tm.HeartBeatOutTime == 0)
        assert(ReflectionTool.GetInstanceFieldValue(tm, "HeartBeatOutTime") == 0, "a field")
        local ok, e = pcall(ReflectionTool.GetInstancePropertyValue, tm, "HeartBeatOutTime")
        assert(not ok and e:find("no instance property"), e)
    )");
    EXPECT_EQ(net::TimeManager::Instance().HeartBeatOutTime.load(), 0);
    net::TimeManager::Instance().HeartBeatOutTime = 7;
}

TEST_F(NetBind, AControllerOfTheScriptsOwnRoutesApartFromTheDispatcher) {
    lua->Ok(R"(
        local c = EventController.New()
        local runs = 0
        local function onScore() runs = runs + 1 end
        c:AddEventListener("Score", onScore)
        c:AddEventListener("Score", onScore)
        c:AddEventListener("Shop", function() end)
        assert(c:ContainsEvent("Score") and not EventDispatcher.ContainsEvent("Score"))
        c:TriggerEvent("Score")
        assert(runs == 2, runs)
        c:RemoveEventListener("Score", onScore)
        c:TriggerEvent("Score")
        assert(runs == 3, runs)
        c:RemoveEventListener("Score", onScore)
        assert(not c:ContainsEvent("Score"), "the last handler gone, the entry goes")
        c:TriggerEvent("Nobody")
        -- A value reaches handlers that take one.
        local got
        c:AddEventListener("Login", function(v) got = v end)
        c:TriggerEvent("Login", "ann")
        assert(got == "ann")
        c:MarkAsPermanent("Login")
        c:Cleanup()
        assert(c:ContainsEvent("Login") and not c:ContainsEvent("Shop"))
        assert(c.TheRouter.Count == 1)
        -- The dispatcher's own controller, reached by reflection, is its router.
        EventDispatcher.AddEventListener("Bag", function() end)
        local d = ReflectionTool.GetStaticFieldValue("EventDispatcher", "m_eventController")
        assert(d:ContainsEvent("Bag") and not d:ContainsEvent("Login"))
    )");
}

TEST_F(NetBind, WriteOfANumberWritesFourBytesOrNamesTheTypedWriters) {
    struct Case {
        const char* value;
        const char* written;  // the bytes Write wrote, in hex; or what its error says
    };
    for (const Case& c : {
             Case{"5", "05000000"},
             Case{"-1", "ffffffff"},
             Case{"-2147483648", "00000080"},
             Case{"true", "01"},
             Case{"'ab'", "6162"},
             Case{"2147483648", "2147483648 is past the 32-bit signed integer"},
             Case{"2.0", "2.0 is a float, which has no one width on the wire"},
             Case{"0.5", "0.5 is a float"},
         }) {
        std::string got = lua->Eval(std::string(R"((function()
            local w = BufferWriter.New(1)
            local ok, e = pcall(w.Write, w, )") +
                                    c.value + R"()
            if not ok then return e end
            return (w:GetBuffer():sub(1, w:GetUsedSize()):gsub(".", function(b)
                return string.format("%02x", b:byte())
            end))
        end)())")
                              .AsString();
        EXPECT_THAT(got, HasSubstr(c.written)) << c.value;
        if (got.find(' ') != std::string::npos)
            EXPECT_THAT(got, HasSubstr("WriteLong, WriteULong")) << "names the typed writers";
    }
}

TEST_F(NetBind, NonPublicMembersAreForReflectionOnly) {
    net::TimeManager::Instance().SetTimeFromServer(1234);
    struct Case {
        const char* reflection;  // an expression through ReflectionTool
        const char* expected;
        const char* plain;  // the same member read directly: not there
    };
    for (const Case& c : {
             Case{"ReflectionTool.GetInstanceFieldValue(TimeManager.Instance, 'm_ServerSecond')",
                  "1234", "TimeManager.Instance.m_ServerSecond"},
             Case{"ReflectionTool.GetStaticFieldValue('TimeManager', 'm_Instance') == "
                  "TimeManager.Instance",
                  "true", "TimeManager.m_Instance"},
             Case{"ReflectionTool.GetStaticFieldValue('ThreadCommunicationEventServer', "
                  "'m_Instance') == nil",
                  "true", "ThreadCommunicationEventServer.m_Instance"},
             Case{"ReflectionTool.GetStaticFieldValue('GlobalEventServer', 'mInstance') == "
                  "GlobalEventServer.Instance",
                  "true", "GlobalEventServer.mInstance"},
             Case{"ReflectionTool.GetStaticFieldValue('EventDispatcher', 'm_eventController') ~= "
                  "nil",
                  "true", "EventDispatcher.m_eventController"},
         }) {
        EXPECT_EQ(lua->Eval(std::string("tostring(") + c.reflection + ")").AsString(), c.expected)
            << c.reflection;
        // Read directly it is not there: nil on a class table, an error on an instance.
        EXPECT_TRUE(lua->Eval(std::string("(function() local ok, v = pcall(function() return ") +
                              c.plain + " end) return not ok or v == nil end)()")
                        .AsBool())
            << c.plain;
    }
    EXPECT_THAT(lua->Run("local x = TimeManager.Instance.m_ServerSecond"),
                HasSubstr("TimeManager has no member 'm_ServerSecond'"));
    lua->Ok("ReflectionTool.SetInstanceFieldValue(TimeManager.Instance, 'm_ServerSecond', 5)");
    EXPECT_EQ(net::TimeManager::Instance().GetSecondFromServer(), 5);
}

}  // namespace
}  // namespace brio::test
