#include "data/XMLUtils.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <unordered_set>

#include "data/TextUtil.h"
#include "engine/Debug.h"
#include "storage/MD5Tool.h"

namespace Custom {

using engine::Primitive;
using engine::TypeInfo;
using engine::TypeKind;
using engine::TypeRegistry;
using engine::Variant;

namespace {

// Calls f(piece, index) for each piece of `text` between separators, empty ones included.
template <typename F>
void Split(std::string_view text, char separator, F&& f) {
    size_t start = 0, index = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            f(text.substr(start), index);
            return;
        }
        f(text.substr(start, at - start), index++);
        start = at + 1;
    }
}

// Exactly N comma-separated floats of the trimmed text; a part that is no number
// is logged as errorText + the trimmed text + the reason.
template <size_t N>
bool ParseParts(std::string_view text, float (&out)[N], std::string_view errorText,
                bool needsMoreThan8) {
    const std::string_view t = TextUtil::Trim(text);
    if (needsMoreThan8 && TextUtil::Utf16Length(t) <= 8) return false;
    std::string_view parts[N];
    size_t count = 0;
    bool tooMany = false;
    Split(t, ',', [&](std::string_view piece, size_t) {
        if (count < N)
            parts[count] = piece;
        else
            tooMany = true;
        ++count;
    });
    if (tooMany || count != N) return false;
    float values[N];
    for (size_t i = 0; i < N; ++i) {
        const auto status = NumberParser::TryFloat(parts[i], values[i]);
        if (status != NumberParser::Status::Ok) {
            std::string message(errorText);
            message += t;
            message += NumberParser::Describe(status, parts[i], "float");
            engine::Debug::LogError(message);
            return false;
        }
    }
    std::copy(values, values + N, out);
    return true;
}

Variant ShapeValue(std::string_view value, const TypeInfo* type, bool& known) {
    known = true;
    if (type == &TypeRegistry::Get<engine::Vector3>())
        return engine::reflect::Box(XMLUtils::GetValue<engine::Vector3>(value));
    if (type == &TypeRegistry::Get<engine::Vector2>())
        return engine::reflect::Box(XMLUtils::GetValue<engine::Vector2>(value));
    if (type == &TypeRegistry::Get<engine::Vector4>())
        return engine::reflect::Box(XMLUtils::GetValue<engine::Vector4>(value));
    if (type == &TypeRegistry::Get<engine::Rect>())
        return engine::reflect::Box(XMLUtils::GetValue<engine::Rect>(value));
    if (type == &TypeRegistry::Get<engine::Quaternion>())
        return engine::reflect::Box(XMLUtils::GetValue<engine::Quaternion>(value));
    if (type == &TypeRegistry::Get<engine::Color>())
        return engine::reflect::Box(XMLUtils::GetValue<engine::Color>(value));
    known = false;
    return Variant();
}

}  // namespace

// ---------- conversion ----------

