-- Entry script of the demo game, Star Tap. The shell runs this file, then calls Main().
-- The login window opens in the Boot scene; playing loads the Lobby scene, where the
-- main window opens; logging out goes back to the Boot scene and its login window.
local LogTool = Custom.LogTool
local ScriptThread = Custom.ScriptThread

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

local Game = require("Demo.Game")
local Net = require("Demo.Net")
local Ads = require("Demo.Ads")
local DemoResources = require("Demo.Resources")
UIMgr.Windows.PanelLogin = require("Demo.Login")
UIMgr.Windows.PanelMain = require("Demo.MainWindow")

function Main()
    LogTool.Log("BrioDemo: Main, platform " .. tostring(Application.platform))
    local launches = (LocalData.Instance:GetValueInt("DemoLaunches") or 0) + 1
    LocalData.Instance:SetValue("DemoLaunches", tostring(launches), true)
    LogTool.Log("BrioDemo: launch number " .. launches)
    -- The language the boot chose (the stored choice, else the device's) and a shell text in it.
    local language = Custom.LocalizationManager.Instance.m_currentLanguageID
    LogTool.Log("BrioDemo: language " .. Custom.LocalizationConfig.GetName(language) .. ": " ..
                tostring(Custom.LanguageConfig.GetText(9)))
    Game.LoadProfile()
    Game.ApplySound()
    -- A start chime at the main camera (silent when there is no sound output).
    Custom.AudioManager.Instance:PlayAudioClip(Resources.LoadAudioClip("Sounds/Start"))
    -- Content the update flow downloaded into the cache (demo/Content).
    local news = Custom.FileUtil.ReadFileText("Demo/news.txt")
    LogTool.Log("BrioDemo: news: " .. (news and news:gsub("%s+$", "") or "(none downloaded)"))
    DemoResources.Show()
    Ads.Init(UIMgr.Windows.PanelMain.OnAdReward)
    -- The first scene's window; the first loading panel goes once the boot has shown it full.
    Game.OnLevelWasLoaded(0)
    ScriptThread.DoAction(function() Custom.UIWindowFirstLoading.Close() end, 0.5)
    Net.Start()
end

function OnLevelWasLoaded(level)
    LogTool.Log("BrioDemo: scene loaded, build index " .. tostring(level))
    Net.OnLevelWasLoaded()
    Game.OnLevelWasLoaded(level)
end
