/*
 * Supplies two 256-entry substitution tables, each taken from its setting when the hex text there
 * parses and from a built-in table otherwise. FromSettings passes each name through FromSetting,
 * which relies on Parse to accept nothing but a full permutation. That check is what makes a
 * parsed map reversible by Inverse.
 */
#include "net/PacketByteMaps.h"

#include "engine/Debug.h"
#include "engine/Settings.h"
#include "engine/Text.h"

namespace net {

namespace {

constexpr ByteMap kDefaultSend = {
#include "net/data/SendByteMap.inc"
};
constexpr ByteMap kDefaultRecv = {
#include "net/data/RecvByteMap.inc"
};

ByteMap FromSetting(std::string_view name, const ByteMap& fallback) {
    auto& settings = engine::Settings::Instance();
    // A private scramble: keep it out of dumps like any key.
    settings.DeclareSecret(name);
    auto text = settings.Get(name);
    if (!text) return fallback;
    if (auto map = PacketByteMaps::Parse(*text)) return *map;
    engine::Debug::LogErrorFormat(
        "PacketByteMaps: setting {0} is not a permutation of the 256 byte values written as 512 "
        "hex digits; the default map stays",
        name);
    return fallback;
}

}  // namespace

PacketByteMaps PacketByteMaps::Default() {
    return {kDefaultSend, kDefaultRecv};
}

PacketByteMaps PacketByteMaps::FromSettings() {
    return {FromSetting(SendSetting, kDefaultSend), FromSetting(RecvSetting, kDefaultRecv)};
}

std::optional<ByteMap> PacketByteMaps::Parse(std::string_view hex) {
    ByteMap map{};
    size_t count = 0;
    int high = -1;
    for (char c : hex) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        int v = engine::HexDigitValue(c);
        if (v < 0) return std::nullopt;
        if (high < 0) {
            high = v;
            continue;
        }
        if (count == map.size()) return std::nullopt;
        // The high digit comes first: "1F" gives 1 << 4 | 15 = 31.
        map[count++] = static_cast<uint8_t>(high << 4 | v);
        high = -1;
    }
    // A short map, an unpaired last digit (high still set) or a repeated value is refused.
    if (count != map.size() || high >= 0 || !IsPermutation(map)) return std::nullopt;
    return map;
}

std::string PacketByteMaps::ToHex(const ByteMap& map) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(512);
    for (uint8_t b : map) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

bool PacketByteMaps::IsPermutation(const ByteMap& map) {
    std::array<bool, 256> seen{};
    for (uint8_t b : map) {
        // 256 entries without a repeat must use each of the 256 values once, so no second pass is
        // needed.
        if (seen[b]) return false;
        seen[b] = true;
    }
    return true;
}

ByteMap PacketByteMaps::Inverse(const ByteMap& map) {
    ByteMap inverse{};
    // Needs a permutation: map[3] == 7 gives inverse[7] = 3, while a repeated value would
    // overwrite one slot and leave another at 0.
    for (size_t i = 0; i < map.size(); ++i) inverse[map[i]] = static_cast<uint8_t>(i);
    return inverse;
}

}  // namespace net
