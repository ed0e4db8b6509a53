-- Many trips Boot -> Lobby -> Boot, offline, as a long session plays them:
--   brio script demo/BrioDemo/Tests/trips.lua --package demo/BrioDemo --offline --data DIR [-- TRIPS]
-- After the first trip the windows' records in the resource manager, the bundles'
-- counts and the rows of the ranking's pool stay as they are, however many trips follow.
-- Prints "trips: N checks passed, M failed"; the exit status is M.
local Check = require("Check")
local Case, Eq, WaitFor = Check.Case, Check.Eq, Check.WaitFor
local trips = tonumber(arg[1]) or 500

Host.SetScreen(1280, 720)
assert(Host.Boot(), "the package's first scene")
assert(WaitFor(function()
    return UIMgr and UIMgr.Windows.PanelLogin and UIMgr.Windows.PanelLogin.window ~= nil
end), "the login window opens at start")
local Login, Main = UIMgr.Windows.PanelLogin, UIMgr.Windows.PanelMain
local Game = require("Demo.Game")
local rm = Custom.ResourcesManager.Instance

local function scene() return SceneManager.GetActiveScene().name end
local function open(window) return window and not IsNull(window) end

-- The instance records by bundle and every loaded bundle's count, as one line.
local function state()
    local parts = {}
    local records = {}
    for _, bundle in pairs(rm.m_DictInstanceIDABName) do
        records[bundle] = (records[bundle] or 0) + 1
    end
    for bundle, n in pairs(records) do parts[#parts + 1] = "record " .. bundle .. " x" .. n end
    for name, entry in pairs(rm.mDictLoadedAssetBundle) do
        parts[#parts + 1] = name .. " " .. entry.referencedCount
    end
    table.sort(parts)
    return table.concat(parts, ", ")
end

local function trip()
    Game.GoTo("Lobby")
    assert(WaitFor(function() return scene() == "Lobby" and open(Main.window) end), "to the Lobby")
    Game.GoTo("Boot")
    assert(WaitFor(function() return scene() == "Boot" and open(Login.window) end), "to the Boot")
    Host.RunFrames(2)
end

-- The start-up's windows and sprites settle (the notice closes after a second).
Host.RunFrames(90)
Game.SetName("Ann")
trip()
local first = state()
local windows = Login.window.node.parent.childCount
print("after the first trip: " .. first)

Case("the records and the bundle counts stay as after the first trip", function()
    for i = 2, trips do
        trip()
        if i % 100 == 0 then Eq(state(), first, "after trip " .. i) end
    end
    Eq(state(), first, "after " .. trips .. " trips")
end)

Case("one login window, one record for it, nothing destroyed left unreleased", function()
    Eq(Login.window.node.parent.childCount, windows, "the windows under the UI root")
    local report = rm:ResourcesReport()
    assert(not report:find("destroyed without ReleaseInstance"), report)
    assert(report:find("not released: 1\n  PanelLogin.template: 1\n", 1, true), report)
end)

print("after " .. trips .. " trips: " .. state())
Check.Finish("trips")