std::optional<Variant> XMLUtils::GetValue(std::string_view value, const TypeInfo* type) {
    if (!type) return std::nullopt;
    switch (type->kind) {
        case TypeKind::Primitive:
        case TypeKind::Enum:
            switch (type->primitive) {
                case Primitive::String:
                    if (type->kind == TypeKind::Enum) return std::nullopt;
                    return Variant(std::string(value));
                case Primitive::Int32:
                    return Variant(NumberParser::ParseInteger<int32_t>(value));
                case Primitive::Float:
                    return Variant(NumberParser::ParseFloat(value));
                case Primitive::UInt8:
                    return Variant(NumberParser::ParseInteger<uint8_t>(value));
                case Primitive::Int8:
                    return Variant(NumberParser::ParseInteger<int8_t>(value));
                case Primitive::UInt32:
                    return Variant(NumberParser::ParseInteger<uint32_t>(value));
                case Primitive::Int16:
                    return Variant(NumberParser::ParseInteger<int16_t>(value));
                case Primitive::Int64:
                    return Variant(NumberParser::ParseInteger<int64_t>(value));
                case Primitive::UInt16:
                    return Variant(NumberParser::ParseInteger<uint16_t>(value));
                case Primitive::UInt64:
                    return Variant(NumberParser::ParseInteger<uint64_t>(value));
                case Primitive::Double:
                    return Variant(NumberParser::ParseDouble(value));
                case Primitive::Bool:
                    return Variant(NumberParser::ParseBool(value));
                case Primitive::None:
                    break;
            }
            return std::nullopt;
        case TypeKind::Value: {
            bool known = false;
            Variant v = ShapeValue(value, type, known);
            if (known) return v;
            return std::nullopt;
        }
        case TypeKind::Map: {
            engine::VariantMap entries;
            std::unordered_set<int64_t> intKeys;
            std::unordered_set<std::string> textKeys;
            for (const auto& [k, v] : ParseMap(value, KEY_VALUE_SPRITER, MAP_SPRITER)) {
                std::optional<Variant> key = GetValue(k, type->key);
                if (!key || key->IsNil())
                    throw ArgumentError(
                        engine::Format("'{0}' gives no key for {1}", k, type->fullName));
                std::optional<Variant> val = GetValue(v, type->element);
                bool repeated;
                if (key->IsInt())
                    repeated = !intKeys.insert(key->AsInt()).second;
                else if (key->IsString())
                    repeated = !textKeys.insert(key->AsString()).second;
                else
                    repeated = std::any_of(entries.begin(), entries.end(),
                                           [&](const auto& e) { return e.first == *key; });
                if (repeated) ThrowRepeatedKey(k, value);
                entries.emplace_back(std::move(*key), val ? std::move(*val) : Variant());
            }
            return Variant::Map(std::move(entries));
        }
        case TypeKind::List: {
            engine::VariantList items;
            for (const std::string& item : ParseList(value, LIST_SPRITER)) {
                std::optional<Variant> v = GetValue(item, type->element);
                items.push_back(v ? std::move(*v) : Variant());
            }
            return Variant::List(std::move(items));
        }
        default:
            return std::nullopt;
    }
}

void XMLUtils::ThrowRepeatedKey(std::string_view key, std::string_view text) {
    throw ArgumentError(engine::Format("key '{0}' is given twice in '{1}'", key, text));
}

// ---------- list and map text ----------

std::vector<std::string> XMLUtils::ParseList(std::optional<std::string_view> strList,
                                             char listSpriter) {
    std::vector<std::string> out;
    if (!strList || strList->empty()) return out;
    Split(TextUtil::Trim(*strList), listSpriter, [&](std::string_view piece, size_t) {
        if (!piece.empty()) out.emplace_back(TextUtil::Trim(piece));
    });
    return out;
}

XMLUtils::TextMap XMLUtils::ParseMap(std::optional<std::string_view> strMap, char keyValueSpriter,
                                     char mapSpriter) {
    TextMap out;
    if (!strMap || strMap->empty()) return out;
    const std::string_view whole = *strMap;
    Split(whole, mapSpriter, [&](std::string_view piece, size_t index) {
        if (piece.empty()) return;
        const size_t at = piece.find(keyValueSpriter);
        if (at == std::string_view::npos ||
            piece.find(keyValueSpriter, at + 1) != std::string_view::npos) {
            engine::Debug::LogWarningFormat("KeyValuePair are not match: {0}, index {1} of {2}.",
                                            piece, index, whole);
            return;
        }
        const std::string_view key = piece.substr(0, at);
        if (out.contains(key)) {
            engine::Debug::LogWarningFormat("Key {0} already exist, index {1} of {2}.", key, index,
                                            whole);
            return;
        }
        out.Add(std::string(key), std::string(piece.substr(at + 1)));
    });
    return out;
}

void XMLUtils::WarnParseFailure(std::string_view key, std::string_view value) {
    engine::Debug::LogWarningFormat("Parse failure: {0}, {1}", key, value);
}

OrderedMap<int32_t, int32_t> XMLUtils::ParseMapIntInt(std::optional<std::string_view> strMap,
                                                      char kv, char ms) {
    OrderedMap<int32_t, int32_t> out;
    for (const auto& [k, v] : ParseMap(strMap, kv, ms)) {
        const auto key = NumberParser::TryParseDecimal<int32_t>(k);
        const auto val = NumberParser::TryParseDecimal<int32_t>(v);
        if (!key || !val || !out.Add(*key, *val)) WarnParseFailure(k, v);
    }
    return out;
}

