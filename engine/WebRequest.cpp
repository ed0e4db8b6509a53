/*
 * Runs web requests on one shared curl multi handle, all on the calling thread. Get builds a
 * request and Start configures its curl handle and enters it in the active map, whose shared
 * pointer keeps it alive while curl works. PumpAll then drives curl, whose callbacks fill in
 * status, headers and body as data arrives. For each transfer curl reports as done, PumpAll has
 * Finish settle the status and error, and runs the done-callbacks last. Abort leaves the engine by
 * the same steps as Finish, but drops the callback.
 */
#include "engine/WebRequest.h"

#include <curl/curl.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "engine/Text.h"
#include "engine/World.h"

namespace engine {

// The curl side of one request. curl keeps plain pointers to errorBuffer and to the header list,
// so both must live as long as the easy handle uses them.
struct WebRequest::Transfer {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    // True from a successful add to the multi handle until Finish, Abort or the destructor removes
    // it.
    bool inMulti = false;
};

// The one multi handle and the requests it is running. Never destroyed, so
// requests still running at exit do not race static destruction.
struct WebRequestEngine {
    CURLM* multi = nullptr;
    // Keyed by easy handle, because that is what a curl message carries. An entry is also the
    // reference that keeps a request alive after its caller drops it.
    std::map<CURL*, std::shared_ptr<WebRequest>> active;

    static WebRequestEngine& Instance() {
        // Runs on first use: curl's global setup must come before its other calls, and the frame
        // hook is installed exactly once along with it.
        static WebRequestEngine* engine = [] {
            curl_global_init(CURL_GLOBAL_DEFAULT);
            auto* e = new WebRequestEngine();
            e->multi = curl_multi_init();
            // The frame loop advances the transfers at the start of every frame.
            World::AddModuleFrameHook(&WebRequest::PumpAll);
            return e;
        }();
        return *engine;
    }

