#pragma once
// GET requests over http, https and file://. Every request joins one shared
// transfer engine that the frame loop advances with PumpAll(); nothing runs on
// another thread. TLS peer and host verification are always on.
//
//   auto req = engine::WebRequest::Get("https://example.com/version.xml");
//   ...each frame: engine::WebRequest::PumpAll();
//   if (req->IsDone() && req->Error().empty()) Use(req->Bytes());
//
// A routine awaits a request by polling IsDone() once per frame; a few callers
// block with Wait(). Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/HttpResponseHead.h"

namespace engine {

struct WebRequestOptions {
    // Give up when connecting takes longer (0 = the transfer engine's default).
    long connectTimeoutSeconds = 30;
    // Give up when the whole transfer takes longer (0 = no limit).
    long timeoutSeconds = 0;
    // Give up when fewer than lowSpeedBytes per second arrive for lowSpeedSeconds
    // (0 = never): a stalled download ends with an error instead of lasting forever.
    long lowSpeedBytes = 1;
    long lowSpeedSeconds = 60;
    // Extra trusted certificates (a PEM file), added for this request; verification stays on.
    std::optional<std::string> caFile;
    // Give up when the body grows past this many bytes (0 = no limit), with the
    // error "Body larger than N bytes".
    uint64_t maxBodyBytes = 0;
    // Receive buffer of the transfer (0: the transfer engine's default, 16 KiB);
    // larger buffers move more bytes per frame for big downloads.
    long receiveBufferBytes = 0;
    // Extra request header lines ("Range: bytes=100-").
    std::vector<std::string> headers;
    // Body sink: when set, received body bytes go here as they arrive instead of
    // into Bytes() (which stays empty); ResponseCode() and ResponseHeader() already
    // tell the answer's status and headers. Returning false ends the transfer with
    // the error "Body refused by the receiver".
    std::function<bool(class WebRequest&, std::string_view data)> onData;
};

class WebRequest : public std::enable_shared_from_this<WebRequest> {
public:
    using DoneCallback = std::function<void(WebRequest&)>;

    // Creates and starts a GET request. The transfer advances in PumpAll() or Wait().
    // A started request stays alive until it is done even when the caller drops it,
    // so fire-and-forget requests with a done-callback work.
    static std::shared_ptr<WebRequest> Get(const std::string& url,
                                           const WebRequestOptions& options = {});

    ~WebRequest();
    WebRequest(const WebRequest&) = delete;
    WebRequest& operator=(const WebRequest&) = delete;

    const std::string& Url() const { return m_Url; }
    bool IsDone() const { return m_Done; }
    // Received share of the body, 0..1; 0 while the length is unknown, 1 once done.
    float DownloadProgress() const;
    // Body bytes received so far (also those handed to an onData sink).
    uint64_t DownloadedBytes() const { return m_Received; }
    // The body length the answer announced (0 while unknown).
    uint64_t ExpectedLength() const { return m_ExpectedLength; }

    // The body as received (also for an HTTP error status).
    const std::string& Bytes() const { return m_Body; }
    // The body as UTF-8 text without a leading byte-order mark.
    std::string Text() const;
    // The HTTP status (0 for file:// and for transfers that got no answer); known
    // from the moment the answer's status line has arrived.
    long ResponseCode() const { return m_ResponseCode; }
    // A header of the last answer (a redirect's headers are dropped), by name in
    // any letter case; the value trimmed. Nothing when absent.
    std::optional<std::string> ResponseHeader(std::string_view name) const;
    // Empty on success; else the transport's message, or the status line
    // ("HTTP/1.1 404 Not Found") for a status of 400 or more.
    const std::string& Error() const { return m_Error; }
    bool IsError() const { return m_Done && !m_Error.empty(); }

    // Called once, from PumpAll() or Wait(), when the request finishes (not after Abort).
    // Set on a request that is already done, it is called at once.
    void SetDoneCallback(DoneCallback callback);

    // Pumps the shared transfer engine until this request is done.
    void Wait();

    // Stops the transfer: the request reads done with the error "Request aborted";
    // the done-callback is not called. Nothing happens to a finished request.
    void Abort();
    // Aborts and frees the body.
    void Dispose();

    // Advances every started request without blocking; finished requests run
    // their done-callbacks here. A frame hook of the World (installed with the
    // first request) calls it at the start of every frame.
    static void PumpAll();
    // Number of started requests that are not done yet.
    static size_t ActiveCount();

private:
    struct Transfer;
    friend struct WebRequestEngine;

    WebRequest(std::string url, const WebRequestOptions& options);
    void Start();
    void Finish(int curlCode);

    std::string m_Url;
    WebRequestOptions m_Options;
    std::unique_ptr<Transfer> m_Transfer;
    std::string m_Body;
    std::string m_Error;
    long m_ResponseCode = 0;
    HttpResponseHead m_Head;
    uint64_t m_Received = 0;
    uint64_t m_ExpectedLength = 0;
    bool m_Refused = false;
    bool m_TooLarge = false;
    bool m_Done = false;
    bool m_Aborted = false;
    DoneCallback m_OnDone;
};

}  // namespace engine
