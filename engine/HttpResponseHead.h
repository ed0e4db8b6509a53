#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

typedef void CURL;

namespace engine {

// The head of an HTTP answer, fed line by line from curl's header callback.
class HttpResponseHead {
public:
    // Takes one header line. A status line starts a new answer (each answer of a
    // redirect chain has its own) and forgets the previous one's headers.
    void Take(std::string_view line);
    void Clear();

    // The status of the last status line (0 before one arrived).
    long Code() const { return m_Code; }
    // The announced body length (0 while unknown).
    uint64_t ContentLength() const { return m_ContentLength; }
    // A header of the last answer by name in any letter case; trimmed.
    std::optional<std::string> Header(std::string_view name) const;
    // The status line for an error message, with the reason phrase an HTTP/2
    // answer leaves out: "HTTP/2 404" -> "HTTP/2 404 Not Found".
    std::string StatusText(long code) const;

private:
    std::string m_StatusLine;
    long m_Code = 0;
    uint64_t m_ContentLength = 0;
    std::map<std::string, std::string> m_Headers;  // lower-case names
};

// A GET of `url` with the options every request of the shell sets: no signals,
// our user agent, certificates checked, at most ten redirects, and none from
// the network to local files (curl keeps its own copy of `url`).
void SetShellCurlOptions(CURL* easy, const std::string& url);

}  // namespace engine
