-- The demo game with its development game server, run by a test host that owns
-- the server:
--   brio script demo/BrioDemo/Tests/online.lua --package demo/BrioDemo --data DIR -- PORT
-- The game connects, gets its echo and shows its ping; then it prints
-- "online: stop the server" and waits for the message box the lost server
-- brings; it prints "online: start the server" and waits until it is back.
-- Prints "online: N checks passed, M failed"; the exit status is M.
-- The server and the heartbeat's timers keep real time: the waits are Host.WaitUntil's.
local Check = require("Check")
local Case, Eq, waitReal = Check.Case, Check.Eq, Check.WaitReal

local Net = require("Demo.Net")
Net.port = assert(tonumber(arg[1]), "the game server's port")
local Game = require("Demo.Game")
Host.SetScreen(1280, 720)
assert(Host.Boot(), "the package's first scene")

local function pingText()
    local panel = Custom.UIWindowPing.Existing()
    return panel and panel.node:Find("PingText"):GetComponent(Text).text or ""
end

Case("connected: the demo command is echoed", function()
    assert(waitReal(function() return Net.echoes > 0 end, 10), "an echo")
    assert(Net.connected)
end)

Case("the heartbeat shows the ping on the ping panel", function()
    assert(waitReal(function() return pingText():match("^Ping:%d+ms$") ~= nil end, 10),
           "the ping panel: '" .. pingText() .. "'")
end)

Case("the connection and its ping panel go on in the Lobby scene", function()
    local login = UIMgr.Windows.PanelLogin.window
    Check.Click(login:GetTransform("@InputName"))
    Host.Type("Bo")
    Check.Click(login:GetTransform("@BtnPlay"))
    assert(waitReal(function() return SceneManager.GetActiveScene().name == "Lobby" end, 5))
    local echoes = Net.echoes
    assert(waitReal(function() return Net.echoes > echoes and pingText():match("^Ping:%d+ms$") end, 10),
           "an echo and a ping in the Lobby: '" .. pingText() .. "'")
end)

Case("the server goes away: a message box, then the game reconnects", function()
    print("online: stop the server")
    assert(waitReal(function() return not Net.connected end, 10), "the loss is noticed")
    local box = Custom.UIMsgBox.Instance
    assert(box.node.activeSelf, "a message box")
    Eq(box.m_TextContent.text, Game.Text(126))
    local echoes = Net.echoes
    print("online: start the server")
    assert(waitReal(function() return Net.connected and Net.echoes > echoes end, 15),
           "connected again, with a new echo")
end)

Check.Finish("online")
