/*
 * Converts the first header half to and from 4 bytes; the string forms wrap the stream forms,
 * which fix the field order.
 */
#include "net/TCP_Info.h"

#include "net/BufferReader.h"
#include "net/BufferWriter.h"

namespace net {

std::string TCP_Info::Pack() const {
    BufferWriter writer(Size);
    Pack(writer);
    return std::string(writer.Data());
}

void TCP_Info::Pack(BufferWriter& writer) const {
    writer.WriteByte(cbDataKind);
    writer.WriteByte(cbCheckCode);
    writer.WriteUShort(wPacketSize);
}

void TCP_Info::UnPack(std::string_view data) {
    // Longer input, such as a whole packet, is fine: the rest is cut off.
    BufferReader reader(data.substr(0, Size));
    UnPack(reader);
}

void TCP_Info::UnPack(BufferReader& reader) {
    cbDataKind = reader.ReadByte();
    cbCheckCode = reader.ReadByte();
    wPacketSize = reader.ReadUShort();
}

}  // namespace net
