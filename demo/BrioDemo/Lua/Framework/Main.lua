-- Entry script of the demo game. The shell runs this file, then calls Main().

local LogTool = Custom.LogTool

-- Hooks the shell calls by name. A window's script registers itself under the
-- window's name in UIMgr.Windows and hears when its window is shown and hidden.
UIMgr = { Windows = {} }
function UIMgr.ShowWindowEvent(windowName, window)
    LogTool.Log("BrioDemo: window " .. windowName .. " shown")
    local script = UIMgr.Windows[windowName]
    if script and script.OnShow then script.OnShow(window) end
end
function UIMgr.HideWindowEvent(windowName, window)
    LogTool.Log("BrioDemo: window " .. windowName .. " hidden")
    local script = UIMgr.Windows[windowName]
    if script and script.OnHide then script.OnHide(window) end
end

MsgManager = {}
function MsgManager.DispatchMsg(manager, buffer) end

local ScriptThread = Custom.ScriptThread
local FileUtil = Custom.FileUtil
local DemoResources = require("Demo.Resources")
UIMgr.Windows.PanelHome = require("Demo.Home")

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
    -- The home window from its bundle ("PanelHome.template"); the first loading
    -- panel goes once the boot has shown it full.
    Custom.UIManager.Instance:OpenWindow("PanelHome")
    ScriptThread.DoAction(function() Custom.UIWindowFirstLoading.Close() end, 0.5)
    ScriptThread.DoActionEverySecond(function()
        LogTool.Log(string.format("BrioDemo: %.1f s of game time", Time.time))
        return Time.time >= 3
    end)
end

function OnLevelWasLoaded(level)
    LogTool.Log("BrioDemo: scene loaded, build index " .. tostring(level))
end
