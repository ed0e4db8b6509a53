-- The demo game played through its windows as a player would, offline:
--   brio script demo/BrioDemo/Tests/game.lua --package demo/BrioDemo --offline --data DIR [-- again]
-- Clicks, taps, typing and drags go through the host's input at screen
-- positions; the checks look at what the game did (the local store, the
-- windows and scenes, the recycled rows, the ad's reward, the posted score).
-- "again" runs on the data of a first run: the store brings the player back.
-- Prints "game: N checks passed, M failed"; the exit status is M.
local Check = require("Check")
local Case, Eq, WaitFor, Click = Check.Case, Check.Eq, Check.WaitFor, Check.Click
local again = arg[1] == "again"

Host.SetScreen(1280, 720)
assert(Host.Boot(), "the package's first scene")
local Login, Main = nil, nil
assert(WaitFor(function()
    return UIMgr and UIMgr.Windows.PanelLogin and UIMgr.Windows.PanelLogin.window ~= nil
end), "the login window opens at start")
Login, Main = UIMgr.Windows.PanelLogin, UIMgr.Windows.PanelMain
local Game = require("Demo.Game")
local Ads = require("Demo.Ads")
local Ranking = require("Demo.Ranking")
local store = LocalData.Instance

local function scene() return SceneManager.GetActiveScene().name end
-- Every floating tip the game asks for (the panel shows them one after another).
local tipped = {}
local tip = Game.Tip
Game.Tip = function(text)
    tipped[text] = true
    tip(text)
end
local function tips()
    local asked = tipped
    tipped = {}
    return asked
end
-- Every sound the game plays, with the source it made.
local played = {}
local play = Game.Play
Game.Play = function(name)
    local source = play(name)
    played[#played + 1] = { name = name, source = source }
    return source
end
local function lastSound() return played[#played] end

local function login(name)
    local w = Login.window
    Click(w:GetTransform("@InputName"))
    Host.Key("ctrl+a")
    Host.Type(name)
    Click(w:GetTransform("@BtnPlay"))
    return WaitFor(function() return scene() == "Lobby" and Main.window and not IsNull(Main.window) end)
end

if again then
    Case("the store brings the player and the settings back", function()
        local w = Login.window
        Eq(w:GetInputField("@InputName"), "Ann", "the remembered name")
        Eq(w:GetLabelText("@Best"), Game.Text(104, 7), "the best score, per player")
        Eq(Custom.LocalizationManager.Instance.m_currentLanguageID, 1, "the stored language")
        Eq(Custom.AudioManager.Instance.AudioEnable, false, "sound stays off")
        assert(math.abs(Custom.AudioManager.Instance.AudioVolume - 0.5) < 0.05, "the volume")
        Click(w:GetTransform("@BtnPlay"))
        assert(WaitFor(function() return scene() == "Lobby" end), "straight to the game")
        Eq(Main.window:GetLabelText("@Coins"), "58", "8 taps and an ad's 50 coins")
    end)
    Check.Finish("game again")
end

Case("the boot: first loading panel, then the login window", function()
    Eq(scene(), "Boot")
    assert(WaitFor(function() return Custom.UIWindowFirstLoading.Existing() == nil end, 60),
           "the first loading panel closes half a second after the start")
    local w = Login.window
    Eq(w.m_WindowName, "PanelLogin")
    Eq(w:GetLabelText("@Title"), "Star Tap")
    Eq(w:GetInputField("@InputName"), "", "no name stored yet")
end)

Case("playing needs a name", function()
    Click(Login.window:GetTransform("@BtnPlay"))
    Host.RunFrames(2)
    assert(tips()[Game.Text(105)], "a tip asks for a name")
    Eq(scene(), "Boot", "still at the login")
    Eq(lastSound().name, "Click", "a button sounds")
    Eq(lastSound().source.clip.name, "Click")
end)

Case("the language switch relabels the window and is stored", function()
    local w = Login.window
    Click(w:GetTransform("@BtnChinese"))
    Eq(Custom.LocalizationManager.Instance.m_currentLanguageID, 1)
    Eq(w:GetLabelText("@Title"), "点星星", "a localized label follows")
    Eq(store:GetValue("Localization"), "1")
    Click(w:GetTransform("@BtnEnglish"))
    Eq(w:GetLabelText("@Title"), "Star Tap")
    Eq(store:GetValue("Localization"), "0")
end)

Case("login: the name is stored and the Lobby scene opens the main window", function()
    local loginWindow = Login.window
    assert(login("  Ann "), "the main window in the Lobby scene")
    assert(IsNull(loginWindow), "the Boot scene's window went with its scene")
    Eq(store:GetValue("Demo.Name"), "Ann", "trimmed and stored")
    Eq(Main.window:GetLabelText("@PlayerName"), "Ann")
    Host.RunFrames(2)
    assert(tips()[Game.Text(122, "Ann")], "a greeting")
end)

local list
Case("the ranking: 10,000 entries in a few recycled rows", function()
    list = Main.window:GetComponentByString("@List", "ItemList")
    Eq(list.m_total_count, Ranking.count)
    assert(list.Count > 0 and list.Count <= 14, "only the rows in view and a margin: " .. list.Count)
    local first = list.m_trans_list[0]
    Eq(first:Find("Rank"):GetComponent(Text).text, "1")
    Eq(first:Find("Icon"):GetComponent(Image).sprite.name, "MedalGold")
    local pool = list.m_object_pool.m_trans_list.Count
    local fills = Main.fills
    -- Drag the list up: later rows come into view in the same items.
    local view = Main.window:GetTransform("@List")
    local x, y = Check.Centre(view)
    Host.Drag(x, y - 150, x, y + 150, 12)
    Host.RunFrames(30)
    assert(list.m_cur_index > 0, "the list moved on: " .. list.m_cur_index)
    assert(Main.fills > fills, "rows were filled again")
    Eq(list.m_object_pool.m_trans_list.Count, pool, "no new row was made")
    -- The end of the list: the player, with no score yet, is last.
    Main.window:GetUIScrollRect("@List").verticalNormalizedPosition = 0
    Host.RunFrames(3)
    local last = list.m_trans_list[list.Count - 1]
    Eq(last:Find("Name"):GetComponent(Text).text, "Ann")
    Eq(last:Find("Rank"):GetComponent(Text).text, "10000")
    -- A click on a row says who is there.
    Click(last)
    Host.RunFrames(2)
    assert(tips()[Game.Text(129, 10000, "Ann", 0)], "the row's tip")
end)

Case("a round: taps count, the best score and coins are stored", function()
    local w = Main.window
    Click(w:GetTransform("@BtnStar"))
    Eq(w:GetLabelText("@Score"), Game.Text(114, 0), "no round, no score")
    Click(w:GetTransform("@BtnStart"))
    assert(Main.round, "a round runs")
    assert(not w:GetUIButton("@BtnStart").interactable, "one round at a time")
    for _ = 1, 7 do Click(w:GetTransform("@BtnStar")) end
    Eq(lastSound().name, "Tap")
    Eq(w:GetLabelText("@Score"), Game.Text(114, 7), "quick taps all count")
    assert(WaitFor(function() return Main.round == nil end, 11 * 60), "ten seconds later the round ends")
    local box = Custom.UIMsgBox.Instance
    assert(box.node.activeSelf, "the result in a message box")
    Eq(box.m_TextContent.text, Game.Text(115, 7) .. "\n" .. Game.Text(116))
    Click(box.m_BtnOnlyOK)
    assert(IsNull(box) or not box.node.activeSelf, "OK closes it")
    Eq(store:GetValue("Ann", "Best"), "7")
    Eq(store:GetValue("Ann", "Coins"), "7")
    Eq(w:GetLabelText("@Best"), Game.Text(104, 7))
    -- The ranking now places the player by the new best, and shows the place.
    local rank = Ranking.PlayerRank(7)
    Host.RunFrames(2)
    local found = false
    for i = 0, list.Count - 1 do
        local row = list.m_trans_list[i]
        if row:Find("Name"):GetComponent(Text).text == "Ann" then
            found = row:Find("Rank"):GetComponent(Text).text == tostring(rank + 1)
        end
    end
    assert(found, "the player's row at rank " .. (rank + 1))
    Eq(DesktopGamesServices.PostedScores().Count, 0, "offline: nothing posted")
end)

Case("a rewarded ad grants coins", function()
    local w = Main.window
    Click(w:GetTransform("@BtnAd"))
    assert(WaitFor(function() return Ads.granted == 1 end, 120), "the reward arrives")
    Eq(store:GetValue("Ann", "Coins"), "57")
    Eq(w:GetLabelText("@Coins"), "57")
    Eq(lastSound().name, "Reward")
    -- The same scene's next ad is not ready yet: a tip says so.
    Click(w:GetTransform("@BtnAd"))
    Host.RunFrames(2)
    assert(tips()[Game.Text(118)], "no second ad at once")
    local calls = DesktopAdSDK.Calls()
    local shown = 0
    for i = 0, calls.Count - 1 do
        if calls[i] == "ShowAd(gift)" then shown = shown + 1 end
    end
    Eq(shown, 1, "one ad shown, for the gift scene")
end)

Case("settings: tabs, sound off, volume and language, all stored", function()
    local w = Main.window
    local ranking, settings = w:GetTransform("@PageRanking"), w:GetTransform("@PageSettings")
    Click(w:GetTransform("@TabSettings"))
    assert(settings.activeSelf and not ranking.activeSelf, "the settings page")
    Click(w:GetTransform("@ToggleSound"))
    Eq(Custom.AudioManager.Instance.AudioEnable, false, "sound off")
    Eq(store:GetValue("Demo.SoundOn"), "false")
    Click(w:GetTransform("@BtnEnglish"))
    Eq(lastSound().source.volume, 0, "a silent click")
    local slider = w:GetTransform("@SliderVolume").screenRect
    Host.Drag(slider.x + slider.width - 12, slider.y + 10, slider.x + slider.width / 2, slider.y + 10, 6)
    local volume = Custom.AudioManager.Instance.AudioVolume
    assert(math.abs(volume - 0.5) < 0.05, "half volume: " .. volume)
    Eq(store:GetValue("Demo.Volume"), string.format("%.2f", volume))
    Eq(w:GetLabelText("@VolumeValue"), string.format("%d%%", math.floor(volume * 100 + 0.5)))
    Click(w:GetTransform("@BtnChinese"))
    Eq(w:GetLabelText("@Best"), "最高分：7", "formatted labels follow the language")
    Click(w:GetTransform("@TabRanking"))
    assert(ranking.activeSelf and not settings.activeSelf, "back to the ranking")
end)

Case("the leaderboard takes a new best once signed in", function()
    Host.SetReachability("lan")
    Main.PostScore(12)
    assert(WaitFor(function() return #Main.posted == 1 end, 120), "signed in and posted")
    local posted = DesktopGamesServices.PostedScores()
    Eq(posted.Count, 1)
    Eq(posted[0].score, 12)
    Host.SetReachability("offline")
end)

Case("log out: back to the Boot scene, its window reopens", function()
    local boot = Custom.GlobalManager.Instance
    local mainWindow = Main.window
    Click(mainWindow:GetTransform("@BtnLogout"))
    assert(WaitFor(function() return scene() == "Boot" and Login.window and not IsNull(Login.window) end),
           "the login window again")
    assert(IsNull(mainWindow), "the Lobby's window went with its scene")
    Host.RunFrames(2)
    Eq(Custom.GlobalManager.Instance, boot, "one boot, kept")
    local boots = 0
    local roots = SceneManager.GetRootNodes()
    for i = 0, roots.Count - 1 do
        if roots[i]:GetComponent(Custom.GlobalManager) then boots = boots + 1 end
    end
    Eq(boots, 1, "the scene's copy of the boot node removed itself")
    Eq(Login.window:GetInputField("@InputName"), "Ann", "the name is remembered")
    Eq(Login.window:GetLabelText("@Best"), Game.Text(104, 7))
    assert(login("Ann"), "and into the game again")
end)

Case("broken parts of a window leave the game running", function()
    local w = Main.window
    -- The coin's animation without frames, the ranking without a row template,
    -- the tabs without pages.
    local coin = w:GetComponentByString("@Coin", "UIAnimation")
    coin.lSprites = {}
    local broken = w:GetComponentByString("@List", "ItemList")
    broken.m_template = nil
    broken.m_cell_size = Vector2.New(0, 0)
    broken:Init(Main.FillRow)
    broken:SetDynamicTotalCount(100)
    local tabs = w:GetComponentByString("@Tabs", "TabGroup")
    tabs:Clear()
    Click(w:GetTransform("@TabSettings"))
    Host.RunFrames(10)
    -- A round still plays.
    Click(w:GetTransform("@BtnStart"))
    Click(w:GetTransform("@BtnStar"))
    assert(WaitFor(function() return Main.round == nil end, 11 * 60), "the round ends")
    Eq(Main.lastScore, 1)
    Click(Custom.UIMsgBox.Instance.m_BtnOnlyOK)
end)

Check.Finish("game")
