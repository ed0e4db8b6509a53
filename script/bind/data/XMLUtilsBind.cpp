// Lua exposure of the value conversion and table helpers. Separators are
// one-character strings; parse operations with a result parameter return the
// result (nil when the text does not parse).
#include "data/XMLUtils.h"
#include "script/BindSupport.h"
#include "script/ReflectionTool.h"

namespace brio::lua {

using Custom::XMLUtils;

namespace {

using S = const std::string&;
using Opt = std::optional<std::string>;

char Sep(S s, char fallback) {
    return s.empty() ? fallback : s[0];
}

std::optional<std::string_view> View(const Opt& s) {
    return s ? std::optional<std::string_view>(*s) : std::nullopt;
}

std::string Text(const engine::Variant& v) {
    switch (v.Kind()) {
        case engine::VariantKind::Bool:
            return XMLUtils::ToText(v.AsBool());
        case engine::VariantKind::Int:
            return XMLUtils::ToText(v.AsInt());
        case engine::VariantKind::Float:
            return XMLUtils::ToText(v.AsFloat());
        case engine::VariantKind::String:
            return v.AsString();
        default:
            return v.ToString();
    }
}

template <typename T, bool (*Parse)(std::string_view, T&)>
std::optional<T> ParseValue(S text) {
    T r;
    if (!Parse(text, r)) return std::nullopt;
    return r;
}

}  // namespace

void BindXMLUtils() {
    Binder<XMLUtils> b;
    b.Name("XMLUtils", "Custom")
        .StaticProperty("KEY_VALUE_SPRITER",
                        [] { return std::string(1, XMLUtils::KEY_VALUE_SPRITER); })
        .StaticProperty("MAP_SPRITER", [] { return std::string(1, XMLUtils::MAP_SPRITER); })
        .StaticProperty("LIST_SPRITER", [] { return std::string(1, XMLUtils::LIST_SPRITER); })
        .Method("GetValue",
                [](S value, const Custom::TypeRef& type) -> engine::Variant {
                    auto v = XMLUtils::GetValue(value, type.get());
                    return v ? *v : engine::Variant();
                })
        .Method("ParseList", [](const Opt& text) { return XMLUtils::ParseList(View(text)); })
        .Method("ParseList", [](const Opt& text,
                                S sep) { return XMLUtils::ParseList(View(text), Sep(sep, ',')); })
        .Method("ParseMap", [](const Opt& text) { return XMLUtils::ParseMap(View(text)); })
        .Method("ParseMap",
                [](const Opt& text, S kv, S sep) {
                    return XMLUtils::ParseMap(View(text), Sep(kv, ':'), Sep(sep, ','));
                })
        .Method("ParseMapIntInt",
                [](const Opt& text) { return XMLUtils::ParseMapIntInt(View(text)); })
        .Method("ParseMapIntFloat",
                [](const Opt& text) { return XMLUtils::ParseMapIntFloat(View(text)); })
        .Method("ParseMapIntString",
                [](const Opt& text) { return XMLUtils::ParseMapIntString(View(text)); })
        .Method("ParseMapStringFloat",
                [](const Opt& text) { return XMLUtils::ParseMapStringFloat(View(text)); })
        .Method("ParseMapStringInt",
                [](const Opt& text) { return XMLUtils::ParseMapStringInt(View(text)); })
        .Method("ParseVector2", &ParseValue<engine::Vector2, &XMLUtils::ParseVector2>)
        .Method("ParseVector3", &ParseValue<engine::Vector3, &XMLUtils::ParseVector3>)
        .Method("ParseVector4", &ParseValue<engine::Vector4, &XMLUtils::ParseVector4>)
        .Method("ParseRect", &ParseValue<engine::Rect, &XMLUtils::ParseRect>)
        .Method("ParseQuaternion", &ParseValue<engine::Quaternion, &XMLUtils::ParseQuaternion>)
        .Method("ParseColor", &ParseValue<engine::Color, &XMLUtils::ParseColor>)
        .Method("PackList",
                [](const engine::VariantList& list) {
                    std::vector<std::string> texts;
                    for (auto& v : list) texts.push_back(Text(v));
                    return XMLUtils::PackList(texts);
                })
        .Method("PackList",
                [](const engine::VariantList& list, S sep) {
                    std::vector<std::string> texts;
                    for (auto& v : list) texts.push_back(Text(v));
                    return XMLUtils::PackList(texts, Sep(sep, ','));
                })
        .Method("PackMap",
                [](const engine::VariantMap& map) {
                    std::vector<std::pair<std::string, std::string>> pairs;
                    for (auto& [k, v] : map) pairs.emplace_back(Text(k), Text(v));
                    return XMLUtils::PackMap(pairs);
                })
        .Method("ReplaceFirst",
                [](S in, S from, S to) { return XMLUtils::ReplaceFirst(in, from, to); })
        .Method("ReplaceFirst",
                [](S in, S from, S to, int64_t startAt) {
                    return XMLUtils::ReplaceFirst(in, from, to,
                                                  startAt < 0 ? 0 : static_cast<size_t>(startAt));
                })
        .Method("CreateMD5", [](S data) { return XMLUtils::CreateMD5(data); })
        .Method("FormatMD5", [](S data) { return XMLUtils::FormatMD5(data); })
        .Method("BuildFileMd5", &XMLUtils::BuildFileMd5)
        .Method("BitSet", &XMLUtils::BitSet)
        .Method("BitReset", &XMLUtils::BitReset)
        .Method("BitTest", &XMLUtils::BitTest)
        .Method("Choice",
                [](const engine::VariantList& list) -> engine::Variant {
                    auto v = XMLUtils::Choice(list);
                    return v ? *v : engine::Variant();
                })
        .Method("FormatTime", Overload<const engine::DateTime&>(&XMLUtils::FormatTime))
        .Method("FormatTime", Overload<int64_t>(&XMLUtils::FormatTime))
        .Method("GetTime", Overload<int64_t>(&XMLUtils::GetTime))
        .Method("GetUTCTime", &XMLUtils::GetUTCTime);
}

}  // namespace brio::lua
