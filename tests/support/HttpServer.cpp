/*
 * Answers requests with httplib on a background thread, while the test thread changes routes and
 * reads the log through the same Impl. Every request it registers for goes to Impl::Dispatch,
 * which logs it, then tries an exact route, then the served directories, then answers 404. The
 * Serve functions for bytes, statuses and trickled bodies are handlers stored through Handle.
 * Impl::mutex guards what both sides touch, and it is released before a handler or a file read
 * runs.
 */
#include "support/HttpServer.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace brio::test {

// State shared by the test thread and the server's threads. `mutex` guards `stopping`, `routes`,
// `dirs` and `log`; `port` and `tls` are set in the constructor before the thread starts and only
// read afterwards.
struct HttpServer::Impl {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = -1;
    bool tls = false;
    // Set once the listening call has returned, so that the constructor's wait also ends when the
    // loop fails to run.
    std::atomic<bool> ended{false};

    mutable std::mutex mutex;
    std::condition_variable stopped;
    bool stopping = false;
    std::map<std::string, HttpHandler> routes;
    std::vector<std::pair<std::string, std::string>> dirs;  // url prefix, directory
    std::vector<HttpRequest> log;

    // Sleeps for `delay`; true when it passed in full, false as soon as `stopping` is set. The
    // predicate is also tested before sleeping, so a stop that came earlier is not missed.
    bool WaitOrStop(std::chrono::milliseconds delay) {
        std::unique_lock lock(mutex);
        return !stopped.wait_for(lock, delay, [this] { return stopping; });
    }

