-- Entry script of the demo game. The shell runs this file, then calls Main().

-- Hooks the shell calls by name.
UIMgr = {}
function UIMgr.ShowWindowEvent(windowName, window) end
function UIMgr.HideWindowEvent(windowName, window) end

MsgManager = {}
function MsgManager.DispatchMsg(manager, buffer) end

local LogTool = Custom.LogTool
local ScriptThread = Custom.ScriptThread
local DemoResources = require("Demo.Resources")

function Main()
    LogTool.Log("BrioDemo: Main, platform " .. tostring(Application.platform))
    local launches = (LocalData.Instance:GetValueInt("DemoLaunches") or 0) + 1
    LocalData.Instance:SetValue("DemoLaunches", tostring(launches), true)
    LogTool.Log("BrioDemo: launch number " .. launches)
    DemoResources.Show()
    ScriptThread.DoActionEverySecond(function()
        LogTool.Log(string.format("BrioDemo: %.1f s of game time", Time.time))
        return Time.time >= 3
    end)
end

function OnLevelWasLoaded(level)
    LogTool.Log("BrioDemo: scene loaded, build index " .. tostring(level))
end
