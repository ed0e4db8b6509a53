-- The login window (PanelLogin, Boot scene): the player's name, a language
-- switch and the play button, which takes the game to the Lobby scene.
local LogTool = Custom.LogTool
local Game = require("Demo.Game")

local Login = {}


function Login.Refresh()
    local w = Login.window
    if not w or IsNull(w) then return end
    local profile = Game.profile
    w:SetLabelText("@Best", profile.name ~= "" and Game.Text(104, profile.best) or "")
    Game.ShowLanguage(w)
end

function Login.OnShow(window)
    Login.window = window
    window:GetUIInputField("@InputName").text = Game.profile.name
    Game.BindLanguageButtons(window)
    window:RegisterClickListener("@BtnPlay", function() Login.Play() end)
    local news = Custom.FileUtil.ReadFileText("Demo/news.txt")
    window:SetLabelText("@News", news and news:gsub("%s+$", "") or "")
    Game.languageListeners.login = Login.Refresh
    Login.Refresh()
end

function Login.OnHide(window)
    Game.languageListeners.login = nil
end

-- Play: the typed name (trimmed) is kept, the Lobby scene opens the game.
function Login.Play()
    local w = Login.window
    local name = (w:GetInputField("@InputName") or ""):match("^%s*(.-)%s*$")
    Game.Play("Click")
    if name == "" then
        Game.Tip(Game.Text(105))
        return
    end
    Game.SetName(name)
    LogTool.Log("BrioDemo: " .. name .. " plays (best " .. Game.profile.best .. ")")
    Game.GoTo("Lobby")
end

return Login
