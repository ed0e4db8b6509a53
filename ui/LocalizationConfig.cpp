#include "ui/LocalizationConfig.h"

#include <memory>

#include "engine/Debug.h"

namespace Custom {

namespace {
// The record of `id`, without the message of GameData::GetValue.
std::shared_ptr<LocalizationConfig> Find(int32_t id) {
    if (const auto map = LocalizationConfig::dataMap())
        if (const auto* record = map->Find(id)) return *record;
    return nullptr;
}
}  // namespace

std::string LocalizationConfig::GetFile(int32_t id) {
    if (auto record = Find(id)) return record->file;
    engine::Debug::LogErrorFormat("LocalizationConfig.GetText:获取id{0}的文件失败", id);
    return "*";
}

std::string LocalizationConfig::GetName(int32_t id) {
    if (auto record = Find(id)) return record->name;
    engine::Debug::LogErrorFormat("LocalizationConfig.GetName:获取id{0}的名称失败", id);
    return "*";
}

std::optional<std::string> LocalizationConfig::GetFont(int32_t id) {
    if (auto record = Find(id)) return record->Font;
    engine::Debug::LogErrorFormat("LocalizationConfig.GetFont:获取id{0}的字体失败", id);
    return std::nullopt;
}

int32_t LocalizationConfig::GetIDByLanguage(int32_t language) {
    if (const auto map = dataMap())
        for (const auto& [id, record] : *map)
            if (record->LanguageEnumID == language) return id;
    return -1;
}

int32_t LocalizationConfig::GetCount() {
    const auto map = dataMap();
    return map ? static_cast<int32_t>(map->size()) : 0;
}

void LocalizationConfig::Reflect(engine::TypeBuilder<LocalizationConfig>& t) {
    DescribeRecord(t, "LocalizationConfig", "Custom")
        .MemberProperty("name", &LocalizationConfig::name)
        .MemberProperty("file", &LocalizationConfig::file)
        .MemberProperty("LanguageEnumID", &LocalizationConfig::LanguageEnumID)
        .MemberProperty("Font", &LocalizationConfig::Font);
}

}  // namespace Custom
