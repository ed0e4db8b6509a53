#pragma once
// Blocking GET requests for a worker thread, made one after another over one
// libcurl easy handle so that they share one keep-alive connection (the
// engine's WebRequest is pumped by the frame loop; this is not).
//
// Limits (TransferLimits), the update's settings:
//  - a connection that cannot be made (no answer to the connection request, an
//    unreachable network) is tried again with short attempts until
//    stallSeconds have passed, so that a link that comes back is used within
//    one attempt; a refused connection fails at once;
//  - a body (or an answer) that arrives slower than minBytesPerSecond over a
//    whole window of stallSeconds fails with "Operation too slow ...".
// Cancel() (from any thread) stops the request under way within a second.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/HttpResponseHead.h"

namespace Custom {

struct TransferLimits {
    long stallSeconds = 30;
    long minBytesPerSecond = 1024;
    long connectAttemptMs = 3000;  // one connection attempt (shortened to stallSeconds)

    static constexpr std::string_view kStallSecondsSetting = "update.StallSeconds";
    static constexpr std::string_view kMinBytesPerSecondSetting = "update.MinBytesPerSecond";
    // The update's settings ("update.StallSeconds", 30; "update.MinBytesPerSecond", 1024).
    static TransferLimits FromSettings();
};

class HTTPConnection {
public:
    struct Request {
        std::string url;
        std::vector<std::string> headers;  // "Range: bytes=100-"
        uint64_t maxBodyBytes = 0;         // 0: no limit
        // Receives the body as it arrives; ResponseCode() and ResponseHeader()
        // already tell the answer. False ends the request ("Body refused by the receiver").
        std::function<bool(std::string_view data)> onData;
    };

    HTTPConnection();
    ~HTTPConnection();
    HTTPConnection(const HTTPConnection&) = delete;
    HTTPConnection& operator=(const HTTPConnection&) = delete;

    // Runs the request to its end on the calling thread. Error() tells how it went.
    void Get(const Request& request, const TransferLimits& limits);
    // Stops the request under way and every later one (any thread).
    void Cancel() { m_Cancel = true; }
    // Takes requests again after Cancel (when nothing runs on it).
    void Resume() { m_Cancel = false; }
    bool Cancelled() const { return m_Cancel; }

    // Empty on success; the transport's message, or the status line ("HTTP/1.1
    // 404 Not Found") for a status of 400 or more.
    const std::string& Error() const { return m_Error; }
    // The HTTP status (0 for file:// and when no answer came).
    long ResponseCode() const { return m_Code; }
    // A header of the last answer, by name in any letter case; trimmed.
    std::optional<std::string> ResponseHeader(std::string_view name) const;
    // Body bytes of this request so far (any thread).
    uint64_t Received() const { return m_Received; }
    // The body length the answer announced (0 while unknown; any thread).
    uint64_t ExpectedLength() const { return m_Expected; }
    // The receiver refused the body (onData returned false).
    bool Refused() const { return m_Refused; }

private:
    struct Impl;
    Impl* m_Impl;
    std::atomic<bool> m_Cancel{false};
    std::atomic<uint64_t> m_Received{0};
    std::atomic<uint64_t> m_Expected{0};
    std::string m_Error;
    long m_Code = 0;
    bool m_Connected = false;
    bool m_Refused = false;
    bool m_TooLarge = false;
    engine::HttpResponseHead m_Head;
    const Request* m_Request = nullptr;
};

}  // namespace Custom
