#pragma once
// The Debug Adapter Protocol's wire format: each message is a header block
// ("Content-Length: N", CRLF-terminated lines, a blank line) and N bytes of
// JSON. DapFraming cuts a byte stream into message bodies as bytes arrive.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace brio::lua {

class DapFraming {
public:
    static constexpr size_t kMaxHeader = size_t{8} * 1024;
    static constexpr size_t kMaxBody = size_t{16} * 1024 * 1024;
    static constexpr int kMaxDepth = 64;

    // Appends bytes; every message completed by them goes to `bodies`. False
    // once the stream is malformed (Error() says how); it stays so.
    bool Feed(std::string_view bytes, std::vector<std::string>& bodies);
    const std::string& Error() const { return m_Error; }
    // Bytes held for a message not yet complete.
    size_t Pending() const { return m_Buffer.size(); }

    // A message's bytes on the wire.
    static std::string Frame(std::string_view body);
    // A body as a JSON object, or none with `error` set (not JSON, not an
    // object, or nested deeper than kMaxDepth).
    static std::optional<nlohmann::json> Parse(std::string_view body, std::string& error);

private:
    bool Fail(std::string error);

    std::string m_Buffer;
    std::optional<size_t> m_BodyLength;  // set once the header block is read
    std::string m_Error;
};

}  // namespace brio::lua
