#pragma once
// The 8-byte packet header (little-endian, no padding):
//   0  cbDataKind   bit 0 set: bytes 4.. are scrambled with the byte map
//   1  cbCheckCode  -(sum of the plain bytes 4..end) mod 256
//   2  wPacketSize  whole packet length, header included
//   4  main_id
//   6  sub_id
#include <cstdint>
#include <string>
#include <string_view>

#include "net/TCP_Command.h"
#include "net/TCP_Info.h"

namespace net {

// A head owns its info and command: scripts writing h.TCPInfo.cbDataKind
// change this head.
class TCP_Head {
public:
    // Scripts hold it by reference: a header read from its owner is the owner's.
    static constexpr bool kReflectByReference = true;
    static constexpr int32_t Size = TCP_Info::Size + TCP_Command::Size;

    TCP_Info TCPInfo;
    TCP_Command CommandInfo;

    std::string Pack() const;
    // From the first 8 bytes; fewer throw EndOfDataError.
    void UnPack(std::string_view data);
};

}  // namespace net