OrderedMap<int32_t, float> XMLUtils::ParseMapIntFloat(std::optional<std::string_view> strMap,
                                                      char kv, char ms) {
    OrderedMap<int32_t, float> out;
    for (const auto& [k, v] : ParseMap(strMap, kv, ms)) {
        const auto key = NumberParser::TryParseDecimal<int32_t>(k);
        const auto val = NumberParser::TryParseFloat(v);
        if (!key || !val || !out.Add(*key, *val)) WarnParseFailure(k, v);
    }
    return out;
}

OrderedMap<int32_t, std::string> XMLUtils::ParseMapIntString(std::optional<std::string_view> strMap,
                                                             char kv, char ms) {
    OrderedMap<int32_t, std::string> out;
    for (const auto& [k, v] : ParseMap(strMap, kv, ms)) {
        const auto key = NumberParser::TryParseDecimal<int32_t>(k);
        if (!key || !out.Add(*key, v)) engine::Debug::LogWarningFormat("Parse failure: {0}", k);
    }
    return out;
}

OrderedMap<std::string, float> XMLUtils::ParseMapStringFloat(std::optional<std::string_view> strMap,
                                                             char kv, char ms) {
    OrderedMap<std::string, float> out;
    for (const auto& [k, v] : ParseMap(strMap, kv, ms)) {
        const auto val = NumberParser::TryParseFloat(v);
        if (!val)
            engine::Debug::LogWarningFormat("Parse failure: {0}", v);
        else
            out.Add(k, *val);
    }
    return out;
}

OrderedMap<std::string, int32_t> XMLUtils::ParseMapStringInt(std::optional<std::string_view> strMap,
                                                             char kv, char ms) {
    OrderedMap<std::string, int32_t> out;
    for (const auto& [k, v] : ParseMap(strMap, kv, ms)) {
        const auto val = NumberParser::TryParseDecimal<int32_t>(v);
        if (!val)
            engine::Debug::LogWarningFormat("Parse failure: {0}", v);
        else
            out.Add(k, *val);
    }
    return out;
}

// ---------- shapes ----------

bool XMLUtils::ParseVector2(std::string_view text, engine::Vector2& result) {
    result = {};
    float p[2];
    if (!ParseParts(text, p, "Parse Vector2 error: ", false)) return false;
    result = {p[0], p[1]};
    return true;
}

bool XMLUtils::ParseVector3(std::string_view text, engine::Vector3& result) {
    result = {};
    float p[3];
    if (!ParseParts(text, p, "Parse Vector3 error: ", false)) return false;
    result = {p[0], p[1], p[2]};
    return true;
}

bool XMLUtils::ParseVector4(std::string_view text, engine::Vector4& result) {
    result = {};
    float p[4];
    if (!ParseParts(text, p, "Parse ParseVector4 error: ", false)) return false;
    result = {p[0], p[1], p[2], p[3]};
    return true;
}

bool XMLUtils::ParseRect(std::string_view text, engine::Rect& result) {
    result = {};
    float p[4];
    if (!ParseParts(text, p, "Parse ParseRect error: ", false)) return false;
    result = {p[0], p[1], p[2], p[3]};
    return true;
}

bool XMLUtils::ParseQuaternion(std::string_view text, engine::Quaternion& result) {
    result = {0, 0, 0, 0};
    float p[4];
    if (!ParseParts(text, p, "Parse Quaternion error: ", true)) return false;
    result = {p[0], p[1], p[2], p[3]};
    return true;
}

