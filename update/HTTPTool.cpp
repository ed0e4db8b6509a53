#include "update/HTTPTool.h"

#include <exception>
#include <random>
#include <stdexcept>

#include "data/NumberParser.h"
#include "engine/DateTime.h"
#include "engine/Debug.h"
#include "engine/Image.h"
#include "engine/Routine.h"
#include "engine/Text.h"
#include "shell/ScriptThread.h"
#include "storage/FileUtil.h"

namespace Custom {

namespace {

// The request's result in the form a fetch hands on.
enum class Form { Text, Bytes };

// The largest body a fetch keeps in memory ("HTTPTool.MaxBodyBytes", default 64 MiB).
engine::WebRequestOptions FetchOptions() {
    engine::WebRequestOptions options;
    options.maxBodyBytes =
        NumberParser::PositiveSetting<uint64_t>(HTTPTool::kMaxBodySetting, 64u << 20);
    return options;
}

void MissingCallback(std::string_view where) {
    engine::Debug::LogException("NullReferenceException",
                                std::string(where) + " was given no callback");
}

engine::Routine FetchImp(std::string url, bool antiCache, Form form, std::string tag,
                         HTTPTool::TextCallback onLoad) {
    auto request = engine::WebRequest::Get(antiCache ? HTTPTool::GetURL(url) : url, FetchOptions());
    co_await engine::WaitFor(request);
    try {
        std::optional<std::string> result;
        if (request->Error().empty())
            result = form == Form::Text ? request->Text() : request->Bytes();
        else
            engine::Debug::LogErrorFormat("{0}:访问URL {1} 失败，错误信息{2}", tag, url,
                                          request->Error());
        if (!onLoad) {
            MissingCallback(tag);
            co_return;
        }
        onLoad(std::move(result));
    } catch (const std::exception& e) {
        engine::Debug::LogException(e);
    }
}

engine::Routine TextureImp(std::string url,
                           std::function<void(std::shared_ptr<engine::Texture>)> onLoad) {
    auto request = engine::WebRequest::Get(HTTPTool::GetURL(url), FetchOptions());
    co_await engine::WaitFor(request);
    try {
        std::shared_ptr<engine::Texture> texture;
        std::string error = request->Error();
        if (error.empty()) {
            try {
                auto t = std::make_shared<engine::Texture>();
                engine::LoadTexture(*t, request->Bytes());
                t->path = url;
                texture = std::move(t);
            } catch (const engine::ImageError& e) {
                error = e.what();
            }
        }
        if (!error.empty())
            engine::Debug::LogErrorFormat("HTTPTool.GetTextureImp:访问URL {0} 失败，错误信息{1}",
                                          url, error);
        if (!onLoad) {
            MissingCallback("HTTPTool.GetTextureImp");
            co_return;
        }
        onLoad(std::move(texture));
    } catch (const std::exception& e) {
        engine::Debug::LogException(e);
    }
}

// A sprite that owns the texture it shows.
class WebSprite : public engine::Sprite {
public:
    std::shared_ptr<engine::Texture> ownedTexture;
};

bool IsAbsolute(const std::string& url) {
    auto colon = url.find("://");
    if (colon == std::string::npos || colon == 0) return false;
    for (size_t i = 0; i < colon; ++i) {
        char c = url[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!ok) return false;
    }
    return true;
}

}  // namespace

void HTTPTool::GetText(const std::string& url, TextCallback onLoad) {
    ScriptThread::Start(FetchImp(url, true, Form::Text, "HTTPTool.GetTextImp", std::move(onLoad)));
}

void HTTPTool::GetBytes(const std::string& url, TextCallback onLoad) {
    ScriptThread::Start(
        FetchImp(url, true, Form::Bytes, "HTTPTool.GetBytesImp", std::move(onLoad)));
}

void HTTPTool::SimpleGet(const std::string& url, TextCallback onLoad) {
    ScriptThread::Start(
        FetchImp(url, false, Form::Text, "HTTPTool.SimpleGetImp", std::move(onLoad)));
}

void HTTPTool::GetTexture(const std::string& url,
                          std::function<void(std::shared_ptr<engine::Texture>)> onLoad) {
    ScriptThread::Start(TextureImp(url, std::move(onLoad)));
}

void HTTPTool::GetSprite(const std::string& url,
                         std::function<void(std::shared_ptr<engine::Sprite>)> onLoad) {
    GetTexture(url, [url, onLoad = std::move(onLoad)](std::shared_ptr<engine::Texture> texture) {
        if (!texture) {
            engine::Debug::LogErrorFormat("HTTPTool.GetSprite:{0}没有获取到图片", url);
            return;
        }
        auto sprite = std::make_shared<WebSprite>();
        sprite->texture = texture.get();
        sprite->rect = engine::Rect{0, 0, static_cast<float>(texture->width),
                                    static_cast<float>(texture->height)};
        sprite->pivot = engine::Vector2{0.5f, 0.5f};
        sprite->ownedTexture = std::move(texture);
        if (!onLoad) {
            MissingCallback("HTTPTool.GetSprite");
            return;
        }
        onLoad(std::move(sprite));
    });
}

void HTTPTool::DownLoadFile(const std::string& url, const std::string& localFilePath,
                            bool isAbsolutePath, const std::function<void(bool)>& finishAction) {
    try {
        GetBytes(url,
                 [localFilePath, isAbsolutePath, finishAction](std::optional<std::string> bytes) {
                     if (bytes) FileUtil::WriteFile(localFilePath, *bytes, isAbsolutePath);
                     if (!finishAction) {
                         MissingCallback("HTTPTool.DownLoadFile");
                         return;
                     }
                     finishAction(bytes.has_value());
                 });
    } catch (const std::exception& e) {
        engine::Debug::LogException(e);
        if (finishAction) finishAction(false);
    }
}

std::string HTTPTool::GetURL(const std::string& url) {
    engine::DateTime now = engine::DateTime::Now();
    std::minstd_rand generator(static_cast<uint32_t>(static_cast<uint64_t>(now.Ticks())));
    std::uniform_int_distribution<int> number(0, 9999);
    std::string stamp =
        now.ToString("yyyy_MM_dd_hh_mm_ss_fff_") + std::to_string(number(generator));
    return url + (url.find('?') != std::string::npos ? "&p=" : "?p=") + stamp;
}

std::shared_ptr<engine::WebRequest> HTTPTool::GetWeb(const std::string& url,
                                                     const engine::WebRequestOptions& options) {
    return engine::WebRequest::Get(GetURL(url), options);
}

bool HTTPTool::IsWebURL(const std::string& url) {
    const std::string lower = engine::ToLowerAscii(std::string_view(url).substr(0, 8));
    return lower.starts_with("http://") || lower.starts_with("https://");
}

std::string HTTPTool::ResolveURL(const std::string& base, const std::string& reference) {
    if (reference.empty() || IsAbsolute(reference) || !IsAbsolute(base)) return reference;
    std::string root = base.substr(0, base.find('?'));
    root = root.substr(0, root.find('#'));
    size_t hostStart = root.find("://") + 3;
    if (reference.starts_with("//")) return root.substr(0, hostStart - 2) + reference;
    if (reference[0] == '/') {
        size_t pathStart = root.find('/', hostStart);
        return (pathStart == std::string::npos ? root : root.substr(0, pathStart)) + reference;
    }
    size_t slash = root.rfind('/');
    if (slash < hostStart) return root + "/" + reference;
    return root.substr(0, slash + 1) + reference;
}

}  // namespace Custom
