-- The hello window (Resources/UI/PanelHello.json): the game's name, a line of
-- text and a button that answers with a floating tip.
local LanguageConfig = Custom.LanguageConfig

local Hello = { greetings = 0 }

-- The text `id` of the current language, with "{0}" filled in.
local function Text(id, value)
    local text = LanguageConfig.GetText(id) or ("#" .. id)
    return (text:gsub("{0}", tostring(value or "")))
end

function Hello.OnShow(window)
    Hello.window = window
    window:SetLabelText("@Title", Text(100))
    window:SetLabelText("@Message", Text(101))
    window:SetLabelText("@BtnHello/Label", Text(102))
    window:RegisterClickListener("@BtnHello", function() Hello.SayHello() end)
end

function Hello.OnHide(window)
    Hello.window = nil
end

function Hello.SayHello()
    Hello.greetings = Hello.greetings + 1
    Custom.UIFloatingMsgBox.Instance:ShowText(Text(103, Text(100)))
end

return Hello
