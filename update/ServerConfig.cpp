#include "update/ServerConfig.h"

#include "data/TextUtil.h"
#include "engine/Debug.h"
#include "update/ServerURLManager.h"

namespace Custom {

std::shared_ptr<ServerConfig> ServerConfig::Instance() {
    return GetValue(0);
}

void ServerConfig::Reflect(engine::TypeBuilder<ServerConfig>& t) {
    DescribeRecord(t, "ServerConfig")
        .MemberProperty("CfgMapURL", &ServerConfig::CfgMapURL)
        .MemberProperty("Version", &ServerConfig::Version)
        .StaticProperty("Instance", [] { return Instance(); });
}

std::optional<std::string> CfgURLConfig::GetCfgURL(const std::string& version) {
    auto map = dataMap();
    if (!map || map->empty()) return std::nullopt;
    for (const auto& [id, record] : *map)
        if (record && TextUtil::EqualsIgnoreCase(record->version, version)) return record->url;
    engine::Debug::LogErrorFormat(
        "CfgURLConfig.GetCfgURL:匹配版本{0}失败，默认返回第一个服务器配置项", version);
    const auto& first = map->begin()->second;
    return first ? std::optional<std::string>(first->url) : std::nullopt;
}

void CfgURLConfig::Reflect(engine::TypeBuilder<CfgURLConfig>& t) {
    DescribeRecord(t, "CfgURLConfig")
        .MemberProperty("version", &CfgURLConfig::version)
        .MemberProperty("url", &CfgURLConfig::url)
        .Method("GetCfgURL", &CfgURLConfig::GetCfgURL);
}

void ServerURLConfig::Reflect(engine::TypeBuilder<ServerURLConfig>& t) {
    DescribeRecord(t, "ServerURLConfig")
        .MemberProperty("name", &ServerURLConfig::name)
        .MemberProperty("url", &ServerURLConfig::url)
        .MemberProperty("text", &ServerURLConfig::text);
}

void LoginServerConfig::GetLoginServerConfig(std::function<void(std::string ip, int32_t port)> cb) {
    ServerURLManager::GetSeverListData(
        [cb = std::move(cb)](const std::optional<std::string>& text) {
            LoadFromText(text, kTableName);
            std::string ip;
            int32_t port = 0;
            if (auto map = CachedDataMap(); map && !map->empty() && map->begin()->second) {
                ip = map->begin()->second->ip;
                port = map->begin()->second->port;
            }
            if (cb) cb(ip, port);
        });
}

void LoginServerConfig::Reflect(engine::TypeBuilder<LoginServerConfig>& t) {
    DescribeRecord(t, "LoginServerConfig")
        .MemberProperty("ip", &LoginServerConfig::ip)
        .MemberProperty("port", &LoginServerConfig::port)
        .StaticField("MainVersion", &LoginServerConfig::MainVersion);
}

}  // namespace Custom
