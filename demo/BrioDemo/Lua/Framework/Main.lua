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

local ScriptThread = Custom.ScriptThread
local FileUtil = Custom.FileUtil
local DemoResources = require("Demo.Resources")
UIMgr.Windows.PanelHome = require("Demo.Home")

-- The game's message router: one handler per main and sub command id.
MsgManager = { handlers = {} }
function MsgManager.Register(mainId, subId, handler)
    MsgManager.handlers[mainId * 65536 + subId] = handler
end
function MsgManager.DispatchMsg(manager, buffer)
    local cmd = buffer.Head.CommandInfo
    local handler = MsgManager.handlers[cmd.main_id * 65536 + cmd.sub_id]
    if handler then
        handler(manager, buffer)
    else
        LogTool.LogWarning(string.format("BrioDemo: no handler for command %d/%d", cmd.main_id, cmd.sub_id))
    end
end

-- The connection to the development game server (`brio gameserver`, which
-- `make demo` starts beside the game): the demo command (main 100, sub 1) is
-- echoed; when the server goes away the game says so and reconnects.
local Net = { ip = "127.0.0.1", port = 7777, connected = false, retrying = false, sent = 0 }
local DEMO_MAIN, DEMO_ECHO = 100, 1
local GREETING_CHARS = 32

function Net.Connect()
    Net.manager = Net.manager or NetManager.Create()
    Net.manager:SetHeartBeatTimeOutAction(Net.OnHeartBeatTimeOut)
    Net.manager:AsyncConnect(Net.ip, Net.port, Net.OnConnected, Net.OnLost)
end

function Net.OnConnected(ok)
    if not ok then
        LogTool.Log(string.format("BrioDemo: no game server at %s:%d; trying again in 3 s", Net.ip, Net.port))
        Net.RetryLater()
        return
    end
    Net.connected = true
    LogTool.Log(string.format("BrioDemo: connected to the game server at %s:%d", Net.ip, Net.port))
    NetworkHelper.Instance:StartSendPingTimer(Net.manager)
    Net.SendGreeting()
end

function Net.OnLost()
    if not Net.connected then return end
    Net.connected = false
    NetworkHelper.Instance:CloseTimer()
    Net.manager:Disconnect()
    Net.ShowServerGone()
    Net.RetryLater()
end

function Net.OnHeartBeatTimeOut(showReconnectDialog)
    LogTool.LogWarning("BrioDemo: the game server stopped answering")
    Net.OnLost()
end

function Net.ShowServerGone()
    LogTool.LogWarning("BrioDemo: the game server went away; reconnecting")
    -- The message box panel, once the shell has it.
    if UIMsgBox and UIMsgBox.Instance then
        UIMsgBox.Instance:ShowMsgBoxOK("BrioDemo", "The game server went away. Reconnecting...", "OK", nil, true)
    end
end

function Net.RetryLater()
    if Net.retrying then return end
    Net.retrying = true
    ScriptThread.DoAction(function()
        Net.retrying = false
        Net.Connect()
    end, 3)
end

-- The demo command: a counter and a fixed-width greeting, built with BufferWriter.
function Net.SendGreeting()
    if not Net.connected then return end
    Net.sent = Net.sent + 1
    local w = BufferWriter.New(64)
    w:WriteInt(Net.sent)
    w:WriteUnicodeString("hello from BrioDemo", GREETING_CHARS)
    Net.manager:SendBuffWriter(DEMO_MAIN, DEMO_ECHO, w)
end

-- Its echo, parsed with BufferReader.
MsgManager.Register(DEMO_MAIN, DEMO_ECHO, function(manager, buffer)
    local r = BufferReader.New(buffer.cbBuffer)
    local n = r:ReadInt()
    local text = r:ReadUnicodeString(GREETING_CHARS)
    LogTool.Log(string.format("BrioDemo: echo %d \"%s\" (%d bytes)", n, text, buffer.Head.TCPInfo.wPacketSize))
end)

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
    -- Offline (`brio run --offline`) the game plays without its server.
    if Application.internetReachability ~= NetworkReachability.NotReachable then Net.Connect() end
    ScriptThread.RepeatDoAction(function()
        Net.SendGreeting()
        return false
    end, 2)
end

function OnLevelWasLoaded(level)
    LogTool.Log("BrioDemo: scene loaded, build index " .. tostring(level))
end
