/*
 * Writes and reads the ping body; both directions must keep the same field order and widths, 8
 * bytes then 4.
 */
#include "net/CMD_KN_PING.h"

#include "net/BufferReader.h"

namespace net {

BufferWriter CMD_KN_PING::Pack() const {
    BufferWriter writer(64);
    writer.WriteLong(dwClientTime);
    writer.WriteInt(dwServerTime);
    return writer;
}

void CMD_KN_PING::UnPack(std::string_view bytes) {
    BufferReader reader(bytes);
    dwClientTime = reader.ReadLong();
    dwServerTime = reader.ReadInt();
}

}  // namespace net
