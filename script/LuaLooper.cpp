/*
 * Defines the beats as Lua tables and drives them from the component's update callbacks.
 * InstallBeats runs the embedded chunk, which sets the global Looper and returns one raising
 * function; that function is kept in the registry, and Raise calls it with a beat number and a
 * time. In the chunk, a raise fixes its handler count at the start, and removal only marks a
 * handler dead while a raise is under way. The list is rebuilt once the outermost raise ends, so
 * nested raises keep valid positions.
 */
#include "script/LuaLooper.h"

#include "engine/TypeRegistry.h"
#include "engine/World.h"

namespace brio::lua {

namespace {

// The beats, in Lua: cheap to raise, and scripts can look inside them.
const char* kBeats = R"lua(
local logError, traceback = ...
local function NewBeat(name)
    local beat = { name = name, handlers = {}, raising = 0, removed = false }
    function beat:Add(fn, obj)
        if type(fn) ~= "function" and not (getmetatable(fn) or {}).__call then
            error("Looper." .. name .. ":Add expects a function, got " .. type(fn), 2)
        end
        self.handlers[#self.handlers + 1] = { fn = fn, obj = obj }
    end
    function beat:Remove(fn, obj)
        for i, h in ipairs(self.handlers) do
            if not h.dead and h.fn == fn and h.obj == obj then
                h.dead = true
                self.removed = true
                break
            end
        end
        if self.raising == 0 then self:Compact() end
    end
    function beat:Compact()
        if not self.removed then return end
        local kept = {}
        for _, h in ipairs(self.handlers) do
            if not h.dead then kept[#kept + 1] = h end
        end
        self.handlers = kept
        self.removed = false
    end
    function beat:Count()
        local n = 0
        for _, h in ipairs(self.handlers) do
            if not h.dead then n = n + 1 end
        end
        return n
    end
    function beat:Clear()
        for _, h in ipairs(self.handlers) do h.dead = true end
        self.removed = true
        if self.raising == 0 then self:Compact() end
    end
    function beat:Raise(dt)
        local list = self.handlers
        local n = #list
        if n == 0 then return end
        self.raising = self.raising + 1
        for i = 1, n do
            local h = list[i]
            if not h.dead then
                local ok, err
                if h.obj ~= nil then
                    ok, err = xpcall(h.fn, traceback, h.obj, dt)
                else
                    ok, err = xpcall(h.fn, traceback, dt)
                end
                if not ok then logError(err) end
            end
        end
        self.raising = self.raising - 1
        if self.raising == 0 then self:Compact() end
    end
    return beat
end
local beats = { NewBeat("Frame"), NewBeat("AfterFrame"), NewBeat("PhysicsStep") }
Looper = { Frame = beats[1], AfterFrame = beats[2], PhysicsStep = beats[3] }
return function(which, dt) beats[which]:Raise(dt) end
)lua";

// The chunk calls this with what xpcall's traceback handler returned. debug.traceback passes error
// values that are neither strings nor nil through unchanged, hence the conversion to text. C++
// exceptions stop here because they must not travel through Lua's own frames.
int LogBeatError(lua_State* L) {
    size_t len = 0;
    const char* msg = luaL_tolstring(L, 1, &len);
    try {
        LuaState::LogError(LuaState::From(L)->MakeStateError(std::string_view(msg, len)));
    } catch (...) {
    }
    return 0;
}

// Only the address matters: it is a registry key that no other code can produce by accident.
const char kRaiseKey = 0;

}  // namespace

void LuaLooper::InstallBeats(LuaState& state) {
    lua_State* L = state.L();
    state.LoadString(kBeats, "=Looper");
    lua_pushcfunction(L, LogBeatError);
    lua_getglobal(L, "debug");
    lua_getfield(L, -1, "traceback");
    lua_remove(L, -2);
    // The chunk receives LogBeatError and debug.traceback as its "..." and leaves the raising
    // function on top, which lua_rawsetp then pops into the registry.
    state.Call(2, 1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kRaiseKey);
}

// The beat number indexes the chunk's table from 1: 1 is Frame, 2 AfterFrame, 3 PhysicsStep. The
// locked pointer keeps the state alive until the handlers are done.
void LuaLooper::Raise(int beat, double dt) {
    auto state = m_State.lock();
    if (!state) return;
    // Frames run from a script (Host.RunFrames in a coroutine) raise on its thread.
    lua_State* L = state->Running();
    // Done on the frame beat only, so waiting references are freed even when no other call into
    // Lua does it.
    if (beat == 1) state->ReleasePendingReferences(L);
    // Four slots: handler, raising function, beat number and time.
    if (!lua_checkstack(L, 4)) return;
    state->PushHandler(L);
    // Without InstallBeats on this state the lookup gives nil; that value and the handler are both
    // popped.
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kRaiseKey) != LUA_TFUNCTION) {
        lua_pop(L, 2);
        return;
    }
    lua_pushinteger(L, beat);
    lua_pushnumber(L, dt);
    // Success leaves just the handler to pop, while a logged failure has already cleared
    // everything.
    if (state->CallTopLogged(L, 2, 0)) lua_pop(L, 1);
}

void LuaLooper::Update() {
    Raise(1, engine::World::Instance().time.deltaTime);
}
void LuaLooper::LateUpdate() {
    Raise(2, engine::World::Instance().time.deltaTime);
}
void LuaLooper::FixedUpdate() {
    Raise(3, engine::World::Instance().time.fixedDeltaTime);
}

void LuaLooper::Reflect(engine::TypeBuilder<LuaLooper>& t) {
    t.Name("LuaLooper").Base<engine::Component>();
}

}  // namespace brio::lua
