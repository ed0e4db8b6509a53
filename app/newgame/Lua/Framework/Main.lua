-- The entry script of {{NAME}}. The shell runs this file, then calls Main().
local LogTool = Custom.LogTool

-- Hooks the shell calls by name. A window's script registers itself under the
-- window's name in UIMgr.Windows and hears when its window is shown and hidden.
UIMgr = { Windows = {} }
function UIMgr.ShowWindowEvent(windowName, window)
    local script = UIMgr.Windows[windowName]
    if script and script.OnShow then script.OnShow(window) end
end
function UIMgr.HideWindowEvent(windowName, window)
    local script = UIMgr.Windows[windowName]
    if script and script.OnHide then script.OnHide(window) end
end

-- Every packet of a game server (NetManager) reaches the game here.
MsgManager = {}
function MsgManager.DispatchMsg(manager, buffer)
    LogTool.Log("{{NAME}}: packet " .. buffer.Head.CommandInfo.main_id .. "." ..
                buffer.Head.CommandInfo.sub_id)
end

UIMgr.Windows.PanelHello = require("Game.Hello")

function Main()
    LogTool.Log("{{NAME}}: Main")
    Custom.UIManager.Instance:OpenWindow("PanelHello")
    -- The first loading panel goes once the boot has shown it full.
    Custom.ScriptThread.DoActionInNextFrame(function() Custom.UIWindowFirstLoading.Close() end)
end

-- Called with the build index of each scene loaded after the first.
function OnLevelWasLoaded(level)
    LogTool.Log("{{NAME}}: scene " .. tostring(level) .. " loaded")
end
