#include "data/SystemConfig.h"

#include <exception>
#include <optional>

#include "engine/Debug.h"
#include "engine/Format.h"
#include "storage/DESCrypto.h"
#include "storage/FileUtil.h"

namespace Custom {

namespace {

// Row 0 of the cache as it stands: a read that loads would go through FileUtil,
// whose flag comes from here.
template <typename Map>
std::shared_ptr<SystemConfig> RowZero(const Map& map) {
    if (map)
        if (const std::shared_ptr<SystemConfig>* record = map->Find(0)) return *record;
    return nullptr;
}

}  // namespace

std::shared_ptr<SystemConfig> SystemConfig::Instance() {
    static const std::shared_ptr<SystemConfig> allOff = std::make_shared<SystemConfig>();
    if (!IsInit) {
        std::optional<std::string> text = FileUtil::ReadDataInPackagedAssetsImp(fileName);
        if (!text) {
            const std::optional<std::string> sealed =
                FileUtil::ReadDataInPackagedAssetsImp(fileName + FileUtil::EncryptXMLFileSuffix);
            if (sealed) {
                try {
                    text = DESCrypto::Decrypt(*sealed, FileUtil::EncryptKey());
                } catch (const std::exception& e) {
                    engine::Debug::LogError(engine::Format("SystemConfig.Instance:{0}{1}: {2}",
                                                           fileName, FileUtil::EncryptXMLFileSuffix,
                                                           e.what()));
                }
            }
        }
        LoadFromText(text, fileName);
        IsInit = true;
        FileUtil::IsEncryptConfigFileFlag = [] { return Instance()->IsEncryptConfigFile; };
        if (!RowZero(CachedDataMap()))
            engine::Debug::LogError(
                engine::Format("SystemConfig.Instance:{0} has no row with id 0 in the package; "
                               "every system flag is off",
                               fileName));
    }
    if (auto config = RowZero(CachedDataMap())) return config;
    return allOff;
}

void SystemConfig::Reflect(engine::TypeBuilder<SystemConfig>& t) {
    DescribeRecord(t, "SystemConfig")
        .MemberProperty("IsUseAssetBundle", &SystemConfig::IsUseAssetBundle)
        .MemberProperty("IsLuaUseZip", &SystemConfig::IsLuaUseZip)
        .MemberProperty("IsEncryptLuaCode", &SystemConfig::IsEncryptLuaCode)
        .MemberProperty("IsUseLuaBytecode", &SystemConfig::IsUseLuaBytecode)
        .MemberProperty("IsAutoUpdate", &SystemConfig::IsAutoUpdate)
        .MemberProperty("IsEncryptConfigFile", &SystemConfig::IsEncryptConfigFile)
        .MemberProperty("IsShowLog", &SystemConfig::IsShowLog)
        .MemberProperty("CanLoginManual", &SystemConfig::CanLoginManual)
        .MemberProperty("IsOpenHeartBeatCheck", &SystemConfig::IsOpenHeartBeatCheck)
        .StaticField("IsInit", &SystemConfig::IsInit)
        .StaticProperty("Instance", [] { return Instance(); });
}

}  // namespace Custom
