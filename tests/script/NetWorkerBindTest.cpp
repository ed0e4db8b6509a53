// The TCP worker as scripts drive it: framing tools, the disconnect callback,
// an AsyncConnect that fails at once, and a worker dropped to the collector.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/Debug.h"
#include "net/DevGameServer.h"
#include "net/ThreadCommunicationEventServer.h"
#include "tests/script/LuaTestState.h"

namespace brio::test {
namespace {

TEST(NetWorkerBind, ScriptsFrameGamePacketsAndOwnTheirWorkers) {
    net::DevGameServer server(net::PacketByteMaps::FromSettings());
    ASSERT_TRUE(server.Start());
    LuaTestState t;
    lua_pushinteger(t.state->L(), server.Port());
    lua_setglobal(t.state->L(), "port");
    engine::LogCapture log;
    t.Ok(R"(
        local tool = MahjongSocketMsgTool.New()
        assert(tool.MsgHeadLength == 8 and SocketMsgTool.New().MsgHeadLength == 4)
        local w = TCPClientWorker.New(tool)

        -- A header-only packet (main 1, sub 2) and one with a body, fed as if received.
        local head = "\0\0\8\0\1\0\2\0"
        local scrambled = tool:Encrypt(head .. "", 8)
        assert(#scrambled == 8)
        assert(w:Feed(head .. "\0\0\10\0\3\0\4\0hi") == 18)
        assert(w:Recv() == head)
        assert(#w:Recv() == 10 and w:Recv() == nil)
        w:SplitPackets()
        assert(w:Recv() == nil)

        -- The disconnect callback reads back.
        local lost = 0
        local function onLost() lost = lost + 1 end
        w.OnNetworkDisconnected = onLost
        assert(w.OnNetworkDisconnected ~= nil)
        w.OnNetworkDisconnected = nil
        assert(w.OnNetworkDisconnected == nil)

        -- A name that does not resolve: the function runs at once, here.
        local result
        w:AsyncConnect("server.invalid", port, function(ok) result = ok end)
        assert(result == false)

        -- A connected worker left to the collector is closed and freed.
        local c = TCPClientWorker.New(tool)
        assert(c:Connect("127.0.0.1", port))
        c.OnNetworkDisconnected = onLost
        c = nil
        collectgarbage()
        collectgarbage()
    )");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (server.ConnectionCount() != 0 && std::chrono::steady_clock::now() < deadline) {
        net::ThreadCommunicationEventServer::DrainQueue();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(server.ConnectionCount(), 0u);
}

}  // namespace
}  // namespace brio::test