    // The first matching prefix wins, in the order of the ServeDir calls. With "/pkg/" mapped to
    // /tmp/a, "/pkg/x/y.bin" leaves "x/y.bin" and reads /tmp/a/x/y.bin. False makes Dispatch
    // answer 404.
    bool ServeFile(const std::string& path, HttpResponse& res) {
        std::string dir;
        std::string rest;
        {
            std::lock_guard lock(mutex);
            for (auto& [prefix, d] : dirs) {
                if (path.starts_with(prefix)) {
                    dir = d;
                    rest = path.substr(prefix.size());
                    break;
                }
            }
        }
        if (dir.empty()) return false;
        std::filesystem::path rel(rest);
        for (auto& part : rel)
            if (part == "..") return false;
        auto full = std::filesystem::path(dir) / rel;
        std::error_code ec;
        // The error_code overload turns a failed lookup into false instead of an exception; a
        // directory is false too.
        if (!std::filesystem::is_regular_file(full, ec)) return false;
        std::ifstream in(full, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        res.body = ss.str();
        return true;
    }

    void Dispatch(const httplib::Request& req, httplib::Response& res) {
        HttpRequest request;
        request.method = req.method;
        request.path = req.path;
        request.target = req.target;
        request.params.insert(req.params.begin(), req.params.end());
        request.headers.insert(req.headers.begin(), req.headers.end());
        request.body = req.body;

        // Copied out under the lock and called without it: a handler may then call Handle or
        // RequestCount, which take this non-recursive mutex, and Remove may erase the route while
        // it runs.
        HttpHandler handler;
        {
            std::lock_guard lock(mutex);
            // Logged before the handler runs, so a handler that looks at the log finds its own
            // request there.
            log.push_back(request);
            auto it = routes.find(req.path);
            if (it != routes.end()) handler = it->second;
        }
        HttpResponse out;
        if (handler) {
            handler(request, out);
        } else if (!ServeFile(req.path, out)) {
            out.status = 404;
            out.body = "Not Found";
            out.contentType = "text/plain";
        }

        // The library answers a range request itself (206 and the part) while the
        // status is left unset.
        if (out.ignoreRanges) const_cast<httplib::Request&>(req).ranges.clear();
        if (out.status != 200 || req.ranges.empty()) res.status = out.status;
        for (auto& [k, v] : out.headers) res.set_header(k, v);
        if (out.chunkSize == 0 && out.cutAfter == 0) {
            res.set_content(out.body, out.contentType);
            return;
        }
        // The provider runs after Dispatch has returned and `out` is gone, so it shares ownership
        // of the body.
        auto body = std::make_shared<std::string>(std::move(out.body));
        // With only cutAfter set, the whole body is one chunk; the minimum of 1 keeps the chunk
        // size above zero for an empty body.
        size_t chunk = out.chunkSize ? out.chunkSize : std::max<size_t>(body->size(), 1);
        auto delay = out.chunkDelay;
        size_t cut = out.cutAfter;
        res.set_content_provider(
            body->size(), out.contentType,
            [this, body, chunk, delay, cut](size_t offset, size_t length, httplib::DataSink& sink) {
                // Returning false abandons the response, which lets Stop() end a long trickle
                // without waiting for the rest.
                if (delay.count() > 0 && !WaitOrStop(delay)) return false;
                {
                    std::lock_guard lock(mutex);
                    if (stopping) return false;
                }
                // For a body of 10 with chunk 4 and cut 6, offset 0 sends 4 bytes, offset 4 sends
                // 2, and offset 6 gives up.
                size_t n = std::min(chunk, length);
                if (cut > 0) {
                    if (offset >= cut) return false;
                    n = std::min(n, cut - offset);
                }
                return sink.write(body->data() + offset, n);
            });
    }
};

HttpServer::HttpServer(std::optional<TlsFiles> tls) : m_Impl(std::make_unique<Impl>()) {
    auto& impl = *m_Impl;
    if (tls) {
        impl.server =
            std::make_unique<httplib::SSLServer>(tls->certFile.c_str(), tls->keyFile.c_str());
        impl.tls = true;
    } else {
        impl.server = std::make_unique<httplib::Server>();
    }
    // For TLS this is where an unusable certificate or key shows. Both throws come before the
    // thread starts: the destructor does not run for a half-built object, and destroying a
    // joinable std::thread ends the process.
    if (!impl.server->is_valid()) throw std::runtime_error("HttpServer: cannot set up the server");
    auto dispatch = [this](const httplib::Request& req, httplib::Response& res) {
        m_Impl->Dispatch(req, res);
    };
    // One catch-all pattern per method leaves the routing to Dispatch, so routes can change while
    // the server listens.
    impl.server->Get(".*", dispatch);
    impl.server->Post(".*", dispatch);
    impl.server->Put(".*", dispatch);
    impl.server->Delete(".*", dispatch);
    // One request per connection: a kept-alive idle connection would hold up Stop().
    impl.server->set_keep_alive_max_count(1);
    // Binding here and not on the thread makes the port known when the constructor returns.
    impl.port = impl.server->bind_to_any_port("127.0.0.1");
    if (impl.port <= 0) throw std::runtime_error("HttpServer: cannot bind 127.0.0.1");
    impl.thread = std::thread([&impl] {
        impl.server->listen_after_bind();
        impl.ended = true;
    });
    // stop() only acts on a running loop, so wait until it runs.
    while (!impl.server->is_running() && !impl.ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpServer::~HttpServer() {
    Stop();
}

// A second call finds the thread already joined and returns, so the destructor may follow an
// explicit Stop().
void HttpServer::Stop() {
    auto& impl = *m_Impl;
    if (!impl.thread.joinable()) return;
    {
        // Set under the mutex, so that a thread in WaitOrStop cannot test the flag and then fall
        // asleep past the notification.
        std::lock_guard lock(impl.mutex);
        impl.stopping = true;
    }
    impl.stopped.notify_all();
    impl.server->stop();
    impl.thread.join();
}

int HttpServer::Port() const {
    return m_Impl->port;
}

std::string HttpServer::Url(const std::string& path) const {
    return std::string(m_Impl->tls ? "https" : "http") +
           "://127.0.0.1:" + std::to_string(m_Impl->port) + path;
}

void HttpServer::Handle(const std::string& path, HttpHandler handler) {
    std::lock_guard lock(m_Impl->mutex);
    // A request already dispatched keeps its own copy of the old handler.
    m_Impl->routes[path] = std::move(handler);
}

void HttpServer::ServeBytes(const std::string& path, std::string body, std::string contentType) {
    Handle(path, [body = std::move(body), type = std::move(contentType)](const HttpRequest&,
                                                                         HttpResponse& res) {
        // Copied, not moved, since the route may be asked for again.
        res.body = body;
        res.contentType = type;
    });
}

void HttpServer::ServeStatus(const std::string& path, int status, std::string body) {
    Handle(path, [status, body = std::move(body)](const HttpRequest&, HttpResponse& res) {
        res.status = status;
        res.body = body;
        res.contentType = "text/plain";
    });
}

void HttpServer::ServeTrickled(const std::string& path, std::string body, size_t chunkSize,
                               std::chrono::milliseconds delay) {
    Handle(path, [body = std::move(body), chunkSize, delay](const HttpRequest&, HttpResponse& res) {
        res.body = body;
        // A size of 0 would make Dispatch send the body at once and ignore the delay.
        res.chunkSize = std::max<size_t>(chunkSize, 1);
        res.chunkDelay = delay;
    });
}

void HttpServer::Remove(const std::string& path) {
    std::lock_guard lock(m_Impl->mutex);
    m_Impl->routes.erase(path);
}

void HttpServer::ServeDir(const std::string& urlPrefix, const std::string& dir) {
    std::lock_guard lock(m_Impl->mutex);
    std::string prefix = urlPrefix;
    // The closing slash keeps "/pkg" from matching "/pkgs/x"; an empty prefix becomes "/".
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    m_Impl->dirs.emplace_back(prefix, dir);
}

size_t HttpServer::RequestCount(const std::string& path) const {
    std::lock_guard lock(m_Impl->mutex);
    // The query is not compared: "/v?a=1" and "/v?a=2" both count for "/v".
    return static_cast<size_t>(std::count_if(m_Impl->log.begin(), m_Impl->log.end(),
                                             [&](const HttpRequest& r) { return r.path == path; }));
}

size_t HttpServer::TotalRequests() const {
    std::lock_guard lock(m_Impl->mutex);
    return m_Impl->log.size();
}

std::vector<HttpRequest> HttpServer::Requests() const {
    std::lock_guard lock(m_Impl->mutex);
    // A copy, so the caller can walk it while more requests arrive.
    return m_Impl->log;
}

std::optional<TlsFiles> HttpServer::MakeSelfSignedCert(const std::string& dir) {
    TlsFiles files{dir + "/cert.pem", dir + "/key.pem"};
    // The key is left without a passphrase so the server can load it unattended, and the address
    // is given as a subjectAltName because clients match IP hosts against that.
    std::string cmd =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
        " -addext subjectAltName=IP:127.0.0.1 -keyout '" +
        files.keyFile + "' -out '" + files.certFile + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return std::nullopt;
    std::error_code ec;
    if (!std::filesystem::exists(files.certFile, ec)) return std::nullopt;
    return files;
}

}  // namespace brio::test
