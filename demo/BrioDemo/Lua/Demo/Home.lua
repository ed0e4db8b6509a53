-- The home window (PanelHome): its icon from the shared atlas, a language
-- switch asked through the message box, a message and a floating tip. Its
-- labels carry LocalizationText, so they follow a language switch.
local LanguageConfig = Custom.LanguageConfig
local LogTool = Custom.LogTool

local Home = { tips = 0 }

local function Text(id)
    return LanguageConfig.GetText(id) or ""
end

function Home.OnShow(window)
    window:SetImage("@Icon", "Atlas/UIAtlas", "Star")
    window:RegisterClickListener("@BtnLanguage", function()
        local manager = Custom.LocalizationManager.Instance
        Custom.UIMsgBox.Instance:ShowMsgBoxOKCancel(Text(100), Text(105), function(ok)
            if ok then manager:SetLanguage(1 - manager.m_currentLanguageID) end
        end, true)
    end)
    window:RegisterClickListener("@BtnMessage", function()
        Custom.UIMsgBox.Instance:ShowMsgBoxOK(Text(100), Text(104), Text(0), nil, true)
    end)
    -- With a table as `self`: the callback gets it first, then the node and the event.
    window:RegisterEventListener("@BtnTip", "OnClick", function(self, node, event)
        self.tips = self.tips + 1
        Custom.UIFloatingMsgBox.Instance:ShowText(Text(106))
    end, Home)
    LogTool.Log("BrioDemo: " .. window.m_WindowName .. " has " .. window.m_ListWidgetUnit.Count ..
                " bound nodes")
end

function Home.OnHide(window)
    LogTool.Log("BrioDemo: PanelHome hidden after " .. Home.tips .. " tips")
end

return Home
