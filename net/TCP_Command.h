#pragma once
// Second half of the packet header: the main and sub command ids.
#include <cstdint>

namespace net {

class BufferReader;
class BufferWriter;

class TCP_Command {
public:
    // Scripts hold it by reference: a header read from its owner is the owner's.
    static constexpr bool kReflectByReference = true;
    static constexpr int32_t Size = 4;

    uint16_t main_id = 0;
    uint16_t sub_id = 0;

    void Pack(BufferWriter& writer) const;
    void UnPack(BufferReader& reader);
};

}  // namespace net
