// Lua exposure of the HTTP fetches. Callbacks get nil on failure.
#include "script/BindSupport.h"
#include "update/HTTPTool.h"

namespace brio::lua {

using Custom::HTTPTool;

void BindHTTPTool() {
    using S = const std::string&;
    using TextCb = std::function<void(std::optional<std::string>)>;
    Binder<HTTPTool> b;
    b.Name("HTTPTool", "Custom")
        .Method("GetText", [](S url, TextCb cb) { HTTPTool::GetText(url, std::move(cb)); })
        .Method("GetBytes", [](S url, TextCb cb) { HTTPTool::GetBytes(url, std::move(cb)); })
        .Method("SimpleGet", [](S url, TextCb cb) { HTTPTool::SimpleGet(url, std::move(cb)); })
        .Method("GetTexture",
                [](S url, std::function<void(std::shared_ptr<engine::Texture>)> cb) {
                    HTTPTool::GetTexture(url, std::move(cb));
                })
        .Method("GetSprite",
                [](S url, std::function<void(std::shared_ptr<engine::Sprite>)> cb) {
                    HTTPTool::GetSprite(url, std::move(cb));
                })
        .Method("DownLoadFile",
                [](S url, S path, bool isAbsolutePath, std::function<void(bool)> cb) {
                    HTTPTool::DownLoadFile(url, path, isAbsolutePath, std::move(cb));
                })
        .Method("GetURL", [](S url) { return HTTPTool::GetURL(url); })
        .Method("GetWeb", [](S url) { return HTTPTool::GetWeb(url); })
        .Method("ResolveURL", [](S base, S ref) { return HTTPTool::ResolveURL(base, ref); });
}

}  // namespace brio::lua
