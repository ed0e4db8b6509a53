#pragma once
// First half of the 8-byte packet header: flags, check code, whole packet length.
#include <cstdint>
#include <string>
#include <string_view>

namespace net {

class BufferReader;
class BufferWriter;

class TCP_Info {
public:
    // Scripts hold it by reference: a header read from its owner is the owner's.
    static constexpr bool kReflectByReference = true;
    static constexpr int32_t Size = 4;

    uint8_t cbDataKind = 0;
    uint8_t cbCheckCode = 0;
    uint16_t wPacketSize = 0;

    std::string Pack() const;
    void Pack(BufferWriter& writer) const;
    // From the first 4 bytes; fewer throw EndOfDataError (a missing byte field reads 255).
    void UnPack(std::string_view data);
    void UnPack(BufferReader& reader);
};

}  // namespace net
