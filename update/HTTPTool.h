#pragma once
// Fetching a URL without blocking the game: text, bytes, a texture, a sprite, or a
// file saved to disk. Each fetch is a routine on the frame task scheduler
// (ScriptThread): it starts the engine's web request, waits until it is done and
// hands the result, or nothing on failure, to the callback on the main thread.
// Every fetch but SimpleGet adds the anti-cache parameter "p" (GetURL). Failures
// are logged with the caller's URL; a callback that throws is logged too.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Asset.h"
#include "engine/WebRequest.h"

namespace Custom {

class HTTPTool {
public:
    HTTPTool() = delete;

    // The largest body a text, bytes or texture fetch accepts (default 64 MiB);
    // a larger one fails like any other fetch.
    static constexpr std::string_view kMaxBodySetting = "HTTPTool.MaxBodyBytes";

    using TextCallback = std::function<void(std::optional<std::string>)>;

    static void GetText(const std::string& url, TextCallback onLoad);
    // The body's bytes.
    static void GetBytes(const std::string& url, TextCallback onLoad);
    // The body decoded into a texture (PNG, JPEG, ...); the callback owns it.
    static void GetTexture(const std::string& url,
                           std::function<void(std::shared_ptr<engine::Texture>)> onLoad);
    // A sprite over the whole texture, pivot at its centre; not called on failure.
    // The sprite keeps its texture alive.
    static void GetSprite(const std::string& url,
                          std::function<void(std::shared_ptr<engine::Sprite>)> onLoad);
    // GetText of exactly `url`, without the anti-cache parameter.
    static void SimpleGet(const std::string& url, TextCallback onLoad);
    // GetBytes, then FileUtil::WriteFile of the body (relative to the cache unless
    // isAbsolutePath) and finishAction(true); finishAction(false) when nothing came.
    static void DownLoadFile(const std::string& url, const std::string& localFilePath,
                             bool isAbsolutePath, const std::function<void(bool)>& finishAction);

    // url + "?p=" (or "&p=" when it has a query) + the local time as
    // "yyyy_MM_dd_hh_mm_ss_fff_" (12-hour clock) + a random number 0..9999.
    static std::string GetURL(const std::string& url);
    // A started web request for GetURL(url); the caller waits on it.
    static std::shared_ptr<engine::WebRequest> GetWeb(
        const std::string& url, const engine::WebRequestOptions& options = {});

    // `reference` resolved against the URL it was found at: absolute URLs
    // ("scheme://...") stay, "/path" keeps the base's scheme and host, anything else
    // replaces the base's last path segment. Lets content folders be served from
    // anywhere.
    static std::string ResolveURL(const std::string& base, const std::string& reference);
    // "http://..." or "https://...", letter case ignored.
    static bool IsWebURL(const std::string& url);
};

}  // namespace Custom
