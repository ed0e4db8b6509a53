#include "engine/HttpResponseHead.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>

#include "engine/Text.h"

namespace engine {

namespace {

const char* ReasonPhrase(long code) {
    switch (code) {
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 402:
            return "Payment Required";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 406:
            return "Not Acceptable";
        case 407:
            return "Proxy Authentication Required";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 411:
            return "Length Required";
        case 412:
            return "Precondition Failed";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 416:
            return "Range Not Satisfiable";
        case 417:
            return "Expectation Failed";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        case 505:
            return "HTTP Version Not Supported";
        default:
            return "";
    }
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() &&
           (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

}  // namespace

void HttpResponseHead::Take(std::string_view line) {
    if (line.starts_with("HTTP/")) {
        Clear();
        m_StatusLine = std::string(line);
        if (auto sp = line.find(' '); sp != std::string_view::npos)
            for (size_t i = sp + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
                m_Code = m_Code * 10 + (line[i] - '0');
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        std::string name = ToLowerAscii(line.substr(0, colon));
        std::string_view value = Trim(line.substr(colon + 1));
        if (name == "content-length") {
            uint64_t length = 0;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
            if (ec == std::errc() && end == value.data() + value.size()) m_ContentLength = length;
        }
        m_Headers[std::move(name)] = std::string(value);
    }
}

void HttpResponseHead::Clear() {
    m_StatusLine.clear();
    m_Code = 0;
    m_ContentLength = 0;
    m_Headers.clear();
}

std::optional<std::string> HttpResponseHead::Header(std::string_view name) const {
    auto it = m_Headers.find(ToLowerAscii(name));
    if (it == m_Headers.end()) return std::nullopt;
    return it->second;
}

std::string HttpResponseHead::StatusText(long code) const {
    std::string line(Trim(m_StatusLine));
    const auto spaces = std::count(line.begin(), line.end(), ' ');
    if (line.empty()) line = "HTTP/1.1 " + std::to_string(code);
    if (spaces < 2 && *ReasonPhrase(code)) line += std::string(" ") + ReasonPhrase(code);
    return line;
}

void SetShellCurlOptions(CURL* easy, const std::string& url) {
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "BrioShell");
    // Redirects may not lead from the network to local files.
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https,file");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS, CURLPROTO_HTTP | CURLPROTO_HTTPS | CURLPROTO_FILE);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS, CURLPROTO_HTTP | CURLPROTO_HTTPS);
#endif
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
}

}  // namespace engine
