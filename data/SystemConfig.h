#pragma once
// The nine system flags of "Config/SystemConfig.xml" (row 0), read once from the
// app package, never from the cache: the plain file, or else the same name with
// FileUtil::EncryptXMLFileSuffix opened with the file-encryption envelope. Once
// loaded they also tell FileUtil whether the other configuration files are sealed.
#include <memory>
#include <string>

#include "data/GameData.h"

namespace Custom {

class SystemConfig : public GameData<SystemConfig> {
public:
    static inline std::string fileName = "Config/SystemConfig.xml";
    // True once Instance() has loaded the flags; never goes back.
    static inline bool IsInit = false;

    bool IsUseAssetBundle = false;
    bool IsLuaUseZip = false;
    bool IsEncryptLuaCode = false;
    bool IsUseLuaBytecode = false;
    bool IsAutoUpdate = false;
    bool IsEncryptConfigFile = false;
    bool IsShowLog = false;
    bool CanLoginManual = false;
    bool IsOpenHeartBeatCheck = false;

    // Row 0 of the table, loaded on the first call (main thread). When the package
    // has no readable table or no row 0, an error is logged once and a record with
    // every flag off stands in.
    static std::shared_ptr<SystemConfig> Instance();

    static void Reflect(engine::TypeBuilder<SystemConfig>& t);
};

}  // namespace Custom
