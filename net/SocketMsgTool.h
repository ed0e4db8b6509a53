#pragma once
// Tells the TCP worker how a byte stream is framed, and scrambles packets. The
// base tool frames messages that start with their total length (prefix included)
// as a 32-bit little-endian integer and scrambles nothing. Stateless after
// construction: one tool may serve every connection and thread.
#include <cstdint>
#include <string>
#include <string_view>

namespace net {

class SocketMsgTool {
public:
    virtual ~SocketMsgTool() = default;

    virtual int32_t MsgHeadLength() const { return 4; }
    // Length of the message starting at data[index]; throws EndOfDataError when the
    // length field lies outside `data`.
    virtual uint32_t GetMsgLength(std::string_view data, size_t index) const;
    // `buffer` holds one whole packet; `size` is its length (clamped to the array).
    virtual bool Encrypt(std::string& buffer, int32_t size) const;
    virtual bool Decrypt(std::string& buffer, int32_t size) const;
};

}  // namespace net
