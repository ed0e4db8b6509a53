// Frame time of a script host under the debugger, in three modes:
//   mode 0  no debugger
//   mode 1  `--debug` with a client attached, no breakpoint
//   mode 2  the same with one breakpoint in a function the frame never calls
// and two frames:
//   paint 0 the scripts alone, call-heavy on purpose (500 entities, some 3000
//           Lua and 1000 C calls, a routine resumed): the debugger's call hook
//           costs per call, so this is its worst case
//   paint 1 a game's frame: 100 entities, 20 labels of a 100-card window
//           changed by the scripts, the window drawn in software
// After the runs it prints the ratios next to their goals.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "bench/BenchFiles.h"
#include "bench/BenchReport.h"
#include "engine/Debug.h"
#include "engine/Node.h"
#include "engine/Platform.h"
#include "engine/Screen.h"
#include "engine/World.h"
#include "engine/render/FrameBuffer.h"
#include "engine/render/ScreenPainter.h"
#include "engine/render/SoftwareRenderer.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Layout.h"
#include "engine/ui/Renderer.h"
#include "engine/ui/UITypes.h"
#include "script/LuaManager.h"
#include "script/debug/DapFraming.h"
#include "script/debug/LuaDebugger.h"
#include "shell/ShellTypes.h"

namespace {

constexpr const char* kGame = R"(local Game = {}
local entities = {}
local function clamp(v, lo, hi)
    if v < lo then return lo elseif v > hi then return hi end
    return v
end
local function step(e, dt)
    e.vx = e.vx + e.ax * dt
    e.vy = e.vy + e.ay * dt
    e.x = clamp(e.x + e.vx * dt, 0, 1280)
    e.y = clamp(e.y + e.vy * dt, 0, 720)
    if e.x == 0 or e.x == 1280 then e.vx = -e.vx end
    if e.y == 0 or e.y == 720 then e.vy = -e.vy end
end
local function score(e) return math.floor(e.x) + math.floor(e.y) end
function Game.OnClick(e)
    e.clicked = true -- BREAK
    return e
end
local frame = 0
function Game.Frame(dt)
    local total = 0
    for i = 1, #entities do
        local e = entities[i]
        step(e, dt)
        total = total + score(e)
    end
    Game.total = total
    Game.label = string.format("%d entities, %d", #entities, total)
    frame = frame + 1
    if Labels then
        for i = 1, 20 do
            local label = Labels[(frame * 20 + i) % #Labels + 1]
            label.text = string.format("%d: %d", i, total + frame)
        end
    end
end
function Game.Start(count)
    for i = 1, count do entities[i] = { x = i, y = i * 0.5, vx = 1, vy = 2, ax = 0.1, ay = -0.2 } end
    Looper.Frame:Add(Game.Frame)
    Custom.ScriptThread.Start(function()
        while true do
            Game.ticks = (Game.ticks or 0) + 1
            coroutine.yield()
        end
    end)
end
return Game
)";

// Places a child by its top left corner, with y growing downward as in screen coordinates. Anchors
// and pivot at (0, 1) put the origin at the parent's top left, where y grows upward, hence the
// negated y.
engine::Node* Box(engine::Node* parent, const std::string& name, engine::Rect r) {
    engine::Node* n = engine::Node::Create(name, parent);
    engine::LayoutRect lr;
    lr.anchorMin = lr.anchorMax = lr.pivot = {0, 1};
    lr.anchoredPosition = {r.x, -r.y};
    lr.sizeDelta = {r.width, r.height};
    n->SetRect(lr);
    return n;
}

// 100 cards in a 10 x 10 grid, each a panel and a label; the labels.
std::vector<engine::ui::Text*> BuildWindow() {
    // The same size as the frame buffer in BM_Frame, so the whole window falls inside the painted
    // area.
    engine::Screen::Instance().SetResolution(1280, 720);
    engine::Node* canvas = engine::Node::Create("Canvas");
    canvas->SetHasRect(true);
    canvas->AddComponent<engine::ui::Canvas>();
    std::vector<engine::ui::Text*> labels;
    for (int i = 0; i < 100; ++i) {
        // Card 11 lies in column 1 and row 1, at x = 136 and y = 79. The last card ends at 1264 by
        // 713, still within the 1280 by 720 screen.
        const float x = 10 + float(i % 10) * 126, y = 8 + float(i / 10) * 71;
        engine::Node* card = Box(canvas, "Card", {x, y, 120, 66});
        card->AddComponent<engine::ui::Image>()->color = {0.8f, 0.85f, 0.9f, 1};
        auto* label = Box(card, "Label", {6, 6, 108, 54})->AddComponent<engine::ui::Text>();
        label->font = "DejaVu Sans";
        label->text = "Card " + std::to_string(i);
        label->fontSize = 13;
        label->color = {0.1f, 0.1f, 0.2f, 1};
        labels.push_back(label);
    }
    engine::ui::Layout::Update();
    return labels;
}

// One directory serves every run of the benchmark; each run writes its scripts over those of the
// run before.
bench::ScratchDir& Dir() {
    static bench::ScratchDir dir("debugger");
    return dir;
}

// The client side of the socket, as small as a benchmark needs.
class Client {
public:
    // Connects over the loopback interface only. A refused connection throws, so a constructed
    // client has a connected socket.
    explicit Client(int port) {
        m_Fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_Fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0)
            throw std::runtime_error("no debugger on the port");
    }
    ~Client() { ::close(m_Fd); }
    // Sends one request and blocks until its response arrives. The debugger lives in this same
    // thread, so the waiting loop must also drive it through Poll; without that, nothing would
    // read the request. Throws when the send is short, the connection closes or ten seconds pass.
    void Request(brio::lua::LuaDebugger& d, const std::string& command, nlohmann::json args) {
        const std::string bytes = brio::lua::DapFraming::Frame(nlohmann::json{
            {"seq", ++m_Seq},
            {"type", "request"},
            {"command", command},
            {"arguments", args}}.dump());
        if (::send(m_Fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("send");
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            d.Poll();
            pollfd p{m_Fd, POLLIN, 0};
            // Waits at most 5 ms, so that the debugger soon gets another turn when it has nothing
            // to send yet.
            if (::poll(&p, 1, 5) == 1) {
                char buf[65536];
                const ssize_t n = ::recv(m_Fd, buf, sizeof(buf), 0);
                // Zero means the peer closed the socket and a negative value is an error. Both
                // leave the outer loop and end in the exception below.
                if (n <= 0) break;
                // A read can end in the middle of a message or hold several. The framing object is
                // a member so that it can carry an unfinished one over to the next read, and only
                // whole bodies are appended.
                m_Framing.Feed(std::string_view(buf, static_cast<size_t>(n)), m_Bodies);
            }
            for (const auto& b : m_Bodies) {
                auto j = nlohmann::json::parse(b);
                // Matching request_seq ties the response to this request. Events and other
                // messages are dropped, and the response's success is not examined.
                if (j["type"] == "response" && j["request_seq"] == m_Seq) {
                    m_Bodies.clear();
                    return;
                }
            }
            m_Bodies.clear();
        }
        throw std::runtime_error("no response to " + command);
    }

private:
    int m_Fd = -1;
    int m_Seq = 0;
    brio::lua::DapFraming m_Framing;
    std::vector<std::string> m_Bodies;
};

// One run builds a fresh world and script host, with the debugger attached first in modes 1 and 2.
// The setup, the breakpoint and the first frames all come before the timed loop.
void BM_Frame(benchmark::State& st) {
    const int mode = static_cast<int>(st.range(0));
    const bool paint = st.range(1) == 1;
    engine::Debug::SetConsoleEnabled(false);
    const auto game = Dir().path / "pkg/Lua/Game.lua";
    bench::WriteFile(game, kGame);
    bench::WriteFile(Dir().path / "pkg/Lua/Framework/Main.lua",
                     "Game = require('Game')\nfunction Main() Game.Start(" +
                         std::string(paint ? "100" : "500") + ") end\n");
    auto& p = engine::Platform::Instance();
    p.streamingAssetsPath = (Dir().path / "pkg").string();
    p.persistentDataPath = (Dir().path / "data").string();
    Custom::RegisterShellTypes();

    // Declared before the client, so the client's socket is closed before the debugger is
    // destroyed.
    std::unique_ptr<brio::lua::LuaDebugger> debugger;
    std::unique_ptr<Client> client;
    if (mode > 0) {
        brio::lua::DebugOptions o;
        // The debugger is not to hold up the scripts for a client; the requests below attach one
        // before the script host exists.
        o.wait = false;
        debugger = std::make_unique<brio::lua::LuaDebugger>(o);
        std::string error;
        if (!debugger->Start(error)) return st.SkipWithError(error.c_str());
        client = std::make_unique<Client>(debugger->Port());
        client->Request(*debugger, "initialize", nlohmann::json::object());
        client->Request(*debugger, "attach", nlohmann::json::object());
        client->Request(*debugger, "configurationDone", nlohmann::json::object());
    }
    // Clears whatever an earlier run left, so that its nodes and handlers do not add to this one's
    // frames.
    engine::World::Reset();
    engine::ui::RegisterUITypes();
    engine::World::Instance().GetActiveScene();
    std::vector<engine::ui::Text*> labels;
    if (paint) labels = BuildWindow();
    engine::ui::Graphics::Show(std::make_shared<engine::SoftwareRenderer>());
    engine::FrameBuffer target(1280, 720);
    engine::Node* node = engine::Node::Create("Host");
    Custom::LuaManager* host = Custom::LuaManager::AddTo(*node, nullptr);
    if (paint) {
        lua_State* L = host->State()->L();
        lua_createtable(L, static_cast<int>(labels.size()), 0);
        for (size_t i = 0; i < labels.size(); ++i) {
            // Lua sequences start at 1, so labels[0] becomes Labels[1]. lua_rawseti pops the
            // pushed object and leaves the table on top for the next round.
            host->State()->Binding().PushObject(L, labels[i]);
            lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
        }
        lua_setglobal(L, "Labels");
    }
    if (mode == 2) {
        // Finds the marker by counting newlines, so the breakpoint follows the script text when it
        // is edited.
        int line = 1;
        for (size_t i = 0, l = 1; kGame[i]; ++i) {
            if (kGame[i] == '\n') ++l;
            if (std::string_view(kGame + i).starts_with("-- BREAK")) line = static_cast<int>(l);
        }
        // The path is the one Game.lua was written to. The request returns only after the debugger
        // has answered, so the breakpoint has been handled before the first frame.
        client->Request(*debugger, "setBreakpoints",
                        {{"source", {{"path", game.string()}}}, {"lines", {line}}});
    }
    engine::World& w = engine::World::Instance();
    // Untimed frames, so that work done only at the start, such as the first drawing of the
    // labels, stays out of the measurement.
    w.RunFrames(3, 1.0 / 60);
    if (paint) engine::ScreenPainter::Instance().Paint(target);
    for (auto _ : st) {
        // The fixed time step makes the scripts' work independent of how fast the machine runs.
        w.RunFrame(1.0 / 60);
        if (paint) engine::ScreenPainter::Instance().Paint(target);
    }
    if (paint)
        st.counters["glyphs"] =
            double(engine::ScreenPainter::Instance().Renderer().LastFrame().glyphs);
    // Takes the script host down while the debugger still exists; the debugger is finished only
    // afterwards.
    engine::World::Reset();
    if (debugger) debugger->Finish(0);
}
// Gives six runs, named after the arguments, such as BM_Frame/mode:1/paint:0. The summary in main
// builds the same names, so a renamed argument would make its lines vanish without an error.
BENCHMARK(BM_Frame)
    ->ArgNames({"mode", "paint"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Prints nothing when a filter left out either run. Frame times of 1236 and 1200 give 1.030x,
    // which meets the 1.05 goal.
    auto ratio = [&](const char* what, const std::string& a, const std::string& base, double goal) {
        if (!reporter.Has(a) || !reporter.Has(base)) return;
        const double r = reporter.Ns(a) / reporter.Ns(base);
        std::printf("%-58s %5.3fx (goal <= %.2fx) %s\n", what, r, goal,
                    r <= goal ? "ok" : "MISSED");
    };
    std::printf("\n");
    for (const char* paint : {"0", "1"}) {
        // Each frame kind has its own baseline, the run without a debugger, since a painted frame
        // and a script-only frame are not comparable.
        const std::string base = std::string("BM_Frame/mode:0/paint:") + paint;
        std::printf("%s\n", *paint == '0' ? "the scripts alone (worst case):" : "a game's frame:");
        ratio("  --debug attached, no breakpoint / no debugger",
              std::string("BM_Frame/mode:1/paint:") + paint, base, 1.05);
        ratio("  one breakpoint off the frame's path / no debugger",
              std::string("BM_Frame/mode:2/paint:") + paint, base, 1.2);
    }
    benchmark::Shutdown();
    return 0;
}
