// The script host's hot paths against the raw Lua C API doing the same work:
//   LuaManager.Call with two arguments        vs  lua_getglobal + lua_pcall
//   obj:Add(a, b) through the binding         vs  a hand-written lua_CFunction method
//   node:SetActive(true)                      vs  a lua_CFunction method doing the same checks
//                                                 (found in a table, and by an __index function)
//   obj:AddMember(a, b) (a registry method)   vs  the same hand-written method
//   obj:AddGeneric(a, b) (overloaded)         vs  the same hand-written method
//   Screen.width (a static property)          vs  a lua_CFunction returning Screen::Width()
//   Vector3.New(i, 2, 3)                      (absolute time; bench/peers/love.sh pairs LÖVE)
//   pushing an engine object already pushed   (absolute time)
//   a ComponentDriver frame forward           vs  lua_rawgeti + lua_pcall
//   a table through EventServer.Fire to a Lua handler  vs  the handler called from Lua
// After the runs it prints each ratio next to its goal.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "bench/BenchFiles.h"
#include "bench/BenchReport.h"
#include "engine/Debug.h"
#include "engine/Node.h"
#include "engine/Platform.h"
#include "engine/Screen.h"
#include "engine/World.h"
#include "script/ComponentDriver.h"
#include "script/LuaBindList.h"
#include "script/LuaFunction.h"
#include "script/LuaManager.h"
#include "script/LuaThunk.h"

