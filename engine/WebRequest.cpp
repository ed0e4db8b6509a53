/*
 * Runs GET transfers without blocking on one libcurl multi handle shared by all requests. Start
 * sets up an easy handle whose callbacks write straight into the request, then enters the request
 * in the engine's active map, which keeps it alive. PumpAll moves the transfers on, hands
 * completed ones to Finish, which settles status and error and drops the map entry, and only then
 * runs done callbacks. Wait repeats PumpAll until its own request is done, while Abort leaves the
 * engine early by the same removal steps.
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

// libcurl keeps pointers to the header list and the error buffer, so both live here, as long as
// the easy handle does. inMulti tells whether the handle must still be taken out of the multi
// handle before cleanup.
struct WebRequest::Transfer {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    bool inMulti = false;
};

// The one multi handle and the requests it is running. Never destroyed, so
// requests still running at exit do not race static destruction.
struct WebRequestEngine {
    CURLM* multi = nullptr;
    // Holds a strong reference per running request, keyed by the handle that libcurl reports on
    // completion. Erasing an entry can release the last reference to its request.
    std::map<CURL*, std::shared_ptr<WebRequest>> active;

    // The initializer runs once, on the first use, so libcurl's global setup precedes the first
    // handle and the frame hook is installed a single time.
    static WebRequestEngine& Instance() {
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

std::shared_ptr<WebRequest> WebRequest::Get(const std::string& url,
                                            const WebRequestOptions& options) {
    std::shared_ptr<WebRequest> request(new WebRequest(url, options));
    // Start calls shared_from_this, which needs a shared_ptr to own the request already; that
    // rules out starting in the constructor.
    request->Start();
    return request;
}

WebRequest::WebRequest(std::string url, const WebRequestOptions& options)
    : m_Url(std::move(url)), m_Options(options), m_Transfer(std::make_unique<Transfer>()) {}

// The order matters: the handle leaves the multi handle first, then is cleaned up, and the header
// list it refers to is freed last.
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
    // A request that cannot start is returned as done with an error, so callers see it through
    // IsDone and Error, not as a null pointer.
    if (!easy || !engine.multi) {
        if (easy) curl_easy_cleanup(easy);
        m_Error = "Cannot start a web request";
        m_Done = true;
        return;
    }
    m_Transfer->easy = easy;

    auto write = +[](char* data, size_t size, size_t count, void* user) -> size_t {
        auto* self = static_cast<WebRequest*>(user);
        const size_t n = size * count;
        // The limit is checked before a chunk is stored, and a chunk that crosses it is dropped
        // whole. With a limit of 1000 and 900 bytes received, 100 more pass, but 200 more end the
        // transfer with the count still at 900.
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
        self->m_Received += n;
        return n;
    };
    auto header = +[](char* data, size_t size, size_t count, void* user) -> size_t {
        auto* self = static_cast<WebRequest*>(user);
        self->m_Head.Take(std::string_view(data, size * count));
        // Updated while headers arrive, so an onData sink can already read the status when the
        // first body bytes reach it.
        self->m_ResponseCode = self->m_Head.Code();
        return size * count;
    };
    auto progress = +[](void* user, curl_off_t total, curl_off_t, curl_off_t, curl_off_t) -> int {
        auto* self = static_cast<WebRequest*>(user);
        if (total > 0) self->m_ExpectedLength = static_cast<uint64_t>(total);
        return 0;
    };

    SetShellCurlOptions(easy, m_Url);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_Transfer->errorBuffer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, write);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    // libcurl leaves the progress callback off by default; without this the expected length would
    // stay 0.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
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
    // Registered only after the multi handle accepted the transfer, so a failed start is never
    // counted as active.
    engine.active[easy] = shared_from_this();
}

void WebRequest::Finish(int code) {
    auto& engine = WebRequestEngine::Instance();
    // Erasing the map entry below may drop the last other reference; this one keeps the members
    // valid until the end of the method.
    auto keep = shared_from_this();
    if (m_Transfer->inMulti) {
        curl_multi_remove_handle(engine.multi, m_Transfer->easy);
        m_Transfer->inMulti = false;
    }
    engine.active.erase(m_Transfer->easy);

    long status = 0;
    curl_easy_getinfo(m_Transfer->easy, CURLINFO_RESPONSE_CODE, &status);
    m_ResponseCode = status;
    // The request's own stop reasons come before the transfer code, because libcurl reports both
    // merely as a write error. An HTTP status of 400 or more counts as an error only when the
    // transfer itself succeeded.
    if (m_TooLarge) {
        m_Error = "Body larger than " + std::to_string(m_Options.maxBodyBytes) + " bytes";
    } else if (m_Refused) {
        m_Error = "Body refused by the receiver";
    } else if (code != CURLE_OK) {
        m_Error = m_Transfer->errorBuffer[0] ? m_Transfer->errorBuffer
                                             : curl_easy_strerror(static_cast<CURLcode>(code));
    } else if (status >= 400) {
        m_Error = m_Head.StatusText(status);
    }
    m_Done = true;
}

float WebRequest::DownloadProgress() const {
    if (m_Done) return 1.0f;
    if (m_ExpectedLength == 0) return 0.0f;
    // With 2500 of 10000 bytes received this gives 0.25; the clamp covers a body longer than
    // announced.
    double share = static_cast<double>(m_Received) / static_cast<double>(m_ExpectedLength);
    return static_cast<float>(std::clamp(share, 0.0, 1.0));
}

std::optional<std::string> WebRequest::ResponseHeader(std::string_view name) const {
    return m_Head.Header(name);
}

std::string WebRequest::Text() const {
    if (m_Body.starts_with("\xEF\xBB\xBF")) return m_Body.substr(3);
    return m_Body;
}

void WebRequest::SetDoneCallback(DoneCallback callback) {
    m_OnDone = std::move(callback);
    if (m_Done && m_OnDone && !m_Aborted) {
        // Moved out and cleared before the call, so the callback runs once and may itself set a
        // new one.
        auto cb = std::move(m_OnDone);
        m_OnDone = nullptr;
        cb(*this);
    }
}

void WebRequest::Wait() {
    auto& engine = WebRequestEngine::Instance();
    auto keep = shared_from_this();
    while (!m_Done) {
        // Pumps every active request, so done callbacks of other requests can also run inside this
        // call.
        PumpAll();
        if (m_Done) break;
        int ready = 0;
        // Sleeps until a transfer has activity or 50 ms pass, instead of spinning.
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
    engine.active.erase(m_Transfer->easy);
    m_Error = "Request aborted";
    m_Aborted = true;
    m_OnDone = nullptr;
    m_Done = true;
}

void WebRequest::Dispose() {
    Abort();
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
        // Finish erases this map entry, which invalidates the iterator, so the reference is copied
        // first.
        auto request = it->second;
        int code = msg->data.result;  // read before the handle leaves the multi
        WebRequestEngine::Complete(*request, code);
        finished.push_back(std::move(request));
    }
    // Callbacks run after the bookkeeping, so they may start, wait on or abort requests.
    for (auto& request : finished) {
        // Checked again here because an earlier callback in this loop may have disposed of this
        // request, which clears its callback.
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
