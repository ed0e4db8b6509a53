/*
 * Writes and reads the command half of the header, main_id before sub_id, at the caller's current
 * position.
 */
#include "net/TCP_Command.h"

#include "net/BufferReader.h"
#include "net/BufferWriter.h"

namespace net {

void TCP_Command::Pack(BufferWriter& writer) const {
    writer.WriteUShort(main_id);
    writer.WriteUShort(sub_id);
}

void TCP_Command::UnPack(BufferReader& reader) {
    main_id = reader.ReadUShort();
    sub_id = reader.ReadUShort();
}

}  // namespace net