namespace {

constexpr int kLoop = 1000;  // calls per iteration in the Lua-loop benchmarks

class Adder {
public:
    double Add(double a, double b) const { return a + b + bias; }
    double AddMember(double a, double b) const { return a + b + bias; }
    double AddGeneric(double a, double b) const { return a + b + bias; }
    double AddGeneric(const std::string& a) const { return static_cast<double>(a.size()); }
    double bias = 0;
    static void Reflect(engine::TypeBuilder<Adder>& t) {
        // AddGeneric has two overloads: the generic dispatcher chooses and converts.
        t.Name("BenchAdder")
            .Constructor<>()
            .Method("AddMember", &Adder::AddMember)
            .Method("AddGeneric",
                    static_cast<double (Adder::*)(double, double) const>(&Adder::AddGeneric))
            .Method("AddGeneric",
                    static_cast<double (Adder::*)(const std::string&) const>(&Adder::AddGeneric));
        brio::lua::BindMethod<&Adder::Add>(t, "Add");
    }
};

int RawAdd(lua_State* L) {
    double a = luaL_checknumber(L, 2);
    double b = luaL_checknumber(L, 3);
    lua_pushnumber(L, a + b);
    return 1;
}

// A hand-written binding of Node.SetActive: a userdata of its own holding the
// node's life, with the checks the binding makes (our userdata, a Node, alive,
// a boolean).
struct RawNode {
    uint32_t magic = 0x52617764;
    const engine::TypeInfo* type = nullptr;
    std::shared_ptr<engine::ObjectLife> life;
};

int RawSetActive(lua_State* L) {
    auto* n = static_cast<RawNode*>(lua_touserdata(L, 1));
    if (!n || lua_rawlen(L, 1) != sizeof(RawNode) || n->magic != 0x52617764 ||
        !n->type->IsA(&engine::TypeRegistry::Get<engine::Node>()))
        return luaL_error(L, "SetActive: a Node expected");
    engine::Object* o = n->life ? n->life->object : nullptr;
    if (!o) return luaL_error(L, "SetActive: the Node object has been destroyed");
    luaL_checktype(L, 2, LUA_TBOOLEAN);
    static_cast<engine::Node*>(o)->SetActive(lua_toboolean(L, 2) != 0);
    return 0;
}

int RawCollect(lua_State* L) {
    static_cast<RawNode*>(lua_touserdata(L, 1))->~RawNode();
    return 0;
}

// The method look-up of a hand-written binding that also has properties: an
// __index function over its methods table (upvalue 1).
int RawIndex(lua_State* L) {
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    return 1;
}

int RawScreenWidth(lua_State* L) {
    lua_pushinteger(L, engine::Screen::Instance().width);
    return 1;
}

// One script host over a scratch package, shared by every benchmark.
struct Host {
    Host() {
        engine::Debug::SetConsoleEnabled(false);
        bench::WriteFile(dir / "Lua/Framework/Main.lua",
                         "function Main() end\nfunction f(a, b) return a + b end\n"
                         "function g() end\n");
        auto& p = engine::Platform::Instance();
        p.streamingAssetsPath = dir.string();
        p.persistentDataPath = (dir / "data").string();
        engine::TypeRegistry::EnsureRegistered<Adder>();
        engine::Node* node = engine::Node::Create("Host");
        manager = Custom::LuaManager::AddTo(*node, nullptr);
        state = manager->State();
        L = state->L();
        // A hand-written userdata class with one C method, the way a manual binding looks.
        lua_newuserdatauv(L, 8, 0);
        lua_newtable(L);
        lua_newtable(L);
        lua_pushcfunction(L, RawAdd);
        lua_setfield(L, -2, "Add");
        lua_setfield(L, -2, "__index");
        lua_setmetatable(L, -2);
        lua_setglobal(L, "raw");
        node = engine::Node::Create("Bench");
        state->Binding().PushObject(node);
        lua_setglobal(L, "node");
        auto* rn = new (lua_newuserdatauv(L, sizeof(RawNode), 0)) RawNode();
        rn->type = &engine::TypeRegistry::Get<engine::Node>();
        rn->life = node->Life();
        lua_newtable(L);
        lua_newtable(L);
        lua_pushcfunction(L, RawSetActive);
        lua_setfield(L, -2, "SetActive");
        lua_setfield(L, -2, "__index");
        lua_pushcfunction(L, RawCollect);
        lua_setfield(L, -2, "__gc");
        lua_setmetatable(L, -2);
        lua_setglobal(L, "rawnode");
        rn = new (lua_newuserdatauv(L, sizeof(RawNode), 0)) RawNode();
        rn->type = &engine::TypeRegistry::Get<engine::Node>();
        rn->life = node->Life();
        lua_newtable(L);
        lua_newtable(L);
        lua_pushcfunction(L, RawSetActive);
        lua_setfield(L, -2, "SetActive");
        lua_pushcclosure(L, RawIndex, 1);
        lua_setfield(L, -2, "__index");
        lua_pushcfunction(L, RawCollect);
        lua_setfield(L, -2, "__gc");
        lua_setmetatable(L, -2);
        lua_setglobal(L, "rawnodeIndexed");
        lua_pushcfunction(L, RawScreenWidth);
        lua_setglobal(L, "screenWidth");
        manager->LoadLuaScriptText("adder = BenchAdder.New()", "bench");
        auto loop = [&](const char* name, const char* body) {
            std::string code = "return function() local o = " + std::string(name) +
                               " local s = 0 for i = 1, " + std::to_string(kLoop) + " do s = s + " +
                               body + " end return s end";
            state->LoadString(code, "=loop");
            state->Call(0, 1);
            return luaL_ref(L, LUA_REGISTRYINDEX);
        };
        manager->LoadLuaScriptText(
            "events = EventServer.New() payload = { 1, 2, x = 'y' } hits = 0 "
            "function handler(t) hits = hits + #t end events:Register('e', handler)",
            "bench");
        handlerLoop = loop("handler", "(o(payload) or 1)");
        fireLoop = loop("events", "(o:Fire('e', payload) or 1)");
        rawLoop = loop("raw", "o:Add(i, 1)");
        thunkLoop = loop("adder", "o:Add(i, 1)");
        memberLoop = loop("adder", "o:AddMember(i, 1)");
        genericLoop = loop("adder", "o:AddGeneric(i, 1)");
        rawSetActiveLoop = loop("rawnode", "(o:SetActive(true) or 1)");
        setActiveLoop = loop("node", "(o:SetActive(true) or 1)");
        rawIndexedLoop = loop("rawnodeIndexed", "(o:SetActive(true) or 1)");
        rawWidthLoop = loop("screenWidth", "o()");
        widthLoop = loop("Screen", "o.width");
        vectorLoop = loop("Vector3", "(o.New(i, 2, 3) and 1)");
        driver = Custom::ComponentDriver::NewInstance();
        lua_getglobal(L, "g");
        driver->m_OnFrame = brio::lua::LuaFunction::Create(L, -1);
        lua_getglobal(L, "g");
        gRef = luaL_ref(L, LUA_REGISTRYINDEX);
        lua_pop(L, 1);
        node2 = engine::Node::Create("Pushed");
        state->Binding().PushObject(node2);
        lua_setglobal(L, "pushed");
    }
    bench::ScratchDir scratch{"script"};
    const std::filesystem::path& dir = scratch.path;
    Custom::LuaManager* manager = nullptr;
    brio::lua::LuaState* state = nullptr;
    lua_State* L = nullptr;
    int rawLoop = 0, thunkLoop = 0, memberLoop = 0, genericLoop = 0, gRef = 0, handlerLoop = 0,
        fireLoop = 0;
    int rawSetActiveLoop = 0, setActiveLoop = 0, rawIndexedLoop = 0, rawWidthLoop = 0,
        widthLoop = 0, vectorLoop = 0;
    Custom::ComponentDriver* driver = nullptr;
    engine::Node* node = nullptr;
    engine::Node* node2 = nullptr;
};

Host& TheHost() {
    static Host h;
    return h;
}

void BM_RawPcall2(benchmark::State& st) {
    lua_State* L = TheHost().L;
    for (auto _ : st) {
        lua_getglobal(L, "f");
        lua_pushinteger(L, 1);
        lua_pushinteger(L, 2);
        if (lua_pcall(L, 2, 0, 0) != LUA_OK) lua_pop(L, 1);
    }
}
BENCHMARK(BM_RawPcall2);

void BM_LuaManagerCall2(benchmark::State& st) {
    Custom::LuaManager* m = TheHost().manager;
    for (auto _ : st) m->Call("f", 1, 2);
}
BENCHMARK(BM_LuaManagerCall2);

void RunLoop(benchmark::State& st, int ref) {
    lua_State* L = TheHost().L;
    for (auto _ : st) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        if (lua_pcall(L, 0, 1, 0) != LUA_OK) {
            st.SkipWithError(lua_tostring(L, -1));
            break;
        }
        lua_pop(L, 1);
    }
    st.SetItemsProcessed(st.iterations() * kLoop);
}

