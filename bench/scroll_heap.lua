-- The Lua heap while the demo's ranking (10,000 rows in a recycling list)
-- scrolls: brio script bench/scroll_heap.lua --package demo/BrioDemo --offline
-- --data DIR [-- STEPS [MODE [values]]]. Logs in, shows the ranking and turns
-- the wheel over it a step a frame for STEPS frames (100,000), down to the end
-- and back. MODE "incremental" or "generational" sets the collector for the run
-- ("host": the host's, the default); "values" makes each fill also make a
-- Color, as the demo's fill did before it kept its colours. Prints the heap at
-- rest (after a full collection), its lowest and highest during the scroll,
-- the swing above rest, and the rows filled.
local steps = tonumber(arg[1]) or 100000
local mode = arg[2] ~= "host" and arg[2] or nil
local values = arg[3] == "values"

Host.SetScreen(1280, 720)
assert(Host.Boot(), "the package's first scene")
local function waitFor(ready, frames)
    for _ = 1, frames or 600 do
        if ready() then return true end
        Host.RunFrames(1)
    end
    return ready()
end
local function centre(node)
    local r = node.screenRect
    return r.x + r.width / 2, r.y + r.height / 2
end
assert(waitFor(function()
    return UIMgr and UIMgr.Windows.PanelLogin and UIMgr.Windows.PanelLogin.window ~= nil
end), "the login window")
local Login, Main = UIMgr.Windows.PanelLogin, UIMgr.Windows.PanelMain
Host.Click(centre(Login.window:GetTransform("@InputName")))
Host.Type("Bench")
Host.Click(centre(Login.window:GetTransform("@BtnPlay")))
assert(waitFor(function() return Main.window and not IsNull(Main.window) end), "the main window")
Host.Click(centre(Main.window:GetTransform("@TabRanking")))
Host.RunFrames(30)

local list = Main.window:GetComponentByString("@List", "ItemList")
local x, y = centre(Main.window:GetTransform("@List"))
if mode then collectgarbage(mode) end
if values then
    list:SetInstantiateAction(function(item, index)
        Main.FillRow(item, index)
        local tint = Color.New(1, 1, 1, 0.05)  -- a value made and dropped, as fills do
        if tint.a < 0 then print(tint) end
    end)
end
print("collector: " .. (mode or "the host's") .. (values and ", a Color made per fill" or ""))

collectgarbage("collect")
collectgarbage("collect")
local rest = collectgarbage("count")
local high, low = rest, rest
local fills = Main.fills
local direction = -1  -- a wheel step towards the user: down the list
local last = list.m_total_count - list.Count
local started = os.clock()
for _ = 1, steps do
    Host.Scroll(x, y, direction)
    local at = list.m_cur_index
    if direction < 0 and at >= last then direction = 1 elseif direction > 0 and at <= 0 then direction = -1 end
    local kb = collectgarbage("count")
    if kb > high then high = kb end
    if kb < low then low = kb end
end
local seconds = os.clock() - started
print(string.format("steps %d, rows filled %d, %.1f us a step", steps, Main.fills - fills,
                    seconds / steps * 1e6))
print(string.format("heap at rest %.2f MB, during the scroll %.2f .. %.2f MB, swing %.2f MB",
                    rest / 1024, low / 1024, high / 1024, (high - rest) / 1024))