    static void Complete(WebRequest& request, int code) { request.Finish(code); }
};

namespace {

// A code outside the table gives an empty string, never null, so StatusText can test the first
// character and append nothing.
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

// Strips carriage returns, line feeds and spaces from the end only; leading blanks stay for the
// caller to handle.
std::string TrimLineEnd(std::string s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// "HTTP/2 404" (no reason phrase) -> "HTTP/2 404 Not Found".
std::string StatusText(const std::string& statusLine, long code) {
    std::string line = TrimLineEnd(statusLine);
    int spaces = static_cast<int>(std::count(line.begin(), line.end(), ' '));
    if (line.empty()) line = "HTTP/1.1 " + std::to_string(code);
    if (spaces < 2) {
        const char* reason = ReasonPhrase(code);
        if (*reason) line += std::string(" ") + reason;
    }
    return line;
}

}  // namespace

std::shared_ptr<WebRequest> WebRequest::Get(const std::string& url,
                                            const WebRequestOptions& options) {
    // The shared pointer must exist before Start, which calls shared_from_this. A request that
    // fails to start is still returned, already done and with its error set.
    std::shared_ptr<WebRequest> request(new WebRequest(url, options));
    request->Start();
    return request;
}

WebRequest::WebRequest(std::string url, const WebRequestOptions& options)
    : m_Url(std::move(url)), m_Options(options), m_Transfer(std::make_unique<Transfer>()) {}

// The order matters: the handle leaves the multi before it is cleaned up, and the header list is
// freed after the handle that points to it.
WebRequest::~WebRequest() {
    if (!m_Transfer) return;
    if (m_Transfer->inMulti)
        curl_multi_remove_handle(WebRequestEngine::Instance().multi, m_Transfer->easy);
    if (m_Transfer->easy) curl_easy_cleanup(m_Transfer->easy);
    if (m_Transfer->headers) curl_slist_free_all(m_Transfer->headers);
}

void WebRequest::Start() {
    auto& engine = WebRequestEngine::Instance();
    CURL* easy = curl_easy_init();
    // Here m_Transfer->easy stays null, so the destructor has nothing to clean up. A callback set
    // later runs at once because the request is done.
    if (!easy || !engine.multi) {
        if (easy) curl_easy_cleanup(easy);
        m_Error = "Cannot start a web request";
        m_Done = true;
        return;
    }
    m_Transfer->easy = easy;

    // The plus turns the lambda into a plain function pointer, which the variadic curl_easy_setopt
    // needs. Returning a count other than n makes curl end the transfer; the flags tell Finish
    // which of our own rules caused it.
    auto write = +[](char* data, size_t size, size_t count, void* user) -> size_t {
        auto* self = static_cast<WebRequest*>(user);
        const size_t n = size * count;
        // Tested before anything is stored. With a limit of 100 and 90 bytes received, a chunk of
        // 10 passes, while a chunk of 11 is refused whole and m_Received stays 90.
        if (self->m_Options.maxBodyBytes > 0 &&
            self->m_Received + n > self->m_Options.maxBodyBytes) {
            self->m_TooLarge = true;
            return 0;
        }
        if (self->m_Options.onData) {
            if (!self->m_Options.onData(*self, std::string_view(data, n))) {
                self->m_Refused = true;
                return 0;  // ends the transfer with a write error
            }
        } else {
            self->m_Body.append(data, n);
        }
        // Counted after the sink has accepted the chunk, so inside onData DownloadedBytes() does
        // not yet include it.
        self->m_Received += n;
        return n;
    };
    // curl calls this once per header line, the blank closing line included; that one has no colon
    // and is skipped. The full size must be returned or the transfer ends.
    auto header = +[](char* data, size_t size, size_t count, void* user) -> size_t {
        auto* self = static_cast<WebRequest*>(user);
        std::string_view line(data, size * count);
        // Each response of a redirect chain starts with its own status line.
        if (line.starts_with("HTTP/")) {
            self->m_StatusLine = std::string(line);
            self->m_Headers.clear();
            self->m_ExpectedLength = 0;
            auto sp = line.find(' ');
            long code = 0;
            // Digits are read by hand because the view is not null-terminated: "HTTP/2 404" goes
            // 4, 40, 404. Without a space the code stays 0.
            if (sp != std::string_view::npos)
                for (size_t i = sp + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
                    code = code * 10 + (line[i] - '0');
            self->m_ResponseCode = code;
        } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
            // Only the first colon splits, so a value such as "12:30" keeps its own. When a name
            // repeats, the last line wins.
            std::string name = ToLowerAscii(line.substr(0, colon));
            std::string value = TrimLineEnd(std::string(line.substr(colon + 1)));
            size_t start = value.find_first_not_of(" \t");
            self->m_Headers[name] =
                start == std::string::npos ? std::string() : value.substr(start);
        }
        return size * count;
    };
    auto progress = +[](void* user, curl_off_t total, curl_off_t, curl_off_t, curl_off_t) -> int {
        auto* self = static_cast<WebRequest*>(user);
        // curl passes 0 while the length is unknown; ignoring it keeps a length already learned.
        if (total > 0) self->m_ExpectedLength = static_cast<uint64_t>(total);
        return 0;
    };

    curl_easy_setopt(easy, CURLOPT_URL, m_Url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_Transfer->errorBuffer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, write);
    // A raw pointer is enough: the active map holds a reference for as long as the handle is in
    // the multi.
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    // Without this curl leaves the progress callback uncalled and m_ExpectedLength would stay 0.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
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
    if (m_Options.caFile) curl_easy_setopt(easy, CURLOPT_CAINFO, m_Options.caFile->c_str());
    if (m_Options.receiveBufferBytes > 0)
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, m_Options.receiveBufferBytes);
    for (const auto& h : m_Options.headers)
        m_Transfer->headers = curl_slist_append(m_Transfer->headers, h.c_str());
    if (m_Transfer->headers) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, m_Transfer->headers);
    if (m_Options.connectTimeoutSeconds > 0)
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, m_Options.connectTimeoutSeconds);
    if (m_Options.timeoutSeconds > 0)
        curl_easy_setopt(easy, CURLOPT_TIMEOUT, m_Options.timeoutSeconds);
    // curl needs both the limit and the time, so a zero in either leaves the stall check off.
    if (m_Options.lowSpeedBytes > 0 && m_Options.lowSpeedSeconds > 0) {
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, m_Options.lowSpeedBytes);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, m_Options.lowSpeedSeconds);
    }

    CURLMcode added = curl_multi_add_handle(engine.multi, easy);
    if (added != CURLM_OK) {
        m_Error = curl_multi_strerror(added);
        m_Done = true;
        return;
    }
    m_Transfer->inMulti = true;
    // Stored only after curl accepted the handle, so each entry belongs to a running transfer.
    // Finish or Abort must erase it, or the request would hold itself alive.
    engine.active[easy] = shared_from_this();
}

