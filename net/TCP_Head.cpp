/*
 * Builds and parses the header by handing one writer or reader first to TCPInfo, then to
 * CommandInfo.
 */
#include "net/TCP_Head.h"

#include "net/BufferReader.h"
#include "net/BufferWriter.h"

namespace net {

std::string TCP_Head::Pack() const {
    BufferWriter writer(Size);
    TCPInfo.Pack(writer);
    CommandInfo.Pack(writer);
    return std::string(writer.Data());
}

void TCP_Head::UnPack(std::string_view data) {
    BufferReader reader(data.substr(0, Size));
    TCPInfo.UnPack(reader);
    CommandInfo.UnPack(reader);
}

}  // namespace net
