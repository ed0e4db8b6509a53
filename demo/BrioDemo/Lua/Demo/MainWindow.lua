-- The main window (PanelMain, Lobby scene): a ten-second round of tapping the
-- star, a rewarded ad for coins, and two tabs: the ranking of 10,000 players
-- in a recycling list, and the settings (sound, volume, language, games
-- services). The best score goes to the local store and the leaderboard.
local LogTool = Custom.LogTool
local ScriptThread = Custom.ScriptThread
local Game = require("Demo.Game")
local Ads = require("Demo.Ads")
local Ranking = require("Demo.Ranking")

local Main = { roundSeconds = 10, rounds = 0, posted = {} }

local MEDALS = { "MedalGold", "MedalSilver", "MedalBronze" }
-- Row backgrounds, made once: a fill makes no value that needs collecting.
local ROW_MINE = Color.New(1, 0.78, 0.3, 0.35)
local ROW_EVEN = Color.New(1, 1, 1, 0.07)
local ROW_ODD = Color.New(1, 1, 1, 0.03)
local ROW_ICONS = { "Star", "Heart", "Gem", "Coin", "Trophy" }

local function alive()
    return Main.window ~= nil and not IsNull(Main.window)
end

-- ---- labels -----------------------------------------------------------------------

function Main.Refresh()
    if not alive() then return end
    local w, profile = Main.window, Game.profile
    w:SetLabelText("@PlayerName", profile.name)
    w:SetLabelText("@Coins", tostring(profile.coins))
    w:SetLabelText("@Best", Game.Text(104, profile.best))
    local round = Main.round
    w:SetLabelText("@Timer", Game.Text(113, round and round.left or Main.roundSeconds))
    w:SetLabelText("@Score", Game.Text(114, round and round.score or Main.lastScore or 0))
    w:SetLabelText("@AdLabel", Game.Text(117, Ads.coins))
    Game.ShowLanguage(w)
    local pm = Custom.PlatformManager.Instance
    w:SetLabelText("@SignIn", Game.Text(pm.Authenticated and 125 or 127))
    w:SetImage("@SoundIcon", Game.Icon(profile.soundOn and "SoundOn" or "SoundOff"))
    w:SetLabelText("@VolumeValue", string.format("%d%%", math.floor(profile.volume * 100 + 0.5)))
end

-- ---- the ranking list ----------------------------------------------------------------

-- Each row's widgets, found once per pooled row (weak keys: rows go with their window).
local rows = setmetatable({}, { __mode = "k" })

local function rowParts(item)
    local parts = rows[item]
    if parts then return parts end
    parts = {
        bg = item:Find("Bg"):GetComponent(Image),
        rank = item:Find("Rank"):GetComponent(Text),
        icon = item:Find("Icon"):GetComponent(Image),
        name = item:Find("Name"):GetComponent(Text),
        score = item:Find("Score"):GetComponent(Text),
    }
    rows[item] = parts
    -- A click on a row says who it is; drags still scroll the list.
    Main.window:RegisterClickListener(item, function(node)
        local index = tonumber(node.name:match("(%d+)$"))
        if not index then return end
        local rank, name, score = Ranking.Entry(index, Game.profile.name, Game.profile.best)
        Game.Tip(Game.Text(129, rank, name, score))
    end)
    return parts
end

