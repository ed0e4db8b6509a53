#pragma once
// The two byte maps that scramble packets: a setting shared with the game server.
// The defaults live in net/data/*.inc; the host may replace each with the setting
// "net.SendByteMap" / "net.RecvByteMap" (512 hex digits, whitespace ignored),
// which must be a permutation of the 256 byte values.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace net {

using ByteMap = std::array<uint8_t, 256>;

struct PacketByteMaps {
    static constexpr std::string_view SendSetting = "net.SendByteMap";
    static constexpr std::string_view RecvSetting = "net.RecvByteMap";

    ByteMap send{};  // client -> server, applied by the client's Encrypt
    ByteMap recv{};  // server -> client, applied by the client's Decrypt

    static PacketByteMaps Default();
    // The defaults, each replaced by its setting when that holds a valid map; an
    // invalid setting is logged and the default kept.
    static PacketByteMaps FromSettings();

    static std::optional<ByteMap> Parse(std::string_view hex);
    static std::string ToHex(const ByteMap& map);
    static bool IsPermutation(const ByteMap& map);
    static ByteMap Inverse(const ByteMap& map);
};

}  // namespace net
