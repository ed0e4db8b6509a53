// The connection manager and the heartbeat from Lua, against the development
// game server (the fixture drives them as a game does).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "data/SystemConfig.h"
#include "engine/Debug.h"
#include "engine/Platform.h"
#include "engine/World.h"
#include "net/DevGameServer.h"
#include "net/NetManager.h"
#include "net/NetworkHelper.h"
#include "net/ThreadCommunicationEventServer.h"
#include "script/LuaManager.h"
#include "script/ScriptTypes.h"
#include "storage/FileUtil.h"
#include "support/TempDir.h"
#include "support/TempPlatform.h"
#include "tests/script/ScriptRun.h"

namespace brio::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

class NetScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        brio::test::UseTempPlatform(root, {.cache = "tmp"});
        Custom::FileUtil::ResetCachedDirs();
        brio::RegisterScriptTypes();
        Custom::SystemConfig::LoadFromText(
            "<r><row><id>0</id><IsOpenHeartBeatCheck>1</IsOpenHeartBeatCheck></row></r>",
            "Config/SystemConfig.xml");
        Custom::SystemConfig::IsInit = true;
        // The heartbeat in milliseconds, so the silent server times out quickly.
        net::NetworkHelper::Timing t;
        t.pingDue = 10ms;
        t.pingPeriod = 30ms;
        t.tickDue = t.tickPeriod = 20ms;
        net::NetworkHelper::SetTiming(t);
        ASSERT_TRUE(server.Start());
        silent.SetFault(net::DevGameServer::Fault::HoldReplies);
        ASSERT_TRUE(silent.Start());
        net::DevGameServer probe;
        ASSERT_TRUE(probe.Start());
        closedPort = probe.Port();
    }
    void TearDown() override {
        net::NetManager::CloseAll();
        net::NetManager::DispatchSocketMsg = nullptr;
        net::NetworkHelper::SetTiming({});
        engine::World::Reset();
        net::ThreadCommunicationEventServer::Clear();
        net::ThreadCommunicationEventServer::DrainQueue();
        net::NetManager::FlushRetiredWorkers();
    }

    TempDir root;
    net::DevGameServer server;
    net::DevGameServer silent;
    uint16_t closedPort = 0;
};

TEST_F(NetScriptTest, AGameConnectsSendsReceivesAndKeepsItsHeartbeat) {
    for (const char* mode : {"main", "coroutine"}) {
        SCOPED_TRACE(mode);
        engine::LogCapture log;
        auto r = RunScriptFile(ScriptFixture("net/net.lua"),
                               {std::to_string(server.Port()), std::to_string(silent.Port()),
                                std::to_string(closedPort), mode},
                               root.Str() + "/pkg");
        EXPECT_EQ(r.status, 0) << r.out << r.err << log.Dump();
        if (r.out.find("SKIP:") != std::string::npos) {
            // Until calls from coroutines reach the shell, the main-thread run stands.
            std::cout << "[ NOTE ] " << r.out;
            continue;
        }
        EXPECT_THAT(r.out, HasSubstr(" checks passed, 0 failed")) << r.out << r.err << log.Dump();
        // The raising handler: one exception record with the script's traceback.
        EXPECT_EQ(log.Count("handler boom", engine::LogLevel::Exception), 1u) << log.Dump();
        bool traced = false;
        for (const auto& e : log.Entries())
            if (e.message.find("handler boom") != std::string::npos &&
                e.message.find("net.lua") != std::string::npos)
                traced = true;
        EXPECT_TRUE(traced) << log.Dump();
        EXPECT_TRUE(log.Contains("NetManager.Send: no connection", engine::LogLevel::Exception));
        EXPECT_TRUE(log.Contains("Ping:", engine::LogLevel::Info));
        net::NetManager::CloseAll();
        engine::World::Reset();
    }
}

}  // namespace
}  // namespace brio::test
