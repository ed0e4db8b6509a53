// brio serve DIR [--port N]: serves a content folder (brio pack version) over
// HTTP on loopback, as a static web server would: GET and HEAD of its plain files,
// with range requests (206; 416, with the size, for a range that lies wholly past
// the end or cannot be read) so that broken-off downloads resume. Nothing outside DIR is reachable.
// Slow or idle clients cost no thread and are bounded in time and number (HttpListener).
// --fault makes it misbehave for testing an updater.
#include <fcntl.h>
#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/Commands.h"
#include "app/HttpListener.h"
#include "engine/Text.h"

namespace fs = std::filesystem;

namespace {

constexpr int kDefaultPort = 8642;
constexpr const char* kUsage =
    "usage: brio serve DIR [--port N] [--bind ADDRESS] [--fault NAME] [--quiet]\n\n"
    "Serves the files below DIR over HTTP (GET and HEAD, with range requests), as the\n"
    "content folder of the update flow (see brio pack version). Loopback only unless\n"
    "--bind says otherwise; --port 0 picks a free port. Ctrl-C stops. A request head\n"
    "must arrive within 3 s; one address holds at most 32 connections, all 512 (the\n"
    "oldest still waiting for its request makes room).\n\n"
    "  --fault no-ranges   answer range requests with the whole file (200)\n"
    "  --fault truncate    close every connection half way through the body\n"
    "  --fault stall       send the first 64 KiB of a body, then nothing\n"
    "  --quiet             no line per request\n";

enum class Fault { None, NoRanges, Truncate, Stall };

std::optional<Fault> ParseFault(const std::string& name) {
    if (name == "none") return Fault::None;
    if (name == "no-ranges") return Fault::NoRanges;
    if (name == "truncate") return Fault::Truncate;
    if (name == "stall") return Fault::Stall;
    return std::nullopt;
}

const char* ContentType(const fs::path& path) {
    const std::string ext = engine::ToLowerAscii(path.extension().string());
    if (ext == ".xml") return "application/xml";
    if (ext == ".zip") return "application/zip";
    if (ext == ".json") return "application/json";
    if (ext == ".txt" || ext == ".lua") return "text/plain; charset=utf-8";
    if (ext == ".html" || ext == ".htm") return "text/html; charset=utf-8";
    if (ext == ".png") return "image/png";
    if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
    return "application/octet-stream";
}

struct Shared {
    fs::path root;
    Fault fault = Fault::None;
    bool quiet = false;
    std::mutex mutex;
    std::condition_variable stopped;
    bool stopping = false;

    // A stalled body waits here until the server stops.
    void WaitForStop() {
        std::unique_lock lock(mutex);
        stopped.wait(lock, [this] { return stopping; });
    }
};

// The ranges asked for, as first and last byte inside a file of `size` bytes;
// those that start past its end (or ask for an empty suffix) are left out.
httplib::Ranges SatisfiableRanges(const httplib::Ranges& asked, size_t size) {
    httplib::Ranges out;
    const auto n = static_cast<ssize_t>(size);
    for (auto [first, last] : asked) {
        if (first < 0) {  // the last `last` bytes
            if (last <= 0 || n == 0) continue;
            out.emplace_back(n - std::min(last, n), n - 1);
        } else if (first < n) {
            if (last < 0 || last >= n) last = n - 1;
            if (last >= first) out.emplace_back(first, last);
        }
    }
    return out;
}

// The file a request path names, or nothing when it is not a plain file below root.
std::optional<fs::path> Resolve(const Shared& shared, const std::string& path) {
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return std::nullopt;
    fs::path rel = fs::path(path.substr(1)).lexically_normal();
    for (const auto& part : rel)
        if (part == "..") return std::nullopt;
    std::error_code ec;
    fs::path full = fs::weakly_canonical(shared.root / rel, ec);
    if (ec) return std::nullopt;
    auto [r, f] = std::mismatch(shared.root.begin(), shared.root.end(), full.begin(), full.end());
    if (r != shared.root.end()) return std::nullopt;  // a link leading out of the folder
    if (!fs::is_regular_file(full, ec)) return std::nullopt;
    return full;
}

void Serve(Shared& shared, const httplib::Request& req, httplib::Response& res) {
    auto file = Resolve(shared, req.path);
    if (!file) {
        res.status = 404;
        res.set_content("Not Found\n", "text/plain");
        return;
    }
    int fd = open(file->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        res.status = 403;
        res.set_content("Forbidden\n", "text/plain");
        return;
    }
    auto handle = std::shared_ptr<int>(new int(fd), [](int* p) {
        close(*p);
        delete p;
    });
    std::error_code ec;
    const size_t size = static_cast<size_t>(fs::file_size(*file, ec));
    // The library cuts the answer to the request's ranges: they must lie in the file.
    auto& ranges = const_cast<httplib::Request&>(req).ranges;
    if (shared.fault == Fault::NoRanges) {
        ranges.clear();
        res.status = 200;
    } else if (!ranges.empty()) {
        ranges = SatisfiableRanges(ranges, size);
        if (ranges.empty()) {
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(size));
            res.set_header("Accept-Ranges", "bytes");
            return;
        }
    }
    // The status stays unset otherwise: the library answers a range with 206.
    const Fault fault = shared.fault;
    const size_t cut = fault == Fault::Truncate ? size / 2 : fault == Fault::Stall ? 65536 : 0;
    res.set_header("Accept-Ranges", fault == Fault::NoRanges ? "none" : "bytes");
    res.set_content_provider(
        size, ContentType(*file),
        [handle, cut, fault, &shared](size_t offset, size_t length, httplib::DataSink& sink) {
            if (cut > 0 && offset >= cut) {
                if (fault == Fault::Stall) shared.WaitForStop();
                return false;
            }
            char buf[65536];
            size_t n = std::min(length, sizeof buf);
            if (cut > 0) n = std::min(n, cut - offset);
            ssize_t got = pread(*handle, buf, n, static_cast<off_t>(offset));
            if (got <= 0) return false;
            return sink.write(buf, static_cast<size_t>(got));
        });
}

