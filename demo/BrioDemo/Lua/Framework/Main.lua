-- Entry script of the demo game. The shell runs this file, then calls Main().

-- Hooks the shell calls by name.
UIMgr = {}
function UIMgr.ShowWindowEvent(windowName, window) end
function UIMgr.HideWindowEvent(windowName, window) end

MsgManager = {}
function MsgManager.DispatchMsg(manager, buffer) end

local LogTool = Custom.LogTool
local ScriptThread = Custom.ScriptThread
local FileUtil = Custom.FileUtil
local DemoResources = require("Demo.Resources")

function Main()
    LogTool.Log("BrioDemo: Main, platform " .. tostring(Application.platform))
    local launches = (LocalData.Instance:GetValueInt("DemoLaunches") or 0) + 1
    LocalData.Instance:SetValue("DemoLaunches", tostring(launches), true)
    LogTool.Log("BrioDemo: launch number " .. launches)
    -- The language the boot chose (the stored choice, else the device's) and a shell text in it.
    local language = Custom.LocalizationManager.Instance.m_currentLanguageID
    LogTool.Log("BrioDemo: language " .. Custom.LocalizationConfig.GetName(language) .. ": " ..
                tostring(Custom.LanguageConfig.GetText(9)))
    -- A start chime at the main camera (silent when there is no sound output).
    local chime = Resources.LoadAudioClip("Sounds/Start")
    Custom.AudioManager.Instance:PlayAudioClip(chime)
    -- Content the update flow downloaded into the cache (demo/Content).
    local news = FileUtil.ReadFileText("Demo/news.txt")
    LogTool.Log("BrioDemo: news: " .. (news and news:gsub("%s+$", "") or "(none downloaded)"))
    DemoResources.Show()
    ScriptThread.DoActionEverySecond(function()
        LogTool.Log(string.format("BrioDemo: %.1f s of game time", Time.time))
        return Time.time >= 3
    end)
end

function OnLevelWasLoaded(level)
    LogTool.Log("BrioDemo: scene loaded, build index " .. tostring(level))
end
