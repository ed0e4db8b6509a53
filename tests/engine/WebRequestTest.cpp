/*
 * Exercises web requests against a local HTTP server that runs inside the test, and against files
 * in a temporary folder. A request starts with Get and moves forward when PumpAll runs, when its
 * own Wait blocks, or when the world runs frames; the tests use each of these ways. On completion
 * the request holds an error text, a status code and the body, and its done callback runs from the
 * pump. Several tests also read ActiveCount, which is shared by the requests of the process, so a
 * test should leave none running.
 */
#include "engine/WebRequest.h"

#include "engine/Node.h"
#include "engine/Routine.h"
#include "engine/World.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/HttpServer.h"
#include "support/TempDir.h"

using engine::WebRequest;
using namespace std::chrono_literals;

namespace {

// Pumps like the frame loop does until `done` holds (or a generous limit passes).
template <typename Pred>
bool PumpUntil(Pred done, std::chrono::milliseconds limit = 10s) {
    // The steady clock does not jump when the system time is changed, so the limit holds.
    auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the time and before any pumping, so one that already holds
    // returns true at once. Predicates with side effects run once per round.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        WebRequest::PumpAll();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The path must be absolute, which gives the three slashes of a local file URL. Nothing is escaped
// here, so a caller writes a space as %20 itself.
std::string FileUrl(const std::string& path) {
    return "file://" + path;
}

}  // namespace

TEST(WebRequest, FetchesBodyOverHttpAndCallsBackOnce) {
    brio::test::HttpServer server;
    // The length is given because the text holds a zero byte: 3 + 1 + 3 + 1 + 5 = 13 bytes.
    // Without it the string would end after "bin".
    const std::string body("bin\0ary\xff body", 13);
    server.ServeBytes("/data", body);

    auto req = WebRequest::Get(server.Url("/data?p=1"));
    int calls = 0;
    req->SetDoneCallback([&](WebRequest& r) {
        ++calls;
        EXPECT_TRUE(r.IsDone());
    });
    // Nothing has been pumped yet, so the request cannot have completed.
    EXPECT_FALSE(req->IsDone());
    ASSERT_TRUE(PumpUntil([&] { return req->IsDone(); }));
    // Further pumping after completion would expose a callback that runs a second time.
    for (int i = 0; i < 3; ++i) WebRequest::PumpAll();

    EXPECT_EQ(calls, 1);
    EXPECT_EQ(req->Error(), "");
    EXPECT_FALSE(req->IsError());
    EXPECT_EQ(req->ResponseCode(), 200);
    EXPECT_EQ(req->Bytes(), body);
    EXPECT_FLOAT_EQ(req->DownloadProgress(), 1.0f);
    // A finished request leaves the active set although this test still holds it.
    EXPECT_EQ(WebRequest::ActiveCount(), 0u);
    ASSERT_EQ(server.RequestCount("/data"), 1u);
    // The server matches and counts by path alone, but the query string must still reach it
    // unchanged.
    EXPECT_EQ(server.Requests()[0].target, "/data?p=1");
}

// A status of 400 or above fills the error text with the status line, while the code and the body
// stay readable. The request counts as failed although the transfer itself worked.
TEST(WebRequest, HttpErrorStatusIsAnErrorWithStatusLineAndKeepsBody) {
    brio::test::HttpServer server;
    struct Case {
        int status;
        const char* error;
    } cases[] = {
        {404, "HTTP/1.1 404 Not Found"},
        {500, "HTTP/1.1 500 Internal Server Error"},
        {403, "HTTP/1.1 403 Forbidden"},
    };
    for (auto& c : cases) {
        std::string path = "/s" + std::to_string(c.status);
        server.ServeStatus(path, c.status, "page");
        auto req = WebRequest::Get(server.Url(path));
        // Wait carries the request to its end by itself, so no pump loop is needed.
        req->Wait();
        EXPECT_EQ(req->Error(), c.error);
        EXPECT_TRUE(req->IsError());
        EXPECT_EQ(req->ResponseCode(), c.status);
        EXPECT_EQ(req->Bytes(), "page");
    }
    // Below 400 is no error.
    server.ServeStatus("/created", 201, "ok");
    auto ok = WebRequest::Get(server.Url("/created"));
    ok->Wait();
    EXPECT_EQ(ok->Error(), "");
    EXPECT_EQ(ok->ResponseCode(), 201);
}

TEST(WebRequest, ServerFolderFilesAndMissingOnes) {
    brio::test::TempDir dir;
    dir.Write("Config/VersionInfo.xml", "<v/>");
    brio::test::HttpServer server;
    server.ServeDir("/pkg", dir.Str());

    auto found = WebRequest::Get(server.Url("/pkg/Config/VersionInfo.xml"));
    auto missing = WebRequest::Get(server.Url("/pkg/Config/None.xml"));
    // Both requests were started before either is waited for, so the two are under way together.
    found->Wait();
    missing->Wait();
    EXPECT_EQ(found->Bytes(), "<v/>");
    EXPECT_EQ(missing->Error(), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(server.TotalRequests(), 2u);
}

// Covers failures in which no HTTP answer arrives. They show up in the error text, not as
// exceptions.
TEST(WebRequest, TransportFailureGivesTransportMessage) {
    int port;
    {
        brio::test::HttpServer server;
        // The server is destroyed at the end of this block, which leaves a port number on which
        // nothing listens any more.
        port = server.Port();
    }
    auto refused = WebRequest::Get("http://127.0.0.1:" + std::to_string(port) + "/x");
    refused->Wait();
    EXPECT_TRUE(refused->IsDone());
    EXPECT_NE(refused->Error(), "");
    // A code of 0 means that no status line was received.
    EXPECT_EQ(refused->ResponseCode(), 0);

    // The URL is well formed but its scheme is not supported, and that too is reported through
    // Error.
    auto unsupported = WebRequest::Get("gopher://127.0.0.1/x");
    unsupported->Wait();
    EXPECT_NE(unsupported->Error(), "");
}

TEST(WebRequest, ReadsFileUrlsAndReportsMissingFiles) {
    brio::test::TempDir dir;
    // The folder name has a space, and the content starts with the three bytes of a UTF-8 byte
    // order mark.
    auto path = dir.Write("a b/config.xml", "\xEF\xBB\xBF<x/>");

    // The escaped %20 must be decoded to find the folder "a b" on disk.
    auto req = WebRequest::Get(FileUrl(dir.Str() + "/a%20b/config.xml"));
    req->Wait();
    EXPECT_EQ(req->Error(), "");
    EXPECT_EQ(req->Bytes(), "\xEF\xBB\xBF<x/>");
    // Text drops the byte order mark that Bytes keeps, so an XML parser gets "<" as its first
    // character.
    EXPECT_EQ(req->Text(), "<x/>");

    auto missing = WebRequest::Get(FileUrl(dir.Str() + "/nope.xml"));
    missing->Wait();
    EXPECT_TRUE(missing->IsDone());
    EXPECT_NE(missing->Error(), "");
    EXPECT_EQ(missing->Bytes(), "");
}

TEST(WebRequest, ProgressRisesWhileATrickledBodyArrives) {
    brio::test::HttpServer server;
    std::string body(64 * 1024, 'x');
    // 65536 bytes in pieces of 4096 make 16 pieces. With a pause of 3 ms between them, the pump,
    // which sleeps 1 ms a round, gets to see states in between.
    server.ServeTrickled("/slow", body, 4096, 3ms);

    auto req = WebRequest::Get(server.Url("/slow"));
    float last = 0;
    bool sawPartial = false;
    ASSERT_TRUE(PumpUntil([&] {
        float p = req->DownloadProgress();
        // Equality is allowed because a round may bring no new data; going backwards is not.
        EXPECT_GE(p, last);
        last = p;
        if (p > 0 && p < 1) sawPartial = true;
        return req->IsDone();
    }));
    EXPECT_TRUE(sawPartial);
    EXPECT_EQ(req->Bytes(), body);
}

TEST(WebRequest, AbortStopsTransferWithoutCallback) {
    brio::test::HttpServer server;
    // 1000 pieces at 20 ms take about 20 seconds, so the transfer is still running when it is
    // aborted.
    server.ServeTrickled("/slow", std::string(100000, 'y'), 100, 20ms);

    auto req = WebRequest::Get(server.Url("/slow"));
    bool called = false;
    req->SetDoneCallback([&](WebRequest&) { called = true; });
    // Waits for the first bytes, so the abort hits a transfer in progress and not one that has yet
    // to connect.
    ASSERT_TRUE(PumpUntil([&] { return req->DownloadedBytes() > 0; }));
    req->Abort();
    // The abort takes effect within the call: the request is done and out of the active set with
    // no pump in between.
    EXPECT_TRUE(req->IsDone());
    EXPECT_EQ(req->Error(), "Request aborted");
    EXPECT_EQ(WebRequest::ActiveCount(), 0u);
    req->Wait();  // returns at once
    // Gives a late callback the chance to run, which would set the flag.
    for (int i = 0; i < 3; ++i) WebRequest::PumpAll();
    EXPECT_FALSE(called);

    // Dispose lets go of the body, so whatever arrived before the abort is no longer readable.
    req->Dispose();
    EXPECT_EQ(req->Bytes(), "");
}

// Covers two matters of lifetime and nesting: a request whose last outside handle is gone, and a
// callback that starts a second request and blocks on it while the first one's pump is still on
// the stack.
TEST(WebRequest, DroppedRequestStillFinishesAndCallbackMayStartAndWaitAnother) {
    brio::test::HttpServer server;
    server.ServeBytes("/one", "1");
    server.ServeBytes("/two", "2");

    std::string second;
    bool done = false;
    {
        auto req = WebRequest::Get(server.Url("/one"));
        // The callback works with the reference it is passed. Capturing the shared handle instead
        // would make the request own itself through its callback.
        req->SetDoneCallback([&](WebRequest& r) {
            EXPECT_EQ(r.Bytes(), "1");
            auto next = WebRequest::Get(server.Url("/two"));
            next->Wait();
            second = next->Bytes();
            // Set last, so the loop outside ends only after the second body was stored.
            done = true;
        });
    }
    // The handle went out of scope above, yet the request is still counted: the pump keeps it
    // alive until it finishes.
    EXPECT_EQ(WebRequest::ActiveCount(), 1u);
    ASSERT_TRUE(PumpUntil([&] { return done; }));
    EXPECT_EQ(second, "2");
    EXPECT_EQ(WebRequest::ActiveCount(), 0u);
}

TEST(WebRequest, ManyRequestsShareThePumpAndFinishInAnyOrder) {
    brio::test::HttpServer server;
    // The first request is answered only once the client has seen all the others finish.
    std::atomic<bool> release{false};
    server.Handle("/held", [&](const brio::test::HttpRequest&, brio::test::HttpResponse& res) {
        // The bound of 5000 rounds of 1 ms, about 5 seconds, lets the handler return even if the
        // release never comes. The flag is atomic because this wait must run beside the thread
        // that pumps.
        for (int i = 0; i < 5000 && !release; ++i) std::this_thread::sleep_for(1ms);
        res.body = "held";
    });
    std::vector<std::shared_ptr<WebRequest>> reqs;
    // Started first and finished last. A pump that served requests strictly in order would stall
    // on it.
    reqs.push_back(WebRequest::Get(server.Url("/held")));
    for (int i = 0; i < 8; ++i) {
        server.ServeBytes("/f" + std::to_string(i), std::to_string(i));
        reqs.push_back(WebRequest::Get(server.Url("/f" + std::to_string(i))));
    }
    std::vector<std::string> order;
    // The callbacks are attached after the list is complete, so reqs.size() is final when they
    // compare against it. Nothing was pumped in between, so no request has finished without its
    // callback.
    for (auto& r : reqs) {
        r->SetDoneCallback([&](WebRequest& w) {
            order.push_back(w.Url());
            // Of the 9 requests, 8 must be done before the held one is let go.
            if (order.size() == reqs.size() - 1) release = true;
        });
    }
    ASSERT_TRUE(PumpUntil([&] { return order.size() == reqs.size(); }));
    EXPECT_EQ(order.back(), server.Url("/held"));
    EXPECT_EQ(reqs[0]->Bytes(), "held");
    // Index 0 is the held request, so reqs[1] asked for "/f0" and must hold "0".
    for (size_t i = 1; i < reqs.size(); ++i) EXPECT_EQ(reqs[i]->Bytes(), std::to_string(i - 1));
}

// A redirect to another HTTP address is followed, while one that points to a file URL must fail.
// Otherwise a server could make the client read files from its own disk.
TEST(WebRequest, RedirectsAreFollowedButNeverToLocalFiles) {
    brio::test::TempDir dir;
    auto secret = dir.Write("secret.txt", "local");
    brio::test::HttpServer server;
    server.ServeBytes("/target", "moved here");
    server.Handle("/hop", [&](const brio::test::HttpRequest&, brio::test::HttpResponse& res) {
        res.status = 302;
        res.headers.emplace_back("Location", server.Url("/target"));
    });
    server.Handle("/tofile", [&](const brio::test::HttpRequest&, brio::test::HttpResponse& res) {
        res.status = 302;
        res.headers.emplace_back("Location", FileUrl(secret));
    });

    auto hop = WebRequest::Get(server.Url("/hop"));
    hop->Wait();
    EXPECT_EQ(hop->Error(), "");
    EXPECT_EQ(hop->Bytes(), "moved here");

    auto toFile = WebRequest::Get(server.Url("/tofile"));
    toFile->Wait();
    EXPECT_NE(toFile->Error(), "");
    // Looks for the file's content and does not demand an empty body, because the redirect answer
    // may carry a body of its own.
    EXPECT_EQ(toFile->Bytes().find("local"), std::string::npos);
}

TEST(WebRequest, HttpsVerifiesTheServerCertificate) {
    brio::test::TempDir dir;
    auto tls = brio::test::HttpServer::MakeSelfSignedCert(dir.Str());
    // The certificate is made with an outside tool. Where that is not installed the test is
    // skipped and does not fail.
    if (!tls) GTEST_SKIP() << "openssl tool not available";
    brio::test::HttpServer server(tls);
    server.ServeBytes("/secure", "tls body");

    // With default options nothing vouches for the self-signed certificate, so the request fails
    // and no body is handed over.
    auto untrusted = WebRequest::Get(server.Url("/secure"));
    untrusted->Wait();
    EXPECT_NE(untrusted->Error(), "");
    EXPECT_EQ(untrusted->Bytes(), "");

    engine::WebRequestOptions options;
    // A self-signed certificate is its own issuer, so naming it as the authority makes the same
    // server acceptable.
    options.caFile = tls->certFile;
    auto trusted = WebRequest::Get(server.Url("/secure"), options);
    trusted->Wait();
    EXPECT_EQ(trusted->Error(), "");
    EXPECT_EQ(trusted->Bytes(), "tls body");
}

namespace {
// Adds nothing to Component; it exists to give the coroutine an owner.
class Host : public engine::Component {};

// The URL is taken by value because the coroutine keeps its parameters across suspension, when a
// reference to the caller's temporary would dangle. The two pointers must outlive the routine.
engine::Routine Fetch(std::string url, std::string* out, int* resumedFrame) {
    auto req = WebRequest::Get(url);
    co_await engine::WaitFor(req);
    *out = req->Text();
    *resumedFrame = static_cast<int>(engine::World::Instance().time.frameCount);
}
}  // namespace

TEST(WebRequest, RoutineAwaitsARequestThatTheFrameLoopAdvances) {
    brio::test::HttpServer server;
    server.ServeBytes("/hello", "hi");
    auto* host = engine::Node::Create("host")->AddComponent<Host>();
    std::string text;
    int frame = -1;
    auto r = host->StartCoroutine(Fetch(server.Url("/hello"), &text, &frame));
    // Runs a frame in each round and then lets PumpUntil pump as well. The frames are what resume
    // the waiting routine.
    ASSERT_TRUE(PumpUntil([&] {
        engine::World::Instance().RunFrame(1.0 / 60);
        return r->IsFinished();
    }));
    EXPECT_EQ(text, "hi");
    // The start value of -1 would remain if the routine had not got past its await.
    EXPECT_GT(frame, 0);
}

// A body sink sees the answer's status and headers before the bytes; extra
// request headers go out; a refusing sink ends the transfer with an error.
TEST(WebRequest, SinkHeadersAndRangeRequests) {
    brio::test::HttpServer server;
    server.ServeBytes("/file", "0123456789");
    engine::WebRequestOptions options;
    // Asks for everything from offset 4 on. Of the 10 bytes those are 4 to 9, so 6 bytes come back
    // with status 206.
    options.headers.push_back("Range: bytes=4-");
    std::string got;
    long codeSeen = 0;
    options.onData = [&](WebRequest& r, std::string_view data) {
        codeSeen = r.ResponseCode();
        // The data is appended because the body may come in several pieces, and copied because the
        // view is not kept.
        got.append(data);
        return true;
    };
    auto req = WebRequest::Get(server.Url("/file"), options);
    ASSERT_TRUE(PumpUntil([&] { return req->IsDone(); }));
    EXPECT_EQ(req->Error(), "");
    EXPECT_EQ(codeSeen, 206);
    EXPECT_EQ(got, "456789");
    // With a sink in place the request stores no body of its own, though it still counts the 6
    // bytes.
    EXPECT_EQ(req->Bytes(), "");
    EXPECT_EQ(req->DownloadedBytes(), 6u);
    // Header names are matched without regard to case.
    EXPECT_EQ(req->ResponseHeader("content-RANGE"), "bytes 4-9/10");
    // An absent header gives nullopt, which differs from one that is present but empty.
    EXPECT_EQ(req->ResponseHeader("X-None"), std::nullopt);

    engine::WebRequestOptions refuse;
    // Returning false tells the request to stop, and the request then ends with an error of its
    // own.
    refuse.onData = [](WebRequest&, std::string_view) { return false; };
    auto refused = WebRequest::Get(server.Url("/file"), refuse);
    ASSERT_TRUE(PumpUntil([&] { return refused->IsDone(); }));
    EXPECT_EQ(refused->Error(), "Body refused by the receiver");
}