function Main.FillRow(item, index)
    local parts = rowParts(item)
    local rank, name, score, mine = Ranking.Entry(index, Game.profile.name, Game.profile.best)
    Main.fills = Main.fills + 1
    parts.rank.text = tostring(rank)
    parts.name.text = name
    parts.score.text = tostring(score)
    parts.icon.sprite = Game.Icon(MEDALS[rank] or ROW_ICONS[index % #ROW_ICONS + 1])
    parts.bg.color = mine and ROW_MINE or (index % 2 == 0 and ROW_EVEN or ROW_ODD)
end

function Main.ShowRanking()
    local list = Main.list
    if not list or IsNull(list) then return end
    list:SetDynamicTotalCount(Ranking.count)
end

-- Scrolls the ranking so that the player's row is in the middle of the view.
function Main.ScrollToPlayer()
    local list = Main.list
    if not list or IsNull(list) or list.m_cell_size.y <= 0 then return end
    local view = Main.window:GetTransform("@List").localRect.height
    local cell = list.m_cell_size.y
    local rank = Ranking.PlayerRank(Game.profile.best)
    local top = math.max(0, math.min(rank * cell - (view - cell) / 2, Ranking.count * cell - view))
    Main.window:GetUIScrollRect("@List"):StopMovement()
    list.m_content_root.anchoredPosition = Vector2.New(0, top)
end

-- ---- a round ---------------------------------------------------------------------------

function Main.StartRound()
    if Main.round then return end
    Game.Play("Click")
    local round = { score = 0, left = Main.roundSeconds }
    Main.round = round
    Main.window:GetUIButton("@BtnStart").interactable = false
    Main.window:GetUIButton("@BtnStar").interactable = true
    Main.Refresh()
    LogTool.Log("BrioDemo: round " .. (Main.rounds + 1) .. " starts")
    -- The round runs as a routine, a frame at a time, until its time is up.
    Main.routine = ScriptThread.Start(function()
        while round.left > 0 do
            coroutine.yield()
            if not alive() or Main.round ~= round then return end
            round.left = math.max(0, round.left - Time.deltaTime)
            Main.window:SetLabelText("@Timer", Game.Text(113, round.left))
        end
        Main.FinishRound(round)
    end)
end

function Main.Tap()
    local round = Main.round
    if not round then return end
    round.score = round.score + 1
    Game.Play("Tap")
    Main.window:SetLabelText("@Score", Game.Text(114, round.score))
end

function Main.FinishRound(round)
    Main.round = nil
    Main.rounds = Main.rounds + 1
    Main.lastScore = round.score
    local best = Game.RecordScore(round.score)
    LogTool.Log(string.format("BrioDemo: round %d over: %d taps%s", Main.rounds, round.score,
                              best and ", a new best" or ""))
    local w = Main.window
    w:GetUIButton("@BtnStart").interactable = true
    w:GetUIButton("@BtnStar").interactable = false
    Main.Refresh()
    Main.ShowRanking()
    Main.ScrollToPlayer()
    if best then Main.PostScore(round.score) end
    local text = Game.Text(115, round.score)
    if best then text = text .. "\n" .. Game.Text(116) end
    Custom.UIMsgBox.Instance:ShowMsgBoxOK(Game.Text(123), text, Game.Text(0), nil, true)
end

-- The leaderboard takes a new best once the player is signed in (the boot
-- starts a sign-in; offline there is none).
function Main.PostScore(score)
    if Application.internetReachability == NetworkReachability.NotReachable then
        LogTool.Log("BrioDemo: offline; the best score stays on this device")
        return
    end
    ScriptThread.Start(function()
        local pm = Custom.PlatformManager.Instance
        coroutine.yield(function() return not pm.Authenticating end)
        if not pm.Authenticated then
            local answer
            pm:Authenticate(function(ok) answer = ok end)
            coroutine.yield(function() return answer ~= nil end)
        end
        if pm.Authenticated then
            pm:PostToLeaderboard(score, 1)
            table.insert(Main.posted, score)
            LogTool.Log("BrioDemo: posted " .. score .. " to the leaderboard")
        end
        Main.Refresh()
    end)
end

-- ---- the window ----------------------------------------------------------------------------

function Main.OnShow(window)
    Main.window = window
    Main.round = nil
    Main.fills = 0
    window:SetImage("@Avatar", Game.Icon("Avatar"))
    window:SetImage("@TrophyIcon", Game.Icon("Trophy"))
    window:SetImage("@ClockIcon", Game.Icon("Clock"))
    window:SetImage("@AdIcon", Game.Icon("Video"))
    window:GetUIButton("@BtnStar").interactable = false

    -- Tabs: the ranking and the settings.
    Main.tabs = window:GetComponentByString("@Tabs", "TabGroup")
    window:RegisterClickListener("@TabRanking", function()
        Game.Play("Click")
        Main.tabs:Switch(0)
    end)
    window:RegisterClickListener("@TabSettings", function()
        Game.Play("Click")
        Main.tabs:Switch(1)
    end)
    Main.tabs:Switch(0)

    -- The ranking: one pooled row per visible line, filled as it scrolls.
    Main.list = window:GetComponentByString("@List", "ItemList")
    Main.list:Init(Main.FillRow)
    Main.ShowRanking()

    -- The round, the ad, the way back.
    window:RegisterClickListener("@BtnStart", Main.StartRound)
    -- Every press counts: quick taps would be double clicks to a click listener.
    window:RegisterEventListener("@BtnStar", "OnPointerDown", Main.Tap)
    window:RegisterClickListener("@BtnAd", function()
        Game.Play("Click")
        if not Ads.Watch() then Game.Tip(Game.Text(118)) end
    end)
    window:RegisterClickListener("@BtnLogout", function()
        Game.Play("Click")
        Main.round = nil
        Game.GoTo("Boot")
    end)

    -- Settings.
    local profile = Game.profile
    window:GetUIToggle("@ToggleSound"):SetIsOnWithoutNotify(profile.soundOn)
    window:GetUISlider("@SliderVolume"):SetValueWithoutNotify(profile.volume)
    window:RegisterToggleValueChanged("@ToggleSound", function(on)
        Game.SetSound(on, Game.profile.volume)
        Game.Play("Click")
        Main.Refresh()
    end)
    window:RegisterSliderValueChanged("@SliderVolume", function(v)
        Game.SetSound(Game.profile.soundOn, v)
        Main.Refresh()
    end)
    Game.BindLanguageButtons(window)
    window:RegisterClickListener("@BtnLeaderboard", function()
        Game.Play("Click")
        local pm = Custom.PlatformManager.Instance
        if pm.Authenticated then pm:ShowLeaderboardUI() else Game.Tip(Game.Text(127)) end
    end)

    Game.languageListeners.main = Main.Refresh
    Main.Refresh()
    Game.Tip(Game.Text(122, profile.name))
end

function Main.OnHide(window)
    Game.languageListeners.main = nil
end

-- An ad's reward: coins, a sound and a tip.
function Main.OnAdReward(coins)
    Game.AddCoins(coins)
    Game.Play("Reward")
    Game.Tip(Game.Text(119, coins))
    Main.Refresh()
end

return Main
