-- The connection to the development game server (`brio gameserver`, which
-- `make demo` starts beside the game): the heartbeat moves the ping panel,
-- the demo command (main 100, sub 1) is echoed, and when the server goes
-- away the game says so in a message box and reconnects every 3 s.
local LogTool = Custom.LogTool
local ScriptThread = Custom.ScriptThread
local Game = require("Demo.Game")

local Net = { ip = "127.0.0.1", port = 7777, connected = false, retrying = false, sent = 0,
              echoes = 0 }
local DEMO_MAIN, DEMO_ECHO = 100, 1
local GREETING_CHARS = 32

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
    LogTool.LogWarning("BrioDemo: the game server went away; reconnecting")
    Custom.UIMsgBox.Instance:ShowMsgBoxOK(Game.Text(100), Game.Text(126), Game.Text(0), nil, true)
    Net.RetryLater()
end

function Net.OnHeartBeatTimeOut(showReconnectDialog)
    LogTool.LogWarning("BrioDemo: the game server stopped answering")
    Net.OnLost()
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
    Net.echoes = Net.echoes + 1
    LogTool.Log(string.format("BrioDemo: echo %d \"%s\" (%d bytes)", n, text, buffer.Head.TCPInfo.wPacketSize))
end)

-- The heartbeat's component lives on a node of the scene: a new scene needs it again.
function Net.OnLevelWasLoaded()
    if Net.connected then NetworkHelper.Instance:StartSendPingTimer(Net.manager) end
end

-- Offline (`brio run --offline`) the game plays without its server.
function Net.Start()
    if Application.internetReachability == NetworkReachability.NotReachable then
        LogTool.Log("BrioDemo: offline; playing without the game server")
        return
    end
    Net.Connect()
    ScriptThread.RepeatDoAction(function()
        Net.SendGreeting()
        return false
    end, 2)
end

return Net
