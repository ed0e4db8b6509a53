#pragma once
// A real HTTP (or HTTPS) server on 127.0.0.1 for tests: it picks a free port,
// serves from its own threads, and stops in its destructor. Routes may be added
// and changed while it runs.
//
//   brio::test::HttpServer server;
//   server.ServeBytes("/v.xml", "<xml/>");
//   server.ServeStatus("/gone", 404);
//   server.ServeDir("/pkg/", tempDir.Str());
//   server.ServeTrickled("/big", body, 1024, std::chrono::milliseconds(5));
//   (a 200 route answers a Range request with 206 and that part, like a file server)
//   auto url = server.Url("/v.xml");          // "http://127.0.0.1:<port>/v.xml"
//   server.RequestCount("/v.xml");
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brio::test {

struct HttpRequest {
    std::string method;
    std::string path;    // decoded, without the query
    std::string target;  // as sent: path and query
    std::multimap<std::string, std::string> params;
    std::multimap<std::string, std::string> headers;
    std::string body;
};

struct HttpResponse {
    int status = 200;
    std::string body;
    std::string contentType = "application/octet-stream";
    std::vector<std::pair<std::string, std::string>> headers;
    // When chunkSize > 0 the body goes out chunkSize bytes at a time, with
    // chunkDelay before each chunk (the length is announced up front).
    size_t chunkSize = 0;
    std::chrono::milliseconds chunkDelay{0};
    // A 200 answer to a range request carries the part asked for (206) unless the
    // server is to ignore ranges and send the whole body.
    bool ignoreRanges = false;
    // When > 0 the connection is closed after this many body bytes (a truncated
    // body; the full length is still announced).
    size_t cutAfter = 0;
};

using HttpHandler = std::function<void(const HttpRequest&, HttpResponse&)>;

// Certificate and key files (PEM) for an HTTPS server.
struct TlsFiles {
    std::string certFile;
    std::string keyFile;
};

class HttpServer {
public:
    // Plain HTTP, or HTTPS when `tls` is given.
    explicit HttpServer(std::optional<TlsFiles> tls = std::nullopt);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    int Port() const;
    // "http://127.0.0.1:<port>" + path (https for a TLS server).
    std::string Url(const std::string& path = "/") const;

    // Exact-path routes (the query is not part of the match); a later call
    // for the same path replaces the route.
    void Handle(const std::string& path, HttpHandler handler);
    void ServeBytes(const std::string& path, std::string body,
                    std::string contentType = "application/octet-stream");
    void ServeStatus(const std::string& path, int status, std::string body = {});
    void ServeTrickled(const std::string& path, std::string body, size_t chunkSize,
                       std::chrono::milliseconds delay);
    void Remove(const std::string& path);
    // Files below `dir` under the URL prefix `urlPrefix` ("/pkg/"); ".." is refused.
    void ServeDir(const std::string& urlPrefix, const std::string& dir);

    // Requests seen so far (also those answered 404).
    size_t RequestCount(const std::string& path) const;
    size_t TotalRequests() const;
    std::vector<HttpRequest> Requests() const;

    // Stops serving and joins the threads; the destructor calls it. A body that is
    // being trickled is cut off.
    void Stop();

    // Makes a self-signed certificate for 127.0.0.1 in `dir` with the openssl tool;
    // nothing when the tool is not available.
    static std::optional<TlsFiles> MakeSelfSignedCert(const std::string& dir);

private:
    struct Impl;
    std::unique_ptr<Impl> m_Impl;
};

}  // namespace brio::test
