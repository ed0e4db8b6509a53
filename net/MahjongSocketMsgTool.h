#pragma once
// The game's packet format: 8-byte header (see TCP_Head.h) whose wPacketSize frames
// the stream, bytes 4.. scrambled with a byte map and summed into a check code.
#include <cstdint>
#include <string>
#include <string_view>

#include "net/PacketByteMaps.h"
#include "net/SocketMsgTool.h"

namespace net {

class MahjongSocketMsgTool : public SocketMsgTool {
public:
    static constexpr uint8_t DK_MAPPED = 1;

    // The client's maps, from the settings (PacketByteMaps::FromSettings).
    MahjongSocketMsgTool();
    // The client's side of `maps`.
    explicit MahjongSocketMsgTool(const PacketByteMaps& maps);
    MahjongSocketMsgTool(const ByteMap& encodeMap, const ByteMap& decodeMap);
    // The game server's side of `clientMaps`: it decodes with the inverse of the
    // client's send map and encodes with the inverse of its receive map.
    static MahjongSocketMsgTool ServerSide(const PacketByteMaps& clientMaps);

    const ByteMap ENCODE_MAP;
    const ByteMap DECODE_MAP;

    int32_t MsgHeadLength() const override;
    uint32_t GetMsgLength(std::string_view data, size_t index) const override;
    // Scrambles bytes 4.. and writes flags, check code and length into bytes 0..3.
    // False (and nothing changed) for a packet shorter than 4 bytes.
    bool Encrypt(std::string& buffer, int32_t size) const override;
    // Unscrambles bytes 4.. when the flag is set; true when the check code holds.
    // Bytes 0..3 stay as received. False for a packet shorter than 4 bytes.
    bool Decrypt(std::string& buffer, int32_t size) const override;

    // The same on a raw packet (`size` bytes at `data`).
    bool Encrypt(char* data, size_t size) const;
    bool Decrypt(char* data, size_t size) const;
};

}  // namespace net
