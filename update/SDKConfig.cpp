#include "update/SDKConfig.h"

#include <pugixml.hpp>

#include <sstream>

#include "data/SystemConfig.h"
#include "engine/Debug.h"
#include "storage/FileUtil.h"

namespace Custom {

std::shared_ptr<SDKConfig> SDKConfig::Instance() {
    return GetValue(0);
}

std::string SDKConfig::GetCurrentVersionName() {
    auto config = Instance();
    return config ? config->VersionName : std::string();
}

std::string SDKConfig::GetCurrentVersionResPath() {
    auto config = Instance();
    return config ? config->VersionResPath : std::string();
}

std::string SDKConfig::ToXml(const SDKConfig& c) {
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "utf-8";
    pugi::xml_node record = doc.append_child("Root").append_child("Record");
    auto add = [&](const char* name, const std::string& value) {
        record.append_child(name).text().set(value.c_str());
    };
    add("id", "0");
    add("VersionName", c.VersionName);
    add("VersionResPath", c.VersionResPath);
    add("ShareSDKAppKey", c.ShareSDKAppKey);
    add("ShareSDKAppSecret", c.ShareSDKAppSecret);
    add("WechatAppID", c.WechatAppID);
    add("WechatAppSecret", c.WechatAppSecret);
    add("VoiceSDKAppID", std::to_string(c.VoiceSDKAppID));
    std::ostringstream out;
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return out.str();
}

void SDKConfig::SaveConfig() {
    auto config = OriginalInstance();
    if (!config) {
        engine::Debug::LogError("SDKConfig.SaveConfig: there is no record 0 to save");
        return;
    }
    SaveConfig(*config);
}

void SDKConfig::SaveConfig(const SDKConfig& sdkConfig) {
    const std::string text = ToXml(sdkConfig);
    if (SystemConfig::Instance()->IsEncryptConfigFile)
        FileUtil::WriteUnEncryptTextInPackagedAssets(fileName, text);
    FileUtil::WriteTextInPackagedAssets(fileName, text);
}

void SDKConfig::Reflect(engine::TypeBuilder<SDKConfig>& t) {
    DescribeRecord(t, "SDKConfig")
        .MemberProperty("VersionName", &SDKConfig::VersionName)
        .MemberProperty("VersionResPath", &SDKConfig::VersionResPath)
        .MemberProperty("ShareSDKAppKey", &SDKConfig::ShareSDKAppKey)
        .MemberProperty("ShareSDKAppSecret", &SDKConfig::ShareSDKAppSecret)
        .MemberProperty("WechatAppID", &SDKConfig::WechatAppID)
        .MemberProperty("WechatAppSecret", &SDKConfig::WechatAppSecret)
        .MemberProperty("VoiceSDKAppID", &SDKConfig::VoiceSDKAppID)
        .StaticProperty("Instance", [] { return Instance(); })
        .StaticProperty("OriginalInstance", [] { return OriginalInstance(); })
        .Method("GetCurrentVersionName", &SDKConfig::GetCurrentVersionName)
        .Method("GetCurrentVersionResPath", &SDKConfig::GetCurrentVersionResPath)
        .Method("SaveConfig", [] { SaveConfig(); })
        .Method("SaveConfig", [](const std::shared_ptr<SDKConfig>& c) {
            if (c) SaveConfig(*c);
        });
}

}  // namespace Custom