void BM_RawCFunctionMethodLoop(benchmark::State& st) {
    RunLoop(st, TheHost().rawLoop);
}
BENCHMARK(BM_RawCFunctionMethodLoop);
void BM_BindingThunkMethodLoop(benchmark::State& st) {
    RunLoop(st, TheHost().thunkLoop);
}
BENCHMARK(BM_BindingThunkMethodLoop);
void BM_BindingMemberMethodLoop(benchmark::State& st) {
    RunLoop(st, TheHost().memberLoop);
}
BENCHMARK(BM_BindingMemberMethodLoop);
void BM_BindingGenericMethodLoop(benchmark::State& st) {
    RunLoop(st, TheHost().genericLoop);
}
BENCHMARK(BM_BindingGenericMethodLoop);

void BM_RawSetActiveLoop(benchmark::State& st) {
    RunLoop(st, TheHost().rawSetActiveLoop);
}
BENCHMARK(BM_RawSetActiveLoop);
void BM_RawIndexedSetActiveLoop(benchmark::State& st) {
    RunLoop(st, TheHost().rawIndexedLoop);
}
BENCHMARK(BM_RawIndexedSetActiveLoop);
void BM_BindingSetActiveLoop(benchmark::State& st) {
    RunLoop(st, TheHost().setActiveLoop);
}
BENCHMARK(BM_BindingSetActiveLoop);

void BM_RawScreenWidthLoop(benchmark::State& st) {
    RunLoop(st, TheHost().rawWidthLoop);
}
BENCHMARK(BM_RawScreenWidthLoop);
void BM_BindingScreenWidthLoop(benchmark::State& st) {
    RunLoop(st, TheHost().widthLoop);
}
BENCHMARK(BM_BindingScreenWidthLoop);

// Construction and, in the long run, collection: the loop makes garbage as a game does.
void BM_Vector3NewLoop(benchmark::State& st) {
    RunLoop(st, TheHost().vectorLoop);
}
BENCHMARK(BM_Vector3NewLoop);

