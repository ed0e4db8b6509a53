#include "script/debug/DapFraming.h"

#include <cctype>

#include "engine/JsonLimits.h"

namespace brio::lua {

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

}  // namespace

bool DapFraming::Fail(std::string error) {
    m_Error = std::move(error);
    m_Buffer.clear();
    return false;
}

bool DapFraming::Feed(std::string_view bytes, std::vector<std::string>& bodies) {
    if (!m_Error.empty()) return false;
    m_Buffer.append(bytes);
    for (;;) {
        if (!m_BodyLength) {
            // The header block ends at an empty line (CRLF CRLF; a bare LF is taken too).
            size_t end = std::string::npos, skip = 0;
            for (size_t i = 0; i < m_Buffer.size(); ++i) {
                if (m_Buffer[i] != '\n') continue;
                if (i + 1 < m_Buffer.size() && m_Buffer[i + 1] == '\n') {
                    end = i, skip = 2;
                    break;
                }
                if (i + 2 < m_Buffer.size() && m_Buffer[i + 1] == '\r' && m_Buffer[i + 2] == '\n') {
                    end = i, skip = 3;
                    break;
                }
            }
            if (end == std::string::npos) {
                if (m_Buffer.size() > kMaxHeader)
                    return Fail("a message header longer than " + std::to_string(kMaxHeader) +
                                " bytes");
                return true;
            }
            if (end > kMaxHeader)
                return Fail("a message header longer than " + std::to_string(kMaxHeader) +
                            " bytes");
            std::optional<size_t> length;
            std::string_view header(m_Buffer.data(), end);
            while (!header.empty()) {
                size_t nl = header.find('\n');
                std::string_view line = Trim(header.substr(0, nl));
                header = nl == std::string_view::npos ? std::string_view() : header.substr(nl + 1);
                if (line.empty()) continue;
                size_t colon = line.find(':');
                if (colon == std::string_view::npos)
                    return Fail("a header line without a colon: \"" + std::string(line) + "\"");
                if (!EqualsNoCase(Trim(line.substr(0, colon)), "Content-Length")) continue;
                std::string_view value = Trim(line.substr(colon + 1));
                size_t n = 0;
                if (value.empty() || value.size() > 9)
                    return Fail("a bad Content-Length: \"" + std::string(value) + "\"");
                for (char c : value) {
                    if (c < '0' || c > '9')
                        return Fail("a bad Content-Length: \"" + std::string(value) + "\"");
                    n = n * 10 + static_cast<size_t>(c - '0');
                }
                if (n > kMaxBody)
                    return Fail("a message of " + std::to_string(n) + " bytes (at most " +
                                std::to_string(kMaxBody) + ")");
                length = n;
            }
            if (!length) return Fail("a message header without Content-Length");
            m_BodyLength = length;
            m_Buffer.erase(0, end + skip);
        }
        if (m_Buffer.size() < *m_BodyLength) return true;
        bodies.emplace_back(m_Buffer, 0, *m_BodyLength);
        m_Buffer.erase(0, *m_BodyLength);
        m_BodyLength.reset();
    }
}

std::string DapFraming::Frame(std::string_view body) {
    std::string out = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    out.append(body);
    return out;
}

std::optional<nlohmann::json> DapFraming::Parse(std::string_view body, std::string& error) {
    nlohmann::json j = engine::ParseJsonLimited(body, error, kMaxDepth);
    if (!error.empty()) return std::nullopt;
    if (!j.is_object()) {
        error = "a message that is not a JSON object";
        return std::nullopt;
    }
    return j;
}

}  // namespace brio::lua
