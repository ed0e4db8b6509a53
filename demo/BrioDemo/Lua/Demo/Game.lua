-- The game's shared state and services: the player's profile in the local
-- store, texts of the current language, sounds, icons from the atlas and the
-- scene flow (the login in the Boot scene, the game in the Lobby scene).
local LocalData = LocalData
local LanguageConfig = Custom.LanguageConfig
local LogTool = Custom.LogTool

local Game = {
    -- The scenes of Scenes/BuildSettings.json and the window each one opens.
    windowOfScene = { [0] = "PanelLogin", [1] = "PanelMain" },
    atlas = "Atlas/UIAtlas",
}

-- ---- texts -------------------------------------------------------------------

-- The text `id` of the current language with "{0}", "{1:F1}" filled in.
function Game.Text(id, ...)
    local text = LanguageConfig.GetText(id) or ("#" .. id)
    local args = table.pack(...)
    return (text:gsub("{(%d+):?([^}]*)}", function(i, fmt)
        local v = args[tonumber(i) + 1]
        if v == nil then return "" end
        local digits = fmt:match("^[Ff](%d+)$")
        if digits then return string.format("%." .. digits .. "f", v) end
        return tostring(v)
    end))
end

-- ---- the profile -------------------------------------------------------------------

-- Settings are kept globally, scores per player (role keys "<name>_Best").
local Profile = { name = "", best = 0, coins = 0, soundOn = true, volume = 1 }
Game.profile = Profile

local function store() return LocalData.Instance end

function Game.LoadProfile()
    local s = store()
    Profile.name = s:GetValue("Demo.Name") or ""
    Profile.soundOn = not s:IsContainKey("Demo.SoundOn") or s:GetValueBool("Demo.SoundOn")
    Profile.volume = s:IsContainKey("Demo.Volume") and s:GetValueFloat("Demo.Volume") or 1
    Game.LoadScores()
end

function Game.LoadScores()
    local s = store()
    if Profile.name == "" then
        Profile.best, Profile.coins = 0, 0
        return
    end
    Profile.best = s:GetValueInt(Profile.name, "Best")
    Profile.coins = s:GetValueInt(Profile.name, "Coins")
end

function Game.SetName(name)
    Profile.name = name
    store():SetValue("Demo.Name", name, true)
    Game.LoadScores()
end

function Game.SaveScores()
    local s = store()
    s:SetValue(Profile.name, "Best", tostring(Profile.best), false)
    s:SetValue(Profile.name, "Coins", tostring(Profile.coins), false)
    s:Save()
end

function Game.AddCoins(n)
    Profile.coins = Profile.coins + n
    Game.SaveScores()
end

-- A finished round's score: true when it is a new best.
function Game.RecordScore(score)
    Profile.coins = Profile.coins + score
    local best = score > Profile.best
    if best then Profile.best = score end
    Game.SaveScores()
    return best
end

-- ---- sound ---------------------------------------------------------------------------

local clips = {}
local function clip(name)
    clips[name] = clips[name] or Resources.LoadAudioClip("Sounds/" .. name)
    return clips[name]
end

-- The audio manager is a scene's node: the settings go to each new one.
function Game.ApplySound()
    local audio = Custom.AudioManager.Instance
    audio.AudioEnable = Profile.soundOn
    audio.AudioVolume = Profile.volume
    audio.MusicVolume = Profile.volume
end

function Game.SetSound(on, volume)
    Profile.soundOn = on
    Profile.volume = math.max(0, math.min(1, volume))
    local s = store()
    s:SetValue("Demo.SoundOn", tostring(on), false)
    s:SetValue("Demo.Volume", string.format("%.2f", Profile.volume), false)
    s:Save()
    Game.ApplySound()
end

-- A sound effect at the main camera, at the effects volume (silent when sound is off).
function Game.Play(name)
    local audio = Custom.AudioManager.Instance
    local camera = Camera.main
    if camera then
        return audio:PlayAudioClip(clip(name), camera.node, audio.AudioVolume, 1, false)
    end
    return audio:PlayAudioClip(clip(name))
end

-- ---- icons ---------------------------------------------------------------------------

-- Sprites of the icon atlas, cut once and shared. Every atlas request makes a new
-- sprite and takes a load of the atlas bundle; the cache keeps one load for all its
-- sprites and gives each further one back at once.
local icons = {}
local holding -- the cached sprite whose load the cache keeps
local function alive(sprite)
    return sprite ~= nil and not IsNull(sprite) and not IsNull(sprite.texture)
end
function Game.Icon(name)
    local sprite = icons[name]
    if not alive(sprite) then
        sprite = Custom.UIAtlasTool.Instance:GetSpriteSync(Game.atlas, name)
        icons[name] = sprite
        if sprite and alive(holding) then
            Custom.ResourcesManager.Instance:ReleaseTemplate(Game.atlas)
        elseif sprite then
            holding = sprite
        end
    end
    return sprite
end

-- ---- tips and languages -------------------------------------------------------------------

function Game.Tip(text)
    Custom.UIFloatingMsgBox.Instance:ShowText(text)
end

Game.languageListeners = {}
function Game.SetLanguage(id)
    local manager = Custom.LocalizationManager.Instance
    if manager.m_currentLanguageID == id then return end
    manager:SetLanguage(id)
    LogTool.Log("BrioDemo: language " .. Custom.LocalizationConfig.GetName(id))
    for _, refresh in pairs(Game.languageListeners) do refresh() end
end

-- The language switch the login and main windows both carry: a click on
-- "@BtnEnglish" or "@BtnChinese" switches, ShowLanguage lights the current one.
local LANGUAGE_BUTTONS = { ["@BtnEnglish"] = 0, ["@BtnChinese"] = 1 }
local LIT, DIM = { 0.36, 0.55, 0.95 }, { 0.3, 0.34, 0.46 }

function Game.BindLanguageButtons(window)
    for button, id in pairs(LANGUAGE_BUTTONS) do
        window:RegisterClickListener(button, function()
            Game.Play("Click")
            Game.SetLanguage(id)
        end)
    end
end

function Game.ShowLanguage(window)
    local current = Custom.LocalizationManager.Instance.m_currentLanguageID
    for button, id in pairs(LANGUAGE_BUTTONS) do
        local c = current == id and LIT or DIM
        window:SetImageColor(button, c[1], c[2], c[3])
    end
end

-- ---- scenes ---------------------------------------------------------------------------------

-- Opens the window of the scene just loaded (the Boot scene's at start).
function Game.OnLevelWasLoaded(level)
    Game.ApplySound()
    local window = Game.windowOfScene[level]
    if window then Custom.UIManager.Instance:OpenWindow(window) end
end

-- Loads a scene by name; `done` runs once it is there.
function Game.GoTo(scene, done)
    LogTool.Log("BrioDemo: going to the " .. scene .. " scene")
    Custom.ScenesManager.Instance:LoadSceneAsync(scene, function()
        if done then done() end
    end)
end

return Game
