#pragma once
// Text utilities for configuration data. At the centre, GetValue turns the text of
// one table cell into a typed value: numbers, booleans, enumerations, the engine's
// vectors, rectangle, rotation and colour, and lists ("a,b,c") and maps
// ("k:v,k:v") of those. Around it: the list and map text forms with parsers for
// fixed element types and packers, replace-first, MD5 digests, 64-bit bit
// operations, date formatting and Unix-time conversion, random choice.
//
// Conversion errors (a number that does not parse or does not fit, a bad boolean,
// a map key twice) are raised as FormatError, OverflowError or ArgumentError
// (data/DataErrors.h); GetValue logs nothing itself. Numbers are read the same in
// every process locale (NumberParser).
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "data/DataErrors.h"
#include "data/NumberParser.h"
#include "data/OrderedMap.h"
#include "engine/DateTime.h"
#include "engine/Math.h"
#include "engine/TypeRegistry.h"
#include "engine/Variant.h"

namespace Custom {

class XMLUtils {
public:
    XMLUtils() = delete;

    static constexpr char KEY_VALUE_SPRITER = ':';
    static constexpr char MAP_SPRITER = ',';
    static constexpr char LIST_SPRITER = ',';

    using TextMap = OrderedMap<std::string, std::string>;

    // ---- Conversion ----------------------------------------------------------

    // `value` converted to `type`, boxed as the registry boxes it: integers (enums
    // included) as Int, float and double as Float, text as String, the engine's
    // value types boxed, lists and maps as Variant lists and maps (in text order).
    // None for a null type and for types without a text form (classes, objects).
    // A vector, rectangle, rotation or colour that does not parse gives zero (the
    // shape parser logs why).
    static std::optional<engine::Variant> GetValue(std::string_view value,
                                                   const engine::TypeInfo* type);

    // The same, for a type known to the compiler: std::string, bool, integers,
    // float, double, enums, Vector2/3/4, Rect, Quaternion, Color, std::vector of
    // those, and std::map, std::unordered_map or OrderedMap of those.
    template <typename T>
    static T GetValue(std::string_view value);

    // ---- List and map text ---------------------------------------------------

    // Items between separators, trimmed; empty items skipped (a blank item is kept
    // as the empty text).
    static std::vector<std::string> ParseList(std::optional<std::string_view> strList,
                                              char listSpriter = LIST_SPRITER);
    // ParseList, each item through GetValue<T>; errors are raised.
    template <typename T>
    static std::vector<T> ParseListAny(std::optional<std::string_view> strList,
                                       char listSpriter = LIST_SPRITER);

    // Entries "key:value" between map separators, untrimmed, in text order. A key
    // seen before and a piece that is not one key and one value are warned about
    // and skipped; empty pieces are skipped silently.
    static TextMap ParseMap(std::optional<std::string_view> strMap,
                            char keyValueSpriter = KEY_VALUE_SPRITER,
                            char mapSpriter = MAP_SPRITER);
    // ParseMap, keys and values through GetValue; an entry that fails (or whose
    // converted key repeats) is warned about ("Parse failure: {0}, {1}") and left out.
    template <typename K, typename V>
    static OrderedMap<K, V> ParseMapAny(std::optional<std::string_view> strMap,
                                        char keyValueSpriter = KEY_VALUE_SPRITER,
                                        char mapSpriter = MAP_SPRITER);

    // Maps of fixed types: integers are strict decimal integers, floats decimal
    // numbers; a failing entry is warned about and left out.
    static OrderedMap<int32_t, int32_t> ParseMapIntInt(std::optional<std::string_view> strMap,
                                                       char keyValueSpriter = KEY_VALUE_SPRITER,
                                                       char mapSpriter = MAP_SPRITER);
    static OrderedMap<int32_t, float> ParseMapIntFloat(std::optional<std::string_view> strMap,
                                                       char keyValueSpriter = KEY_VALUE_SPRITER,
                                                       char mapSpriter = MAP_SPRITER);
    static OrderedMap<int32_t, std::string> ParseMapIntString(
        std::optional<std::string_view> strMap, char keyValueSpriter = KEY_VALUE_SPRITER,
        char mapSpriter = MAP_SPRITER);
    static OrderedMap<std::string, float> ParseMapStringFloat(
        std::optional<std::string_view> strMap, char keyValueSpriter = KEY_VALUE_SPRITER,
        char mapSpriter = MAP_SPRITER);
    static OrderedMap<std::string, int32_t> ParseMapStringInt(
        std::optional<std::string_view> strMap, char keyValueSpriter = KEY_VALUE_SPRITER,
        char mapSpriter = MAP_SPRITER);

    // ---- Vectors, rectangle, rotation, colour ----------------------------------

