#include "update/HTTPConnection.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "data/NumberParser.h"
#include "engine/Format.h"

namespace Custom {

namespace {

using Clock = std::chrono::steady_clock;

// A failure to reach the server that a later attempt may get past: no answer to
// the connection request, a network or host that cannot be reached right now.
bool MayConnectLater(CURLcode code, long osErrno) {
    if (code == CURLE_OPERATION_TIMEDOUT) return true;
    if (code != CURLE_COULDNT_CONNECT) return false;
    return osErrno == ETIMEDOUT || osErrno == ENETUNREACH || osErrno == EHOSTUNREACH ||
           osErrno == ENETDOWN || osErrno == EHOSTDOWN;
}

}  // namespace

TransferLimits TransferLimits::FromSettings() {
    TransferLimits limits;
    limits.stallSeconds = NumberParser::PositiveSetting<long>(kStallSecondsSetting, 30);
    limits.minBytesPerSecond = NumberParser::PositiveSetting<long>(kMinBytesPerSecondSetting, 1024);
    return limits;
}

struct HTTPConnection::Impl {
    CURL* easy = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
};

HTTPConnection::HTTPConnection() : m_Impl(new Impl) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    m_Impl->easy = curl_easy_init();
}

HTTPConnection::~HTTPConnection() {
    if (m_Impl->easy) curl_easy_cleanup(m_Impl->easy);
    delete m_Impl;
}

std::optional<std::string> HTTPConnection::ResponseHeader(std::string_view name) const {
    return m_Head.Header(name);
}

void HTTPConnection::Get(const Request& request, const TransferLimits& limits) {
    m_Error.clear();
    m_Head.Clear();
    m_Code = 0;
    m_Received = 0;
    m_Expected = 0;
    m_Refused = false;
    m_TooLarge = false;
    CURL* easy = m_Impl->easy;
    if (!easy) {
        m_Error = "Cannot start a web request";
        return;
    }
    if (m_Cancel) {
        m_Error = "Request aborted";
        return;
    }
    m_Request = &request;

    auto write = +[](char* data, size_t size, size_t count, void* user) -> size_t {
        auto* self = static_cast<HTTPConnection*>(user);
        const size_t n = size * count;
        const uint64_t max = self->m_Request->maxBodyBytes;
        if (max > 0 && self->m_Received + n > max) {
            self->m_TooLarge = true;
            return 0;
        }
        if (self->m_Request->onData && !self->m_Request->onData(std::string_view(data, n))) {
            self->m_Refused = true;
            return 0;
        }
        self->m_Received += n;
        return n;
    };
    auto header = +[](char* data, size_t size, size_t count, void* user) -> size_t {
        auto* self = static_cast<HTTPConnection*>(user);
        self->m_Head.Take(std::string_view(data, size * count));
        self->m_Code = self->m_Head.Code();
        self->m_Expected = self->m_Head.ContentLength();
        return size * count;
    };
    auto progress = +[](void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
        return static_cast<HTTPConnection*>(user)->m_Cancel ? 1 : 0;
    };
    auto prereq = +[](void* user, char*, char*, int, int) -> int {
        static_cast<HTTPConnection*>(user)->m_Connected = true;
        return CURL_PREREQFUNC_OK;
    };

    curl_easy_reset(easy);
    engine::SetShellCurlOptions(easy, request.url);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_Impl->errorBuffer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, write);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, prereq);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 512L * 1024L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, std::max(1L, limits.minBytesPerSecond));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, std::max(1L, limits.stallSeconds));
    const long attemptMs =
        std::clamp(limits.connectAttemptMs, 100L, std::max(1L, limits.stallSeconds) * 1000L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, attemptMs);
    curl_slist* headers = nullptr;
    for (const auto& h : request.headers) headers = curl_slist_append(headers, h.c_str());
    if (headers) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

    const auto deadline = Clock::now() + std::chrono::seconds(std::max(1L, limits.stallSeconds));
    CURLcode code = CURLE_OK;
    int attempts = 0;
    for (;;) {
        const auto started = Clock::now();
        m_Connected = false;
        m_Impl->errorBuffer[0] = '\0';
        ++attempts;
        code = curl_easy_perform(easy);
        if (code == CURLE_OK || m_Connected || m_Received > 0 || m_Cancel) break;
        long osErrno = 0;
        curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osErrno);
        if (!MayConnectLater(code, osErrno) || Clock::now() >= deadline) break;
        // An attempt that failed at once (no route) is not repeated faster than
        // every quarter second.
        while (!m_Cancel && Clock::now() < started + std::chrono::milliseconds(250))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (m_Cancel) break;
    }
    if (headers) curl_slist_free_all(headers);
    m_Request = nullptr;

    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status) m_Code = status;
    if (m_TooLarge) {
        m_Error = "Body larger than " + std::to_string(request.maxBodyBytes) + " bytes";
    } else if (m_Refused) {
        m_Error = "Body refused by the receiver";
    } else if (m_Cancel && code != CURLE_OK) {
        m_Error = "Request aborted";
    } else if (code != CURLE_OK) {
        m_Error = m_Impl->errorBuffer[0] ? m_Impl->errorBuffer : curl_easy_strerror(code);
        if (attempts > 1)
            m_Error = engine::Format("No connection within {0} s ({1} attempts): {2}",
                                     limits.stallSeconds, attempts, m_Error);
    } else if (m_Code >= 400) {
        m_Error = m_Head.StatusText(m_Code);
    }
}

}  // namespace Custom
