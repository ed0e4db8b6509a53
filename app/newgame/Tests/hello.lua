-- The game booted and played headless, as a player would:
--   brio script Tests/hello.lua --package .
-- Prints "hello: N checks passed, M failed"; the exit status is 1 when any failed.
local T = dofile("checks.lua")

Host.SetScreen(1280, 720)
T.check(Host.Boot(), "the package's first scene loads")

T.case("the hello window opens at start", function()
    assert(T.waitFor(function() return UIMgr and UIMgr.Windows.PanelHello.window end),
           "no hello window")
    T.eq(UIMgr.Windows.PanelHello.window:GetLabelText("@Title"), Custom.LanguageConfig.GetText(100),
         "the title")
end)

T.case("the button says hello", function()
    local Hello = UIMgr.Windows.PanelHello
    local button = Hello.window:GetTransform("@BtnHello")
    local r = button.screenRect
    Host.Click(r.x + r.width / 2, r.y + r.height / 2)
    T.eq(Hello.greetings, 1, "greetings after one click")
end)

T.finish("hello: ")