    // "x,y[,z[,w]]" after trimming; true when parsed. On failure `result` is zero
    // (a part that is no number is logged as an error; a wrong count is not).
    static bool ParseVector2(std::string_view text, engine::Vector2& result);
    static bool ParseVector3(std::string_view text, engine::Vector3& result);
    static bool ParseVector4(std::string_view text, engine::Vector4& result);
    // "x,y,width,height".
    static bool ParseRect(std::string_view text, engine::Rect& result);
    // "x,y,z,w"; 8 characters or fewer fail without a message.
    static bool ParseQuaternion(std::string_view text, engine::Quaternion& result);
    // "r,g,b,a" in 0..255, stored divided by 255; 8 characters or fewer fail without a message.
    static bool ParseColor(std::string_view text, engine::Color& result);

    // ---- Packing -------------------------------------------------------------

    // Elements joined by the separator: [1, 2, 3] gives "1,2,3"; empty gives "".
    template <typename Range>
    static std::string PackList(const Range& list, char listSpriter = LIST_SPRITER);
    template <typename Range>
    static std::string PackArray(const Range& array, char listSpriter = LIST_SPRITER) {
        return PackList(array, listSpriter);
    }
    // "k:v,k:v" from a sequence of pairs, in sequence order.
    template <typename Pairs>
    static std::string PackMap(const Pairs& pairs, char keyValueSpriter = KEY_VALUE_SPRITER,
                               char mapSpriter = MAP_SPRITER);
    // A value's text in packed lists and maps: booleans "True"/"False", numbers
    // in their shortest round-trip form.
    template <typename T>
    static std::string ToText(const T& value);

    // ---- Text ----------------------------------------------------------------

    // `input` with the first `oldValue` at or after `startAt` replaced; unchanged
    // when there is none or `startAt` lies past the end.
    static std::string ReplaceFirst(std::string_view input, std::string_view oldValue,
                                    std::string_view newValue, size_t startAt = 0);

    // ---- Digests -------------------------------------------------------------

    // The 16 raw bytes of the MD5 digest.
    static std::string CreateMD5(std::string_view data);
    // Two lower-case hexadecimal digits per byte.
    static std::string FormatMD5(std::string_view data);
    // Lower-case hex MD5 of the file's content; none (logged) when it cannot be read.
    static std::optional<std::string> BuildFileMd5(const std::string& filename);

    // ---- Bits (0..63; other bit numbers leave data unchanged / test 0) ---------

    static uint64_t BitSet(uint64_t data, int32_t nBit) {
        return nBit >= 0 && nBit < 64 ? data | (uint64_t{1} << nBit) : data;
    }
    static uint64_t BitReset(uint64_t data, int32_t nBit) {
        return nBit >= 0 && nBit < 64 ? data & ~(uint64_t{1} << nBit) : data;
    }
    static int32_t BitTest(uint64_t data, int32_t nBit) {
        return nBit >= 0 && nBit < 64 ? static_cast<int32_t>((data >> nBit) & 1) : 0;
    }

    // ---- Random --------------------------------------------------------------

    // A new generator seeded with the low OR the high 32 bits of the local clock's ticks.
    static std::mt19937 CreateRandom();
    // The process's random source (seeded once from the system); main thread only.
    static std::mt19937& RandomSource();
    // A uniformly chosen element; none for an empty list. Main thread only.
    template <typename T>
    static std::optional<T> Choice(const std::vector<T>& list) {
        if (list.empty()) return std::nullopt;
        std::uniform_int_distribution<size_t> pick(0, list.size() - 1);
        return list[pick(RandomSource())];
    }

    // ---- Time ----------------------------------------------------------------

    // "yyyy-MM-dd HH:mm:ss".
    static std::string FormatTime(const engine::DateTime& datetime);
    // The same for a date in its 64-bit binary form; ArgumentError when the form
    // holds no valid date.
    static std::string FormatTime(int64_t binaryDateTime);
    // Local date and time of a Unix time in seconds: the epoch moved to local time
    // by the zone's offset at 1970-01-01, plus the seconds. ArgumentError past the
    // range of dates.
    static engine::DateTime GetTime(int32_t timeStamp) {
        return GetTime(static_cast<int64_t>(timeStamp));
    }
    static engine::DateTime GetTime(int64_t timeStamp);
    static engine::DateTime GetTime(uint64_t timeStamp);
    // UTC date and time of a Unix time in seconds.
    static engine::DateTime GetUTCTime(uint64_t timeStamp);

private:
    template <typename T>
    struct IsOrderedMap : std::false_type {};
    template <typename K, typename V>
    struct IsOrderedMap<OrderedMap<K, V>> : std::true_type {};