int ServeCommand(int argc, char** argv) {
    std::string dir;
    int port = kDefaultPort;
    std::string bind = "127.0.0.1";
    Shared shared;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--port") {
            const char* v = value();
            int p = -1;
            std::string_view t = v ? v : "";
            auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), p);
            if (!v || ec != std::errc() || end != t.data() + t.size() || p < 0 || p > 65535)
                return brio::app::UsageError("--port needs a number from 0 to 65535");
            port = p;
        } else if (a == "--bind") {
            const char* v = value();
            if (!v || !*v) return brio::app::UsageError("--bind needs an address");
            bind = v;
        } else if (a == "--fault") {
            const char* v = value();
            auto f = v ? ParseFault(v) : std::nullopt;
            if (!f)
                return brio::app::UsageError(
                    "--fault needs one of none, no-ranges, truncate, stall");
            shared.fault = *f;
        } else if (a == "--quiet") {
            shared.quiet = true;
        } else if (!a.empty() && a[0] == '-') {
            return brio::app::UsageError("unknown option '" + a + "'");
        } else if (dir.empty()) {
            dir = a;
        } else {
            return brio::app::UsageError("serve takes one folder ('" + a + "')");
        }
    }
    if (dir.empty()) return brio::app::UsageError("serve needs a folder");
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return brio::app::UsageError("no folder '" + dir + "'");
    shared.root = fs::canonical(dir, ec);

    sigset_t stopSignals, previous;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, &previous);

    brio::app::HttpRoutes server;
    server.Get(".*", [&shared](const httplib::Request& req, httplib::Response& res) {
        Serve(shared, req, res);
    });
    // The library answers a Range it cannot parse with a bare 416 before any
    // route runs: it gets the file's size, as every 416 of ours has.
    server.set_error_handler(httplib::Server::HandlerWithResponse(
        [&shared](const httplib::Request& req, httplib::Response& res) {
            if (res.status == 416 && !res.has_header("Content-Range"))
                if (auto file = Resolve(shared, req.path)) {
                    std::error_code ec;
                    const auto size = fs::file_size(*file, ec);
                    if (!ec) res.set_header("Content-Range", "bytes */" + std::to_string(size));
                }
            return httplib::Server::HandlerResponse::Unhandled;
        }));
    std::mutex logMutex;
    server.set_logger(
        [&shared, &logMutex](const httplib::Request& req, const httplib::Response& res) {
            if (shared.quiet) return;
            std::lock_guard lock(logMutex);
            auto range = req.get_header_value("Range");
            std::printf("%s %s %d%s%s\n", req.method.c_str(), req.path.c_str(), res.status,
                        range.empty() ? "" : " ", range.c_str());
            std::fflush(stdout);
        });
    server.set_keep_alive_max_count(100);
    server.set_payload_max_length(size_t{64} * 1024);
    brio::app::HttpLimits limits;
    limits.maxRequestsPerConnection = 100;
    limits.notice = [&shared, &logMutex](const std::string& text) {
        if (shared.quiet) return;
        std::lock_guard lock(logMutex);
        std::printf("brio serve: %s\n", text.c_str());
        std::fflush(stdout);
    };
    brio::app::HttpListener listener(server, limits);
    std::string error;
    int bound = listener.Bind(bind, port, error);
    int status = 0;
    if (bound <= 0) {
        std::fprintf(stderr, "brio serve: cannot listen on %s port %d: %s\n", bind.c_str(), port,
                     error.c_str());
        status = 1;
    } else {
        std::thread loop([&listener] { listener.Run(); });
        std::printf("brio serve: %s at http://%s:%d/%s; Ctrl-C stops\n", shared.root.c_str(),
                    bind.c_str(), bound,
                    shared.fault == Fault::None ? "" : " (misbehaving as asked)");
        std::fflush(stdout);
        int signal = 0;
        sigwait(&stopSignals, &signal);
        {
            std::lock_guard lock(shared.mutex);
            shared.stopping = true;
        }
        shared.stopped.notify_all();
        listener.Stop();
        loop.join();
        std::printf("brio serve: stopped\n");
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return status;
}

brio::app::CommandRegistrar reg{"serve", "serve a content folder over HTTP on loopback",
                                ServeCommand};

}  // namespace
