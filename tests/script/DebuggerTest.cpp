// The debugger's parts below the protocol client's view: the wire framing,
// the lines a chunk's byte code says hold code, and what its hooks cost and
// leave standing (no hook without breakpoints, line events only where a
// breakpoint is, interrupts and the time limit never lost to them).
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "engine/Debug.h"
#include "script/debug/DapFraming.h"
#include "script/debug/DapServer.h"
#include "script/debug/LuaChunkLines.h"
#include "script/debug/LuaDebugger.h"
#include "support/TempDir.h"
#include "tests/script/LuaTestState.h"

namespace brio::test {
namespace {

using lua::DapFraming;
using lua::LuaChunkLines;
using lua::LuaFunctionLines;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(DapFraming, CutsMessagesAsBytesArriveAndRefusesBrokenHeaders) {
    const std::string one = DapFraming::Frame(R"({"seq":1})");
    const std::string two = DapFraming::Frame(R"({"seq":2,"s":"ü"})");
    struct Case {
        std::vector<std::string> chunks;
        std::vector<std::string> bodies;
        std::string error;  // empty: none
    } cases[] = {
        {{one + two}, {R"({"seq":1})", R"({"seq":2,"s":"ü"})"}, ""},
        {{one.substr(0, 5), one.substr(5, 14), one.substr(19)}, {R"({"seq":1})"}, ""},
        {{"content-length:  2\r\nContent-Type: x\r\n\r\n{}"}, {"{}"}, ""},
        {{"Content-Length: 2\n\n{}"}, {"{}"}, ""},
        {{"Content-Length: 0\r\n\r\n"}, {""}, ""},
        {{"Content-Type: x\r\n\r\n{}"}, {}, "without Content-Length"},
        {{"Content-Length: -3\r\n\r\n"}, {}, "bad Content-Length"},
        {{"Content-Length: 99999999999\r\n\r\n"}, {}, "bad Content-Length"},
        {{"Content-Length: 20000000\r\n\r\n"}, {}, "a message of 20000000 bytes"},
        {{"no colon here\r\n\r\n"}, {}, "without a colon"},
        {{std::string(9000, 'x')}, {}, "longer than 8192"},
    };
    for (const auto& c : cases) {
        DapFraming f;
        std::vector<std::string> bodies;
        bool ok = true;
        for (const auto& chunk : c.chunks) ok = f.Feed(chunk, bodies) && ok;
        EXPECT_EQ(bodies, c.bodies) << c.chunks[0];
        EXPECT_EQ(ok, c.error.empty()) << c.chunks[0];
        if (!c.error.empty()) {
            EXPECT_THAT(f.Error(), HasSubstr(c.error));
            EXPECT_FALSE(f.Feed(one, bodies)) << "a broken stream stays broken";
        }
    }
    std::string error;
    EXPECT_TRUE(DapFraming::Parse(R"({"a":[1]})", error));
    for (const std::string& bad :
         {std::string("[1]"), std::string("{"), std::string(100, '[') + std::string(100, ']')}) {
        EXPECT_FALSE(DapFraming::Parse(bad, error)) << bad;
        EXPECT_FALSE(error.empty());
    }
}

std::string Dump(const std::string& source, bool strip) {
    lua_State* L = luaL_newstate();
    EXPECT_EQ(luaL_loadbufferx(L, source.data(), source.size(), "@t.lua", "t"), LUA_OK);
    std::string out;
    lua_dump(
        L,
        [](lua_State*, const void* p, size_t n, void* ud) {
            static_cast<std::string*>(ud)->append(static_cast<const char*>(p), n);
            return 0;
        },
        &out, strip);
    lua_close(L);
    return out;
}

constexpr const char* kChunk =
    "local t = {\n"           // 1
    "  a = 1,\n"              // 2
    "}\n"                     // 3
    "-- a comment\n"          // 4
    "local function f(x)\n"   // 5
    "  local function g()\n"  // 6
    "    return x\n"          // 7
    "  end\n"                 // 8
    "\n"                      // 9
    "  return g\n"            // 10
    "end\n"                   // 11
    "print(f(t))\n";          // 12

TEST(LuaChunkLines, EveryFunctionWithTheLinesThatHoldCode) {
    std::vector<LuaFunctionLines> fns;
    std::string error;
    ASSERT_TRUE(LuaChunkLines::Read(Dump(kChunk, false), fns, error)) << error;
    ASSERT_EQ(fns.size(), 3u);
    // The main chunk, then f, then g nested in it, as lua_getinfo names them.
    EXPECT_EQ(fns[0].firstLine, 0);
    EXPECT_THAT(fns[0].lines, ElementsAre(1, 2, 11, 12));  // as Lua's activelines has them
    EXPECT_EQ(fns[1].firstLine, 5);
    EXPECT_EQ(fns[1].lastLine, 11);
    EXPECT_THAT(fns[1].lines, ElementsAre(8, 10, 11));
    EXPECT_EQ(fns[2].firstLine, 6);
    EXPECT_THAT(fns[2].lines, ElementsAre(7, 8));

    // Text and byte code of the same file say the same.
    std::vector<LuaFunctionLines> fromText;
    ASSERT_TRUE(LuaChunkLines::FromText(kChunk, "@t.lua", fromText, error)) << error;
    EXPECT_EQ(fromText.size(), fns.size());
    EXPECT_FALSE(LuaChunkLines::FromText("local x = = 1", "@bad.lua", fromText, error));
    EXPECT_THAT(error, HasSubstr("bad.lua:1:"));

    // Stripped byte code has no lines to give; every cut or flipped byte fails cleanly.
    EXPECT_FALSE(LuaChunkLines::Read(Dump(kChunk, true), fns, error));
    EXPECT_THAT(error, HasSubstr("without line information"));
    const std::string full = Dump(kChunk, false);
    for (size_t n = 0; n < full.size(); ++n)
        EXPECT_FALSE(LuaChunkLines::Read(full.substr(0, n), fns, error)) << n;
    for (size_t i = 0; i < full.size(); ++i) {
        std::string flipped = full;
        flipped[i] = static_cast<char>(flipped[i] ^ 0x5a);
        LuaChunkLines::Read(flipped, fns, error);
    }
}

// ---- the hooks, with a client on the socket ----

class Client {
public:
    explicit Client(int port) {
        m_Fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(m_Fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    }
    ~Client() { ::close(m_Fd); }
    void Send(const std::string& command, const nlohmann::json& args) {
        SendRaw(nlohmann::json{
            {"seq", ++m_Seq}, {"type", "request"}, {"command", command}, {"arguments", args}}
                    .dump());
    }
    void SendRaw(const std::string& body) {
        const std::string bytes = DapFraming::Frame(body);
        ASSERT_EQ(::send(m_Fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    }
    void SendBytes(const std::string& bytes) {
        ASSERT_EQ(::send(m_Fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    }
    // What arrives until the server closes the connection ("" when it stays open 2 s).
    std::string UntilClosed() {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{m_Fd, POLLIN, 0};
            if (::poll(&p, 1, 50) != 1) continue;
            char buf[4096];
            const ssize_t n = ::recv(m_Fd, buf, sizeof(buf), 0);
            if (n <= 0) return got;
            got.append(buf, static_cast<size_t>(n));
        }
        return "";
    }
    // The response to the last request, polling the debugger on this thread meanwhile.
    nlohmann::json Response(lua::LuaDebugger& d) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            d.Poll();
            pollfd p{m_Fd, POLLIN, 0};
            if (::poll(&p, 1, 10) == 1) {
                char buf[65536];
                const ssize_t n = ::recv(m_Fd, buf, sizeof(buf), 0);
                if (n <= 0) break;
                m_Framing.Feed(std::string_view(buf, static_cast<size_t>(n)), m_Bodies);
            }
            while (!m_Bodies.empty()) {
                auto j = nlohmann::json::parse(m_Bodies.front());
                m_Bodies.erase(m_Bodies.begin());
                if (j["type"] == "response" && j["request_seq"] == m_Seq) return j;
            }
        }
        ADD_FAILURE() << "no response";
        return {};
    }

private:
    int m_Fd = -1;
    int m_Seq = 0;
    DapFraming m_Framing;
    std::vector<std::string> m_Bodies;
};

// A client that sends requests and reads none of the answers: once 32 MB wait
// for it, the next answer drops it rather than queueing on without end.
TEST(DapServer, AClientThatReadsNothingIsDroppedOnceItsAnswersPileUp) {
    lua::DapServer server;
    std::string error;
    ASSERT_TRUE(server.Start("127.0.0.1", 0, nullptr, error)) << error;
    Client client(server.Port());
    auto note = server.Next(std::chrono::seconds(5));
    ASSERT_TRUE(note && (*note)["connected"] == true);
    const nlohmann::json answer = {{"type", "response"}, {"body", std::string(1 << 20, 'x')}};
    for (size_t i = 0; i < lua::DapServer::kMaxOutput / (1 << 20) + 8 && server.Connected(); ++i)
        server.Send(answer);
    note = server.Next(std::chrono::seconds(5));
    ASSERT_TRUE(note) << "the client stays connected with its answers queued";
    EXPECT_EQ((*note)["connected"], false);
    EXPECT_THAT(note->value("error", ""), HasSubstr("has read none of the last 32 MB"));
    server.Stop();
}

// The hook mask of the thread that calls it.
int HookMask(lua_State* L) {
    lua_pushinteger(L, lua_gethookmask(L));
    return 1;
}

class DebuggerHooks : public ::testing::Test {
protected:
    void SetUp() override {
        lua::DebugOptions o;
        o.port = 0;
        o.wait = false;
        debugger = std::make_unique<lua::LuaDebugger>(o);
        std::string error;
        ASSERT_TRUE(debugger->Start(error)) << error;
        client = std::make_unique<Client>(debugger->Port());
        client->Send("initialize", nlohmann::json::object());
        EXPECT_TRUE(client->Response(*debugger)["success"]);
        script = dir.Write("game.lua",
                           "function Probe() return HookMask() end\n"         // 1
                           "function Spin() while true do Probe() end end\n"  // 2
                           "function Elsewhere()\n"                           // 3
                           "  return 1\n"                                     // 4
                           "end\n"                                            // 5
                           "function Caller()\n"                              // 6
                           "  local m = Probe()\n"                            // 7
                           "  if m < 0 then\n"                                // 8
                           "    return -1\n"                                  // 9
                           "  end\n"                                          // 10
                           "  return m\n"                                     // 11
                           "end\n");                                          // 12
    }
    void Open(lua::LuaStateOptions options = {}) {
        lua = std::make_unique<LuaTestState>(std::move(options));
        lua_register(lua->state->L(), "HookMask", HookMask);
        lua::LuaDebugger::AttachTo(*lua->state);
        EXPECT_EQ(lua->Run(dir.Read("game.lua"), "@" + script), "");
    }
    void Break(int line) {
        client->Send("setBreakpoints", {{"source", {{"path", script}}}, {"lines", {line}}});
        auto r = client->Response(*debugger);
        EXPECT_TRUE(r["body"]["breakpoints"][0]["verified"]) << r.dump();
    }
    int MaskIn(const char* function) {
        return static_cast<int>(lua->Eval(std::string(function) + "()").AsInt());
    }
    void TearDown() override {
        lua.reset();
        client.reset();
        if (debugger) debugger->Finish(0);
    }

    TempDir dir;
    std::string script;
    std::unique_ptr<lua::LuaDebugger> debugger;
    std::unique_ptr<Client> client;
    std::unique_ptr<LuaTestState> lua;
};

TEST_F(DebuggerHooks, NoHookWithoutBreakpointsAndLineEventsOnlyWhereOneIs) {
    Open();
    EXPECT_EQ(MaskIn("Probe"), 0) << "attached, nothing asked for: no hook";
    Break(4);  // in Elsewhere, which the calls below never reach
    EXPECT_EQ(MaskIn("Probe"), LUA_MASKCALL) << "a call hook, no line events";
    EXPECT_EQ(MaskIn("Caller"), LUA_MASKCALL);
    Break(9);  // in Caller, not reached: line events there, return events in what it calls
    EXPECT_EQ(MaskIn("Caller"), LUA_MASKCALL | LUA_MASKRET);
    EXPECT_EQ(MaskIn("Probe"), LUA_MASKCALL);
    client->Send("setBreakpoints",
                 {{"source", {{"path", script}}}, {"lines", nlohmann::json::array()}});
    client->Response(*debugger);
    EXPECT_EQ(MaskIn("Probe"), 0) << "the last breakpoint gone, the hook goes";
}

TEST_F(DebuggerHooks, InterruptsAndTheTimeLimitStopScriptsThatRunUnderTheHooks) {
    lua::LuaStateOptions limited;
    limited.callTimeLimit = 0.3;
    Open(limited);
    Break(4);  // the call hook runs on every call of the spin
    {
        engine::LogCapture log;
        EXPECT_FALSE(lua->state->PushFunction("Spin") && lua->state->CallLogged(0, 0));
        EXPECT_TRUE(log.Contains("ran longer than 0.3 s", engine::LogLevel::Exception))
            << log.Dump();
    }
    EXPECT_EQ(MaskIn("Probe"), LUA_MASKCALL) << "the hook is back after the stop";
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        lua::LuaState::InterruptAll();
    });
    ASSERT_TRUE(lua->state->PushFunction("Spin"));
    EXPECT_THROW(lua->state->Call(0, 0), lua::LuaAbort);
    stopper.join();
    lua::LuaState::CancelInterrupts();
    EXPECT_EQ(MaskIn("Probe"), LUA_MASKCALL);
}

TEST_F(DebuggerHooks, TheWatchedPcallAndXpcallKeepTheirResultsAndYieldAcross) {
    Open();  // the debugger's own pcall, xpcall and coroutine functions are in place
    lua->Ok(R"(
        local co = coroutine.wrap(function()
            local ok, v = pcall(function() return coroutine.yield(1) + 1 end)
            local xok, err = xpcall(function() error({code = 7}) end, function(e) return e.code end)
            return ok, v, xok, err
        end)
        assert(co() == 1)
        local ok, v, xok, err = co(41)
        assert(ok == true and v == 42 and xok == false and err == 7)
        local e = {}
        local ok2, same = pcall(error, e)
        assert(ok2 == false and same == e, "the error value itself")
        assert(select("#", pcall(function() return 1, nil, 3 end)) == 4)
    )");
}

TEST_F(DebuggerHooks, BadMessagesGetAnswersAndClientsTurnedAwayAreToldWhy) {
    Open();
    // Wrong types anywhere: a failed response (or a logged note), never a crash.
    client->SendRaw(R"({"type":"request","seq":"x","command":7})");
    client->SendRaw(R"({"type":7})");
    client->SendRaw(R"([1, 2])");
    client->Send("setBreakpoints", "not an object");
    auto r = client->Response(*debugger);
    EXPECT_FALSE(r["success"]) << r.dump();
    client->Send("stackTrace", {{"threadId", 1}});
    EXPECT_EQ(client->Response(*debugger)["message"], "the script is running");
    client->Send("threads", nlohmann::json::object());
    EXPECT_EQ(client->Response(*debugger)["body"]["threads"][0]["name"], "main");
    Client second(debugger->Port());
    EXPECT_NE(second.UntilClosed().find("another client is attached"), std::string::npos);
    client->Send("threads", nlohmann::json::object());
    EXPECT_TRUE(client->Response(*debugger)["success"]);
    // A stream it cannot follow ends the connection, with the reason on the console.
    client->SendBytes("Content-Length: -3\r\n\r\n");
    EXPECT_NE(client->UntilClosed().find("the connection is closed: a bad Content-Length"),
              std::string::npos);
    Client third(debugger->Port());
    third.Send("initialize", nlohmann::json::object());
    EXPECT_TRUE(third.Response(*debugger)["success"]);
}

}  // namespace
}  // namespace brio::test