    [[noreturn]] static void ThrowRepeatedKey(std::string_view key, std::string_view text);
    static void WarnParseFailure(std::string_view key, std::string_view value);
    static void AppendShortest(std::string& out, double value);
    static void AppendShortest(std::string& out, float value);
};

// ---------- templates ----------

template <typename T>
T XMLUtils::GetValue(std::string_view value) {
    using D = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<D, std::string>) {
        return std::string(value);
    } else if constexpr (std::is_same_v<D, bool>) {
        return NumberParser::ParseBool(value);
    } else if constexpr (std::is_integral_v<D>) {
        return NumberParser::ParseInteger<D>(value);
    } else if constexpr (std::is_same_v<D, float>) {
        return NumberParser::ParseFloat(value);
    } else if constexpr (std::is_same_v<D, double>) {
        return NumberParser::ParseDouble(value);
    } else if constexpr (std::is_enum_v<D>) {
        return static_cast<D>(GetValue<std::underlying_type_t<D>>(value));
    } else if constexpr (std::is_same_v<D, engine::Vector2>) {
        D r;
        ParseVector2(value, r);
        return r;
    } else if constexpr (std::is_same_v<D, engine::Vector3>) {
        D r;
        ParseVector3(value, r);
        return r;
    } else if constexpr (std::is_same_v<D, engine::Vector4>) {
        D r;
        ParseVector4(value, r);
        return r;
    } else if constexpr (std::is_same_v<D, engine::Rect>) {
        D r;
        ParseRect(value, r);
        return r;
    } else if constexpr (std::is_same_v<D, engine::Quaternion>) {
        D r;
        ParseQuaternion(value, r);
        return r;
    } else if constexpr (std::is_same_v<D, engine::Color>) {
        D r;
        ParseColor(value, r);
        return r;
    } else if constexpr (engine::reflect::IsVector<D>::value) {
        D out;
        for (const std::string& item : ParseList(value, LIST_SPRITER))
            out.push_back(GetValue<typename D::value_type>(item));
        return out;
    } else if constexpr (engine::reflect::IsMap<D>::value) {
        D out;
        for (const auto& [k, v] : ParseMap(value, KEY_VALUE_SPRITER, MAP_SPRITER)) {
            auto key = GetValue<typename D::key_type>(k);
            auto val = GetValue<typename D::mapped_type>(v);
            if (!out.emplace(std::move(key), std::move(val)).second) ThrowRepeatedKey(k, value);
        }
        return out;
    } else {
        static_assert(sizeof(D) == 0, "XMLUtils::GetValue: no text form for this type");
    }
}

template <typename T>
std::vector<T> XMLUtils::ParseListAny(std::optional<std::string_view> strList, char listSpriter) {
    std::vector<T> out;
    for (const std::string& item : ParseList(strList, listSpriter))
        out.push_back(GetValue<T>(item));
    return out;
}

template <typename K, typename V>
OrderedMap<K, V> XMLUtils::ParseMapAny(std::optional<std::string_view> strMap, char keyValueSpriter,
                                       char mapSpriter) {
    OrderedMap<K, V> out;
    for (const auto& [k, v] : ParseMap(strMap, keyValueSpriter, mapSpriter)) {
        bool added = false;
        try {
            added = out.Add(GetValue<K>(k), GetValue<V>(v));
        } catch (const std::exception&) {
        }
        if (!added) WarnParseFailure(k, v);
    }
    return out;
}

template <typename T>
std::string XMLUtils::ToText(const T& value) {
    using D = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<D, bool>) {
        return value ? "True" : "False";
    } else if constexpr (std::is_convertible_v<const D&, std::string_view>) {
        return std::string(std::string_view(value));
    } else if constexpr (std::is_enum_v<D>) {
        return std::to_string(static_cast<std::underlying_type_t<D>>(value));
    } else if constexpr (std::is_integral_v<D>) {
        return std::to_string(value);
    } else if constexpr (std::is_floating_point_v<D>) {
        std::string out;
        if constexpr (std::is_same_v<D, float>)
            AppendShortest(out, value);
        else
            AppendShortest(out, static_cast<double>(value));
        return out;
    } else {
        static_assert(sizeof(D) == 0, "XMLUtils::ToText: no text form for this type");
    }
}

template <typename Range>
std::string XMLUtils::PackList(const Range& list, char listSpriter) {
    std::string out;
    for (const auto& item : list) {
        out += ToText(item);
        out += listSpriter;
    }
    if (!out.empty()) out.pop_back();
    return out;
}

template <typename Pairs>
std::string XMLUtils::PackMap(const Pairs& pairs, char keyValueSpriter, char mapSpriter) {
    std::string out;
    for (const auto& [k, v] : pairs) {
        out += ToText(k);
        out += keyValueSpriter;
        out += ToText(v);
        out += mapSpriter;
    }
    if (!out.empty()) out.pop_back();
    return out;
}

}  // namespace Custom
