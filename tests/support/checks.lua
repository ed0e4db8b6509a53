-- The checks of the Lua fixtures that `brio script` runs, one count for all of
-- them. A fixture loads it with
--   local T = dofile("checks.lua")
-- (scripts load only from their own folder: each fixture folder holds this file
-- or a link to it; `brio new` puts a copy into a game's Tests/).
--   T.check(ok, what)             a condition; a failed one prints "FAILED: what"
--   T.expectError(needle, f, ...) f(...) raises an error whose text holds `needle`
--   T.case(name, fn)              a named block run with a traceback; an error in
--                                 it (eq, near, assert) fails the case
--   T.eq(a, b, what), T.near(a, b, what)
--                                 inside a case: raise when the values differ;
--                                 outside one (a callback from the shell included)
--                                 each is a check of its own
--   T.fail(what)                  a failure found outside a check
--   T.finish(prefix)              prints "[prefix]N checks passed, M failed" and
--                                 exits with 1 when any failed (or none was made),
--                                 0 otherwise
--   note, lines = T.notes()       note(s) records what a callback saw; lines()
--                                 gives the notes joined by spaces and starts over
-- For games driven frame by frame:
--   T.frame                       one frame (default Host.RunFrame(0.05)); a
--                                 fixture may replace it
--   T.pause(n)                    n frames (1): yields inside a coroutine, runs
--                                 T.frame on the main thread
--   T.waitFor(ready)              pauses until ready() holds, at most 300 times
--   T.run(mode, game)             game() on the main thread when mode is "main",
--                                 else as a coroutine resumed once a frame
--   T.skipUnlessInCoroutine(probe) ends the run as skipped (status 0) unless
--                                 probe() answers true inside a coroutine
local T = { passed = 0, failed = 0 }

function T.fail(what)
    T.failed = T.failed + 1
    print("FAILED: " .. what)
end

function T.check(ok, what)
    if ok then T.passed = T.passed + 1 else T.fail(what) end
end

function T.expectError(needle, f, ...)
    local ok, err = pcall(f, ...)
    T.check(not ok and tostring(err):find(needle, 1, true) ~= nil,
            "error with '" .. needle .. "', got " .. tostring(err))
end

-- The body of every case (not a tail call: its frame marks the case on the stack).
local function caseBody(fn)
    fn()
end

function T.case(name, fn)
    local ok, err = xpcall(caseBody, debug.traceback, fn)
    T.check(ok, name .. ": " .. tostring(err))
end

-- True when an error raised by the caller of the caller reaches a case: a case's
-- body is up the stack of this thread with no call from the shell in between
-- (an error in a callback that the shell runs is logged there, never seen here).
local function inCase()
    for level = 3, math.huge do
        local info = debug.getinfo(level, "fS")
        if not info then return false end
        if info.func == caseBody then return true end
        if info.what == "C" and info.func ~= pcall and info.func ~= xpcall then return false end
    end
end

-- A comparison: inside a case it raises (the case fails), outside it counts.
local function compare(ok, message)
    if inCase() then
        if not ok then error(message, 3) end
        return
    end
    if ok then
        T.passed = T.passed + 1
    else
        local at = debug.getinfo(3, "Sl")
        T.fail((at and at.currentline > 0 and at.short_src .. ":" .. at.currentline .. ": " or "") .. message)
    end
end

function T.eq(a, b, what)
    compare(a == b, (what or "value") .. ": expected " .. tostring(b) .. ", got " .. tostring(a))
end

function T.near(a, b, what)
    compare(math.abs(a - b) <= 1e-3, (what or "value") .. ": expected " .. tostring(b) .. ", got " .. tostring(a))
end

function T.notes()
    local seen = {}
    local function note(s) seen[#seen + 1] = s end
    local function lines()
        local s = table.concat(seen, " ")
        seen = {}
        return s
    end
    return note, lines
end

function T.frame()
    Host.RunFrame(0.05)
end

function T.pause(n)
    for _ = 1, n or 1 do
        if coroutine.isyieldable() then coroutine.yield() else T.frame() end
    end
end

function T.waitFor(ready)
    for _ = 1, 300 do
        if ready() then return true end
        T.pause()
    end
    return ready()
end

function T.run(mode, game)
    if mode == "main" then return game() end
    local co = coroutine.create(game)
    while coroutine.status(co) ~= "dead" do
        local ok, err = coroutine.resume(co)
        if not ok then
            T.fail("coroutine: " .. tostring(err))
            break
        end
        T.frame()
    end
end

function T.skipUnlessInCoroutine(probe)
    local ok, yes = pcall(coroutine.wrap(probe))
    if not (ok and yes) then
        print("SKIP: calls into the shell from a coroutine fail in this binding")
        os.exit(0)
    end
end

function T.finish(prefix)
    if T.passed + T.failed == 0 then T.fail("no check was made (a wait that never ended? a callback that never came?)") end
    print((prefix or "") .. T.passed .. " checks passed, " .. T.failed .. " failed")
    os.exit(T.failed == 0 and 0 or 1)
end

return T
