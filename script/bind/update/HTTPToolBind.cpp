// Lua exposure of the HTTP fetches. Callbacks get nil on failure.
#include <utility>

#include "script/BindSupport.h"
#include "update/HTTPTool.h"
#include "update/ScriptCallback.h"

namespace brio::lua {

using Custom::HTTPTool;

void BindHTTPTool() {
    using S = const std::string&;
    using Fn = engine::FunctionPtr;
    using Custom::ScriptCallback;
    Binder<HTTPTool> b;
    b.Name("HTTPTool", "Custom")
        .Method("GetText",
                [](S url, Fn cb) {
                    HTTPTool::GetText(url,
                                      ScriptCallback<std::optional<std::string>>(std::move(cb)));
                })
        .Method("GetBytes",
                [](S url, Fn cb) {
                    HTTPTool::GetBytes(url,
                                       ScriptCallback<std::optional<std::string>>(std::move(cb)));
                })
        .Method("SimpleGet",
                [](S url, Fn cb) {
                    HTTPTool::SimpleGet(url,
                                        ScriptCallback<std::optional<std::string>>(std::move(cb)));
                })
        .Method("GetTexture",
                [](S url, Fn cb) {
                    HTTPTool::GetTexture(
                        url, ScriptCallback<std::shared_ptr<engine::Texture>>(std::move(cb)));
                })
        .Method("GetSprite",
                [](S url, Fn cb) {
                    HTTPTool::GetSprite(
                        url, ScriptCallback<std::shared_ptr<engine::Sprite>>(std::move(cb)));
                })
        .Method("DownLoadFile",
                [](S url, S path, bool isAbsolutePath, Fn cb) {
                    HTTPTool::DownLoadFile(url, path, isAbsolutePath,
                                           ScriptCallback<bool>(std::move(cb)));
                })
        .Method("GetURL", &HTTPTool::GetURL)
        .Method("GetWeb", [](S url) { return HTTPTool::GetWeb(url); })
        .Method("ResolveURL", &HTTPTool::ResolveURL);
}

}  // namespace brio::lua
