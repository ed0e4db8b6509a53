#pragma once
// Ping body (12 bytes): the client's send time in the 64-bit date-time form,
// echoed by the server, and the server's time in seconds (0 when sent).
#include <cstdint>
#include <string_view>

#include "net/BufferWriter.h"

namespace net {

class CMD_KN_PING {
public:
    static constexpr int32_t Size = 12;

    int64_t dwClientTime = 0;
    int32_t dwServerTime = 0;

    BufferWriter Pack() const;
    // Throws EndOfDataError on a body shorter than 12 bytes.
    void UnPack(std::string_view bytes);
};

}  // namespace net
