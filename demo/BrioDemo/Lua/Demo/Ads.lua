-- Rewarded ads through YoMobManager (the desktop SDK plays them by itself):
-- initialised and preloaded at start; Watch() shows the gift scene's ad and
-- grants the reward when the SDK reports it.
local LogTool = Custom.LogTool

local Ads = { coins = 50, loaded = false, granted = 0 }

local function platform()
    if Application.platform == RuntimePlatform.IPhonePlayer then return YoMobPlatform.IOS end
    return YoMobPlatform.Google
end

function Ads.Init(onReward)
    Ads.onReward = onReward
    Ads.scene = YoMobConfig.GetGiftSceneID(platform())
    YoMobManager.SetSDKInitFinishedCallback(function(appid)
        LogTool.Log("BrioDemo: ad SDK ready (" .. appid .. ")")
        YoMobManager.PreloadAd()
    end)
    YoMobManager.SetPreloadAdSuccessCallback(function() Ads.loaded = true end)
    YoMobManager.SetPreloadAdFailedCallback(function(report)
        LogTool.LogWarning("BrioDemo: no ads: " .. report)
    end)
    YoMobManager.SetAdRewardSuccessCallback(function(scene)
        Ads.granted = Ads.granted + 1
        LogTool.Log(string.format("BrioDemo: ad %s rewarded: +%d coins", scene, Ads.coins))
        if Ads.onReward then Ads.onReward(Ads.coins) end
    end)
    YoMobManager.SetAdRewardFailedCallback(function(scene)
        LogTool.LogWarning("BrioDemo: ad " .. scene .. " gave no reward")
    end)
    YoMobManager.SetAdShowFailedCallback(function(report)
        LogTool.LogWarning("BrioDemo: the ad did not show: " .. report)
    end)
    YoMobManager.Initialize(YoMobConfig.GetAppID(platform()))
end

-- Shows the ad when one is ready; false when none is.
function Ads.Watch()
    if not YoMobManager.CouldShowAd(Ads.scene) then return false end
    LogTool.Log("BrioDemo: showing ad " .. Ads.scene)
    YoMobManager.ShowAd(Ads.scene)
    return true
end

return Ads