void WebRequest::Finish(int code) {
    auto& engine = WebRequestEngine::Instance();
    // Erasing the map entry may drop the last other reference; this one keeps the object valid to
    // the end of the method.
    auto keep = shared_from_this();
    if (m_Transfer->inMulti) {
        curl_multi_remove_handle(engine.multi, m_Transfer->easy);
        m_Transfer->inMulti = false;
    }
    engine.active.erase(m_Transfer->easy);

    long status = 0;
    curl_easy_getinfo(m_Transfer->easy, CURLINFO_RESPONSE_CODE, &status);
    m_ResponseCode = status;
    // Our own flags come first, because a chunk we refuse also reaches us as a curl write error,
    // which would hide the real reason.
    if (m_TooLarge) {
        m_Error = "Body larger than " + std::to_string(m_Options.maxBodyBytes) + " bytes";
    } else if (m_Refused) {
        m_Error = "Body refused by the receiver";
    } else if (code != CURLE_OK) {
        // The buffer holds curl's detailed message when it wrote one; otherwise the general text
        // for the code is used.
        m_Error = m_Transfer->errorBuffer[0] ? m_Transfer->errorBuffer
                                             : curl_easy_strerror(static_cast<CURLcode>(code));
    } else if (status >= 400) {
        // curl reports a 404 as a successful transfer, so the status has to be examined
        // separately. The body is kept.
        m_Error = StatusText(m_StatusLine, status);
    }
    m_Done = true;
}

float WebRequest::DownloadProgress() const {
    if (m_Done) return 1.0f;
    // Also avoids dividing by zero. With 250 of 1000 bytes the result is 0.25, and the clamp holds
    // it at 1 if more arrives than was announced.
    if (m_ExpectedLength == 0) return 0.0f;
    double share = static_cast<double>(m_Received) / static_cast<double>(m_ExpectedLength);
    return static_cast<float>(std::clamp(share, 0.0, 1.0));
}

std::optional<std::string> WebRequest::ResponseHeader(std::string_view name) const {
    auto it = m_Headers.find(ToLowerAscii(name));
    if (it == m_Headers.end()) return std::nullopt;
    return it->second;
}

std::string WebRequest::Text() const {
    if (m_Body.starts_with("\xEF\xBB\xBF")) return m_Body.substr(3);
    return m_Body;
}

void WebRequest::SetDoneCallback(DoneCallback callback) {
    m_OnDone = std::move(callback);
    if (m_Done && m_OnDone && !m_Aborted) {
        // Moved out and cleared before the call, so it runs once and may itself set a new
        // callback.
        auto cb = std::move(m_OnDone);
        m_OnDone = nullptr;
        cb(*this);
    }
}

void WebRequest::Wait() {
    auto& engine = WebRequestEngine::Instance();
    // Callbacks run by PumpAll may drop the caller's reference, so one is held here. Other
    // requests advance and finish during the wait too.
    auto keep = shared_from_this();
    while (!m_Done) {
        PumpAll();
        if (m_Done) break;
        int ready = 0;
        // Sleeps until a socket is ready or 50 ms pass, so the loop does not spin.
        curl_multi_poll(engine.multi, nullptr, 0, 50, &ready);
    }
}

void WebRequest::Abort() {
    if (m_Done) return;
    auto& engine = WebRequestEngine::Instance();
    auto keep = shared_from_this();
    if (m_Transfer->inMulti) {
        curl_multi_remove_handle(engine.multi, m_Transfer->easy);
        m_Transfer->inMulti = false;
    }
    // The easy handle itself stays allocated until the destructor; only its place in the engine is
    // given up.
    engine.active.erase(m_Transfer->easy);
    m_Error = "Request aborted";
    m_Aborted = true;
    m_OnDone = nullptr;
    m_Done = true;
}

void WebRequest::Dispose() {
    Abort();
    // Swapping with an empty string releases the memory, where clear() may keep the capacity.
    std::string().swap(m_Body);
    m_OnDone = nullptr;
}

void WebRequest::PumpAll() {
    auto& engine = WebRequestEngine::Instance();
    if (!engine.multi || engine.active.empty()) return;
    int running = 0;
    curl_multi_perform(engine.multi, &running);

    std::vector<std::shared_ptr<WebRequest>> finished;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(engine.multi, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        auto it = engine.active.find(msg->easy_handle);
        if (it == engine.active.end()) continue;
        // A copy, because Finish erases the map entry. The finished list then holds the request
        // until its callback has run.
        auto request = it->second;
        int code = msg->data.result;  // read before the handle leaves the multi
        WebRequestEngine::Complete(*request, code);
        finished.push_back(std::move(request));
    }
    // Callbacks run after the bookkeeping, so they may start, wait on or abort requests.
    for (auto& request : finished) {
        // Empty when none was set, or when an earlier callback in this batch disposed of the
        // request.
        if (!request->m_OnDone) continue;
        auto cb = std::move(request->m_OnDone);
        request->m_OnDone = nullptr;
        cb(*request);
    }
}

size_t WebRequest::ActiveCount() {
    return WebRequestEngine::Instance().active.size();
}

}  // namespace engine