bool XMLUtils::ParseColor(std::string_view text, engine::Color& result) {
    result = {0, 0, 0, 0};
    float p[4];
    if (!ParseParts(text, p, "Parse Color error: ", true)) return false;
    result = {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
    return true;
}

// ---------- packing ----------

void XMLUtils::AppendShortest(std::string& out, double value) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

void XMLUtils::AppendShortest(std::string& out, float value) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

// ---------- text ----------

std::string XMLUtils::ReplaceFirst(std::string_view input, std::string_view oldValue,
                                   std::string_view newValue, size_t startAt) {
    if (startAt > input.size()) return std::string(input);
    const size_t at = input.find(oldValue, startAt);
    if (at == std::string_view::npos) return std::string(input);
    std::string out;
    out.reserve(input.size() - oldValue.size() + newValue.size());
    out.append(input.substr(0, at));
    out.append(newValue);
    out.append(input.substr(at + oldValue.size()));
    return out;
}

// ---------- digests ----------

std::string XMLUtils::CreateMD5(std::string_view data) {
    return MD5Tool::Digest(data);
}

std::string XMLUtils::FormatMD5(std::string_view data) {
    return MD5Tool::GetImp(data);
}

std::optional<std::string> XMLUtils::BuildFileMd5(const std::string& filename) {
    try {
        return MD5Tool::GetByFilePath(filename);
    } catch (const std::exception& e) {
        engine::Debug::LogError(e.what());
        return std::nullopt;
    }
}

// ---------- random ----------

std::mt19937 XMLUtils::CreateRandom() {
    const auto ticks = static_cast<uint64_t>(engine::DateTime::Now().Ticks());
    const auto seed =
        static_cast<uint32_t>(ticks & 0xFFFFFFFFu) | static_cast<uint32_t>(ticks >> 32);
    return std::mt19937(seed);
}

std::mt19937& XMLUtils::RandomSource() {
    static std::mt19937 source{std::random_device{}()};
    return source;
}

// ---------- time ----------

namespace {

engine::DateTime AddSecondsChecked(int64_t baseTicks, int64_t seconds, engine::DateTimeKind kind) {
    using engine::DateTime;
    int64_t delta = 0, ticks = 0;
    if (__builtin_mul_overflow(seconds, DateTime::TicksPerSecond, &delta) ||
        __builtin_add_overflow(baseTicks, delta, &ticks) || ticks < 0 || ticks > DateTime::MaxTicks)
        throw ArgumentError(
            engine::Format("time stamp {0} lies outside the range of dates", seconds));
    return DateTime(ticks, kind);
}

int64_t LocalEpochTicks() {
    using engine::DateTime;
    return DateTime::UnixEpochTicks + DateTime::LocalOffsetTicks(DateTime::UnixEpochTicks);
}

}  // namespace

std::string XMLUtils::FormatTime(const engine::DateTime& datetime) {
    return datetime.ToString("yyyy-MM-dd HH:mm:ss");
}

std::string XMLUtils::FormatTime(int64_t binaryDateTime) {
    using engine::DateTime;
    constexpr uint64_t ticksMask = (uint64_t{1} << 62) - 1;
    const auto ticks = static_cast<int64_t>(static_cast<uint64_t>(binaryDateTime) & ticksMask);
    const DateTime date =
        ticks <= DateTime::MaxTicks ? DateTime::FromBinary(binaryDateTime) : DateTime();
    if (ticks > DateTime::MaxTicks || date.Ticks() < 0 || date.Ticks() > DateTime::MaxTicks)
        throw ArgumentError(engine::Format("{0} is not the binary form of a date", binaryDateTime));
    return FormatTime(date);
}

engine::DateTime XMLUtils::GetTime(int64_t timeStamp) {
    return AddSecondsChecked(LocalEpochTicks(), timeStamp, engine::DateTimeKind::Local);
}

engine::DateTime XMLUtils::GetTime(uint64_t timeStamp) {
    if (timeStamp > static_cast<uint64_t>(INT64_MAX))
        throw ArgumentError(
            engine::Format("time stamp {0} lies outside the range of dates", timeStamp));
    return GetTime(static_cast<int64_t>(timeStamp));
}

engine::DateTime XMLUtils::GetUTCTime(uint64_t timeStamp) {
    if (timeStamp > static_cast<uint64_t>(INT64_MAX))
        throw ArgumentError(
            engine::Format("time stamp {0} lies outside the range of dates", timeStamp));
    return AddSecondsChecked(engine::DateTime::UnixEpochTicks, static_cast<int64_t>(timeStamp),
                             engine::DateTimeKind::Utc);
}

}  // namespace Custom
