/*
 * Encodes and decodes packets in place, using one byte map per direction. The string overloads
 * clamp the size and pass on to the raw ones. The first four bytes are never mapped, so
 * GetMsgLength can read a packet's length from the stream before Decrypt has run. The check code
 * covers the unscrambled bytes, so Encrypt sums before mapping and Decrypt sums after unmapping.
 */
#include "net/MahjongSocketMsgTool.h"

#include <algorithm>

#include "net/EndOfDataError.h"
#include "net/TCP_Head.h"

namespace net {

namespace {
// With a 40-byte buffer, a size of 100 becomes 40 and -5 becomes 0.
size_t Clamp(const std::string& buffer, int32_t size) {
    return std::min(static_cast<size_t>(std::max(size, 0)), buffer.size());
}
}  // namespace

MahjongSocketMsgTool::MahjongSocketMsgTool()
    : MahjongSocketMsgTool(PacketByteMaps::FromSettings()) {}

MahjongSocketMsgTool::MahjongSocketMsgTool(const PacketByteMaps& maps)
    : MahjongSocketMsgTool(maps.send, maps.recv) {}

MahjongSocketMsgTool::MahjongSocketMsgTool(const ByteMap& encodeMap, const ByteMap& decodeMap)
    : ENCODE_MAP(encodeMap), DECODE_MAP(decodeMap) {}

MahjongSocketMsgTool MahjongSocketMsgTool::ServerSide(const PacketByteMaps& clientMaps) {
    // The arguments are in encode, decode order: the server's encoding must undo the client's
    // receive map, and its decoding the client's send map.
    return MahjongSocketMsgTool(PacketByteMaps::Inverse(clientMaps.recv),
                                PacketByteMaps::Inverse(clientMaps.send));
}

int32_t MahjongSocketMsgTool::MsgHeadLength() const {
    return TCP_Head::Size;
}

uint32_t MahjongSocketMsgTool::GetMsgLength(std::string_view data, size_t index) const {
    // The index is tested first because the unsigned subtraction would wrap for an index past the
    // end.
    if (index > data.size() || data.size() - index < 4) throw EndOfDataError();
    // The length is little-endian at offset 2: bytes 2C 01 give 0x2C + 0x01 * 256 = 300.
    const auto* p = reinterpret_cast<const uint8_t*>(data.data() + index + 2);
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
}

bool MahjongSocketMsgTool::Encrypt(std::string& buffer, int32_t size) const {
    return Encrypt(buffer.data(), Clamp(buffer, size));
}

bool MahjongSocketMsgTool::Decrypt(std::string& buffer, int32_t size) const {
    return Decrypt(buffer.data(), Clamp(buffer, size));
}

bool MahjongSocketMsgTool::Encrypt(char* data, size_t size) const {
    if (size < static_cast<size_t>(TCP_Info::Size)) return false;
    auto* p = reinterpret_cast<uint8_t*>(data);
    const uint8_t* map = ENCODE_MAP.data();
    uint8_t sum = 0;
    for (size_t i = TCP_Info::Size; i < size; ++i) {
        // The original byte is kept because the sum needs it after p[i] has been overwritten.
        uint8_t b = p[i];
        p[i] = map[b];
        sum = static_cast<uint8_t>(sum + b);
    }
    p[0] = DK_MAPPED;
    // Stores the negated sum modulo 256. Payload bytes 10 and 20 sum to 30, so 226 is stored, and
    // the receiver's 226 + 10 + 20 = 256 wraps to 0.
    p[1] = static_cast<uint8_t>(0 - sum);
    p[2] = static_cast<uint8_t>(size & 0xFF);
    p[3] = static_cast<uint8_t>((size >> 8) & 0xFF);
    return true;
}

bool MahjongSocketMsgTool::Decrypt(char* data, size_t size) const {
    if (size < static_cast<size_t>(TCP_Info::Size)) return false;
    auto* p = reinterpret_cast<uint8_t*>(data);
    if ((p[0] & DK_MAPPED) == 0) return true;
    const uint8_t* map = DECODE_MAP.data();
    // Unmapping happens before the check, so the payload is already changed when false is
    // returned.
    for (size_t i = TCP_Info::Size; i < size; ++i) p[i] = map[p[i]];
    uint8_t check = p[1];
    for (size_t i = TCP_Info::Size; i < size; ++i) check = static_cast<uint8_t>(check + p[i]);
    return check == 0;
}

}  // namespace net
