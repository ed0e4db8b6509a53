-- Helpers of the demo's tests: named checks that report instead of stopping,
-- waits that run frames, and screen positions of nodes.
local Check = { passed = 0, failures = {} }

-- Runs `fn`; a failed assertion is reported with its traceback and the next check goes on.
function Check.Case(name, fn)
    local ok, err = xpcall(fn, debug.traceback)
    if ok then
        Check.passed = Check.passed + 1
    else
        Check.failures[#Check.failures + 1] = name .. ": " .. tostring(err)
    end
    return ok
end

function Check.Eq(got, want, what)
    if got ~= want then
        error((what or "value") .. ": expected " .. tostring(want) .. ", got " .. tostring(got), 2)
    end
end

-- Runs frames until `ready()` answers true; false after `frames` frames.
function Check.WaitFor(ready, frames)
    for _ = 1, frames or 600 do
        if ready() then return true end
        Host.RunFrames(1)
    end
    return ready()
end

-- Runs frames at 60 a second until `ready()` or `seconds` of real time have passed
-- (network waits: a server answers in real time, however fast frames run).
function Check.WaitReal(ready, seconds)
    return (Host.WaitUntil(ready, seconds))
end

-- The screen point (pixels from the bottom-left) at the centre of a node.
function Check.Centre(node)
    local r = node.screenRect
    return r.x + r.width / 2, r.y + r.height / 2
end

function Check.Click(node)
    assert(node and not IsNull(node), "no node to click")
    Host.Click(Check.Centre(node))
end

-- Prints the summary the test host looks for; the exit status is the failure count.
function Check.Finish(name)
    for _, f in ipairs(Check.failures) do print("FAILED " .. f) end
    print(string.format("%s: %d checks passed, %d failed", name, Check.passed, #Check.failures))
    os.exit(#Check.failures)
end

return Check
