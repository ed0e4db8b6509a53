#include "script/LuaLooper.h"

#include "engine/TypeRegistry.h"
#include "engine/World.h"

namespace brio::lua {

namespace {

// The beats, in Lua: cheap to raise, and scripts can look inside them.
const char* kBeats = R"lua(
local logError, traceback = ...
-- The handler's traceback ends where the beat called it: the frames below are
-- the beat's own and the host's, the same for every handler.
local function HandlerTraceback(msg)
    local tb = traceback(msg, 2)
    if type(tb) ~= "string" then return tb end
    local at = tb:find("\n%s*Looper:%d+:")
    return at and tb:sub(1, at - 1) or tb
end
local xpcall = xpcall
local NONE = {}  -- the object slot of a handler added without one
-- A handler's place, by key: one position, or a list of positions in the order added.
local function Place(index, key, at)
    local old = index[key]
    if old == nil then
        index[key] = at
    elseif type(old) == "number" then
        index[key] = { old, at }
    else
        old[#old + 1] = at
    end
end
local function Move(index, key, from, to)
    local at = index[key]
    if at == from then
        index[key] = to
        return
    end
    for k = 1, #at do
        if at[k] == from then
            at[k] = to
            return
        end
    end
end
local function NewBeat(name)
    -- Handlers live in parallel arrays in the order added; a removed one leaves a
    -- hole (fns[i] = false), compacted once holes outnumber the handlers twice
    -- and no raise is running. Handlers without an object are found by their
    -- function (byFn), the others by their object (byObj).
    local beat = { name = name, fns = {}, objs = {}, n = 0, live = 0, raising = 0,
                   byFn = {}, byObj = {} }
    function beat:Add(fn, obj)
        if type(fn) ~= "function" and not (getmetatable(fn) or {}).__call then
            error("Looper." .. name .. ":Add expects a function, got " .. type(fn), 2)
        end
        local n = self.n + 1
        self.n = n
        self.fns[n] = fn
        self.live = self.live + 1
        if obj == nil then
            self.objs[n] = NONE
            Place(self.byFn, fn, n)
        else
            self.objs[n] = obj
            -- NaN never equals itself: such a handler can never be removed.
            if obj == obj then Place(self.byObj, obj, n) end
        end
    end
    function beat:Remove(fn, obj)
        local index, key = self.byObj, obj
        if obj == nil then index, key = self.byFn, fn end
        if key == nil or key ~= key then return end
        local at = index[key]
        local fns = self.fns
        local pos
        if type(at) == "number" then
            if fns[at] ~= fn then return end
            pos = at
            index[key] = nil
        elseif at then
            for k = 1, #at do
                if fns[at[k]] == fn then
                    pos = table.remove(at, k)
                    break
                end
            end
            if not pos then return end
            if #at == 1 then index[key] = at[1] end
        else
            return
        end
        fns[pos] = false
        self.objs[pos] = false
        local live = self.live - 1
        self.live = live
        if self.raising == 0 then self:MaybeCompact() end
    end
    -- Compacts once holes outnumber the handlers twice over, so a removal costs
    -- O(1) amortised.
    function beat:MaybeCompact()
        local live = self.live
        if self.n - live > 2 * live + 32 then self:Compact() end
    end
    -- Closes the holes; no raise may be running. Moved handlers get their new
    -- place in the index.
    function beat:Compact()
        local n = self.n
        if self.live == n then return end
        local fns, objs, byFn, byObj = self.fns, self.objs, self.byFn, self.byObj
        local j = 0
        for i = 1, n do
            local fn = fns[i]
            if fn then
                j = j + 1
                if j ~= i then
                    local obj = objs[i]
                    fns[j], objs[j] = fn, obj
                    if obj == NONE then
                        Move(byFn, fn, i, j)
                    elseif obj == obj then
                        Move(byObj, obj, i, j)
                    end
                end
            end
        end
        for i = j + 1, n do
            fns[i], objs[i] = nil, nil
        end
        self.n = j
    end
    function beat:Count()
        return self.live
    end
    function beat:Clear()
        local fns, objs = self.fns, self.objs
        for i = 1, self.n do fns[i], objs[i] = false, false end
        self.live = 0
        self.byFn, self.byObj = {}, {}
        if self.raising == 0 then self:Compact() end
    end
    -- Runs handlers from..last under one protected call; an error stops the run
    -- at `cursor`, and the raise goes on after it.
    local cursor = 0
    local function Run(fns, objs, from, last, dt)
        for i = from, last do
            local handler = fns[i]
            if handler then
                cursor = i
                local o = objs[i]
                if o == NONE then handler(dt) else handler(o, dt) end
            end
        end
    end
    function beat:Raise(dt)
        local last = self.n
        if last == 0 then return end
        self.raising = self.raising + 1
        local saved = cursor
        local from = 1
        while from <= last do
            local ok, err = xpcall(Run, HandlerTraceback, self.fns, self.objs, from, last, dt)
            if ok then break end
            logError(err)
            from = cursor + 1
        end
        cursor = saved
        self.raising = self.raising - 1
        if self.raising == 0 then self:MaybeCompact() end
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
