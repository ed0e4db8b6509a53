#pragma once
// The connections of an HTTP server, for httplib's request handling. One poll
// loop holds every connection until its request head has arrived whole, so a
// client that sends slowly, or not at all, costs no thread; a head that has come
// goes to a worker thread, which answers it (and any head pipelined behind it)
// and hands a kept-alive connection back to the loop.
//
// Limits: a head must be complete within HttpLimits::headTimeout of the
// connection (or of its first byte after a kept-alive answer, and a kept-alive
// connection waits idleTimeout at most for that byte); one peer address holds at
// most maxPerAddress connections and all together at most maxConnections. A new
// connection over a limit closes the oldest connection of that address (or of
// all) still waiting for its head, so nobody is locked out; when none waits, the
// new one is answered 503 and closed. A head that outlives its time is answered
// 408, one longer than maxHeadBytes 431.
#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace brio::app {

// An httplib::Server whose requests an HttpListener brings in.
class HttpRoutes : public httplib::Server {
public:
    using httplib::Server::process_request;
    using httplib::Server::svr_sock_;
};

struct HttpLimits {
    std::chrono::milliseconds headTimeout{3000};
    std::chrono::milliseconds idleTimeout{5000};
    std::chrono::milliseconds readTimeout{5000};    // each wait for request body bytes
    std::chrono::milliseconds writeTimeout{20000};  // each wait for room to send the answer
    size_t maxHeadBytes = size_t{32} * 1024;
    size_t maxConnections = 512;
    size_t maxPerAddress = 32;
    size_t maxRequestsPerConnection = 100;
    // Told, at most once in 10 s, when a limit makes a connection close.
    std::function<void(const std::string&)> notice;
};

class HttpListener {
public:
    explicit HttpListener(HttpRoutes& routes, const HttpLimits& limits = {});
    ~HttpListener();
    HttpListener(const HttpListener&) = delete;
    HttpListener& operator=(const HttpListener&) = delete;

    // Listens on `host` (an address or a name) and `port` (0: a free one); the
    // port, or -1 with the reason in `error`.
    int Bind(const std::string& host, int port, std::string& error);
    // Serves until Stop; returns once every connection is closed.
    void Run();
    // From any thread (not from a request handler).
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_Impl;
};

}  // namespace brio::app
