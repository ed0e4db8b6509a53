#pragma once
// The record tables of the server URL directory.
//  - ServerConfig ("Config/ServerConfig.xml", cache first, then the package): the
//    URL of the configuration-URL map and which of its entries this build uses.
//  - CfgURLConfig (the fetched map): the URL configuration of each client version.
//  - ServerURLConfig (the fetched URL configuration): service URLs by name.
//  - LoginServerConfig (the fetched server list): game servers.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "data/GameData.h"

namespace Custom {

class ServerConfig : public GameData<ServerConfig> {
public:
    static inline std::string fileName = "Config/ServerConfig.xml";
    std::string CfgMapURL;
    std::string Version;

    // The record with id 0; null (with the reason logged) when there is none.
    static std::shared_ptr<ServerConfig> Instance();

    static void Reflect(engine::TypeBuilder<ServerConfig>& t);
};

class CfgURLConfig : public GameData<CfgURLConfig> {
public:
    static constexpr std::string_view kTableName = "CfgURLConfig";
    std::string version;
    std::string url;

    // The url of the first record whose version equals `version` (letter case
    // ignored); else, with an error logged, the first record's; nothing for an
    // empty table.
    static std::optional<std::string> GetCfgURL(const std::string& version);

    static void Reflect(engine::TypeBuilder<CfgURLConfig>& t);
};

class ServerURLConfig : public GameData<ServerURLConfig> {
public:
    static constexpr std::string_view kTableName = "ServerURLConfig";
    std::string name;
    std::string url;
    std::string text;

    static void Reflect(engine::TypeBuilder<ServerURLConfig>& t);
};

class LoginServerConfig : public GameData<LoginServerConfig> {
public:
    static constexpr std::string_view kTableName = "LoginServerConfig";
    static inline const std::string MainVersion = "123";
    std::string ip;
    int32_t port = 0;

    // Fetches the server list and answers with its first server, or ("", 0).
    static void GetLoginServerConfig(std::function<void(std::string ip, int32_t port)> cb);

    static void Reflect(engine::TypeBuilder<LoginServerConfig>& t);
};

}  // namespace Custom
