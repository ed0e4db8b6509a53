// File lists ("Config/FileListInfo.xml") from untrusted bytes: pairs by
// position, duplicates and an unpaired tail logged, never a crash.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "engine/Debug.h"
#include "resources/ResourcesManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool init = [] {
        engine::Debug::SetConsoleEnabled(false);
        return true;
    }();
    (void)init;
    std::map<std::string, std::string> out;
    Custom::ResourcesManager::ParseFileList(
        std::string_view(reinterpret_cast<const char*>(data), size), out);
    return 0;
}