void BM_LuaHandlerCallLoop(benchmark::State& st) {
    RunLoop(st, TheHost().handlerLoop);
}
BENCHMARK(BM_LuaHandlerCallLoop);
void BM_EventServerFireTableLoop(benchmark::State& st) {
    RunLoop(st, TheHost().fireLoop);
}
BENCHMARK(BM_EventServerFireTableLoop);

void BM_PushCachedObject(benchmark::State& st) {
    Host& h = TheHost();
    for (auto _ : st) {
        h.state->Binding().PushObject(h.node2);
        lua_pop(h.L, 1);
    }
}
BENCHMARK(BM_PushCachedObject);

void BM_RawPcall0(benchmark::State& st) {
    Host& h = TheHost();
    for (auto _ : st) {
        lua_rawgeti(h.L, LUA_REGISTRYINDEX, h.gRef);
        if (lua_pcall(h.L, 0, 0, 0) != LUA_OK) lua_pop(h.L, 1);
    }
}
BENCHMARK(BM_RawPcall0);

void BM_DriverFrameForward(benchmark::State& st) {
    Custom::ComponentDriver* d = TheHost().driver;
    for (auto _ : st) d->Update();
}
BENCHMARK(BM_DriverFrameForward);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TheHost();
    bench::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* what, const char* a, const char* b, double goal) {
        if (!reporter.Has(a) || !reporter.Has(b)) return;
        double r = reporter.Ns(a) / reporter.Ns(b);
        if (goal <= 0) {
            std::printf("%-52s %6.2fx  (no goal: for comparison)\n", what, r);
            return;
        }
        std::printf("%-52s %6.2fx  (goal <= %.1fx) %s\n", what, r, goal,
                    r <= goal ? "ok" : "MISSED");
    };
    std::printf("\n");
    ratio("LuaManager.Call(2 args) / raw lua_pcall", "BM_LuaManagerCall2", "BM_RawPcall2", 1.2);
    ratio("binding method (native thunk) / raw lua_CFunction", "BM_BindingThunkMethodLoop",
          "BM_RawCFunctionMethodLoop", 2.0);
    ratio("node:SetActive(true) / hand-written lua_CFunction", "BM_BindingSetActiveLoop",
          "BM_RawSetActiveLoop", 1.3);
    ratio("  the same, its methods found by an __index function", "BM_BindingSetActiveLoop",
          "BM_RawIndexedSetActiveLoop", 0);
    ratio("registry method (member pointer) / raw lua_CFunction", "BM_BindingMemberMethodLoop",
          "BM_RawCFunctionMethodLoop", 0);
    ratio("binding method (generic path) / raw lua_CFunction", "BM_BindingGenericMethodLoop",
          "BM_RawCFunctionMethodLoop", 2.0);
    ratio("Screen.width / lua_CFunction returning it", "BM_BindingScreenWidthLoop",
          "BM_RawScreenWidthLoop", 1.5);
    ratio("ComponentDriver frame forward / raw lua_pcall", "BM_DriverFrameForward", "BM_RawPcall0",
          2.0);
    if (reporter.Has("BM_EventServerFireTableLoop") && reporter.Has("BM_LuaHandlerCallLoop")) {
        double extra =
            (reporter.Ns("BM_EventServerFireTableLoop") - reporter.Ns("BM_LuaHandlerCallLoop")) /
            kLoop;
        std::printf("%-52s %6.1f ns (goal < 200 ns) %s\n",
                    "EventServer.Fire of a table, beyond the handler call", extra,
                    extra < 200 ? "ok" : "MISSED");
    }
    if (reporter.Has("BM_Vector3NewLoop")) {
        const double each = reporter.Ns("BM_Vector3NewLoop") / kLoop;
        std::printf("%-52s %6.1f ns (goal <= 150 ns) %s\n",
                    "Vector3.New(i, 2, 3), collection included", each,
                    each <= 150 ? "ok" : "MISSED");
    }
    if (reporter.Has("BM_PushCachedObject"))
        std::printf("%-52s %6.1f ns (goal < 100 ns) %s\n",
                    "push of an already-pushed engine object", reporter.Ns("BM_PushCachedObject"),
                    reporter.Ns("BM_PushCachedObject") < 100 ? "ok" : "MISSED");
    benchmark::Shutdown();
    return 0;
}
