-- Windows, the shared atlas and sprites of the icon atlas through the resource
-- manager, as a game preloads them at start: from the asset bundles of
-- AssetBundles/<platform>/ with IsUseAssetBundle on, from the sources in
-- Resources/ForAssetBundles/ without.
local ResourcesManager = Custom.ResourcesManager
local ScriptThread = Custom.ScriptThread
local LogTool = Custom.LogTool

local DemoResources = {}

function DemoResources.Show()
    local rm = ResourcesManager.Instance
    local lobby = rm:GetUIInstanceSync("UI/PanelLobby", "PanelLobby")
    if lobby then
        LogTool.Log("BrioDemo: window " .. lobby.name .. " is open")
    end
    -- A second window shares the atlas bundle; closing it gives its reference back.
    local notice = rm:GetUIInstanceSync("UI/PanelNotice", "PanelNotice")
    if notice then
        ScriptThread.DoAction(function()
            rm:ReleaseUIInstance(notice)
            LogTool.Log("BrioDemo: window PanelNotice closed")
        end, 1)
    end
    -- Sprites of the UI atlas: its texture is a bundle of its own, its sprites are
    -- listed in Config/AtlasInfo.xml. Each request makes a new sprite.
    local atlas = Custom.UIAtlasTool.Instance
    local star = atlas:GetSpriteSync("Atlas/UIAtlas", "Star")
    if star then
        LogTool.Log(string.format("BrioDemo: sprite %s %dx%d from the atlas", star.name,
                                  star.rect.width, star.rect.height))
    end
    atlas:GetSprite("Atlas/UIAtlas", "Trophy", function(trophy)
        if trophy then
            LogTool.Log(string.format("BrioDemo: sprite %s %dx%d, asked for by callback", trophy.name,
                                      trophy.rect.width, trophy.rect.height))
        end
    end)
    if ResourcesManager.IsUseAssetBundle then
        rm:LoadAssetBundle("common/atlas", "Icons", function(texture)
            if texture then
                LogTool.Log(string.format("BrioDemo: atlas texture %dx%d", texture.width, texture.height))
            end
        end)
    end
end

return DemoResources
