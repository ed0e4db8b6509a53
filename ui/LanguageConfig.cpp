#include "ui/LanguageConfig.h"

#include "engine/Debug.h"

namespace Custom {

std::optional<std::string> LanguageConfig::GetText(int32_t id) {
    if (const auto map = dataMap())
        if (const auto* record = map->Find(id)) return (*record)->text;
    engine::Debug::LogWarningFormat("LanguageConfig.GetText:获取id{0}的文字失败", id);
    return std::nullopt;
}

void LanguageConfig::Reflect(engine::TypeBuilder<LanguageConfig>& t) {
    DescribeRecord(t, "LanguageConfig", "Custom").MemberProperty("text", &LanguageConfig::text);
}

}  // namespace Custom
