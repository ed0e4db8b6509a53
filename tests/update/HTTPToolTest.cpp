/*
 * Exercises the HTTP helpers against a local test server. The calls return before their answers
 * exist, so each test starts its requests, then runs frames until the locals its callbacks write
 * to show that the answers came. A failed request shows up in two places, an empty result or false
 * in the callback and an entry in the captured log, and the tests check one or both. The URL
 * helpers at the start and the end need no server.
 */
#include "update/HTTPTool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "engine/Debug.h"
#include "engine/Image.h"
#include "engine/Platform.h"
#include "engine/Settings.h"
#include "engine/World.h"
#include "storage/FileUtil.h"
#include "support/HttpServer.h"
#include "support/TempDir.h"

using Custom::HTTPTool;
using engine::LogCapture;
using engine::LogLevel;

namespace {

// Gives up after ten seconds, so a lost callback fails the test instead of hanging it. The
// condition is tested before each frame, so one that already holds runs no frame at all.
bool RunUntil(const std::function<bool()>& done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        engine::World::Instance().RunFrame(1.0 / 60);
        // Keeps the loop from spinning at full load while a response is on its way.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace

TEST(HTTPTool, AntiCacheParameter) {
    // The fourth field must lie between 01 and 12, as an hour on a twelve-hour clock does; 00 or
    // 13 would not match. The last field has one to four digits, and the closing $ demands that
    // the stamp ends the URL.
    const std::regex stamp(R"(p=\d{4}_\d{2}_\d{2}_(0[1-9]|1[0-2])_\d{2}_\d{2}_\d{3}_\d{1,4}$)");
    std::string plain = HTTPTool::GetURL("http://h/v.xml");
    EXPECT_TRUE(plain.starts_with("http://h/v.xml?p=")) << plain;
    EXPECT_TRUE(std::regex_search(plain, stamp)) << plain;
    // A URL that already has a query gets the stamp with "&", since a second "?" would not start a
    // new parameter.
    std::string query = HTTPTool::GetURL("http://h/v.xml?a=1");
    EXPECT_TRUE(query.starts_with("http://h/v.xml?a=1&p=")) << query;
    EXPECT_TRUE(std::regex_search(query, stamp)) << query;
}

TEST(HTTPTool, FetchesHandTheBodyOrNothingAndNameTheCallersUrl) {
    brio::test::HttpServer server;
    // The first three bytes are the UTF-8 byte order mark. Both GetText and SimpleGet must drop it
    // and hand over just "text".
    server.ServeBytes("/t", "\xEF\xBB\xBFtext");
    // The length is given because the data starts with a zero byte, where a plain C string would
    // already end.
    server.ServeBytes("/b", std::string("\0\1\2", 3));
    server.ServeStatus("/gone", 404);
    // Starting from "unset" tells a callback that delivered nothing from one that never ran.
    std::optional<std::string> text, bytes, simple, failed = "unset";
    int calls = 0;
    LogCapture log;
    HTTPTool::GetText(server.Url("/t"), [&](auto r) { text = r, ++calls; });
    HTTPTool::GetBytes(server.Url("/b"), [&](auto r) { bytes = r, ++calls; });
    HTTPTool::SimpleGet(server.Url("/t?exact=1"), [&](auto r) { simple = r, ++calls; });
    HTTPTool::GetText(server.Url("/gone"), [&](auto r) { failed = r, ++calls; });
    // Counts the answers instead of expecting an order, as the four requests may finish in any
    // sequence.
    ASSERT_TRUE(RunUntil([&] { return calls == 4; }));
    EXPECT_EQ(text, "text");
    EXPECT_EQ(bytes, std::string("\0\1\2", 3));
    EXPECT_EQ(simple, "text");
    EXPECT_EQ(failed, std::nullopt);

    auto error = log.Messages(LogLevel::Error);
    ASSERT_EQ(error.size(), 1u) << log.Dump();
    // The whole message is compared, so it also proves that the log shows the URL as the caller
    // gave it: an added p= parameter would stand between the URL and the text after it.
    EXPECT_EQ(error[0], "HTTPTool.GetTextImp:访问URL " + server.Url("/gone") +
                            " 失败，错误信息HTTP/1.1 404 Not Found");
    for (const auto& r : server.Requests()) {
        // GetText and SimpleGet both asked for /t, so the "exact" marker in the query is what
        // tells the two requests apart.
        if (r.path == "/t" && r.target.find("exact") != std::string::npos)
            EXPECT_EQ(r.target, "/t?exact=1");  // SimpleGet sends the URL as given
        else
            EXPECT_NE(r.target.find("p="), std::string::npos) << r.target;
    }
}

TEST(HTTPTool, OversizedBodiesFail) {
    brio::test::HttpServer server;
    server.ServeBytes("/big", std::string(5000, 'x'));
    // The 5000-byte body is 904 bytes over this limit. The limit has to be in place before the
    // request starts.
    engine::Settings::Instance().Set(HTTPTool::kMaxBodySetting, "4096");
    std::optional<std::string> got = "unset";
    LogCapture log;
    HTTPTool::GetText(server.Url("/big"), [&](auto r) { got = r; });
    ASSERT_TRUE(RunUntil([&] { return got != "unset"; }));
    EXPECT_EQ(got, std::nullopt);
    EXPECT_TRUE(log.Contains("Body larger than 4096 bytes", LogLevel::Error)) << log.Dump();
}

TEST(HTTPTool, CallbackFailuresAreLogged) {
    brio::test::HttpServer server;
    server.ServeBytes("/t", "x");
    LogCapture log;
    bool thrown = false;
    HTTPTool::GetText(server.Url("/t"), [&](auto) {
        thrown = true;
        throw std::runtime_error("script callback failed");
    });
    // A missing callback does not stop the request: the server still sees it, and the lack is
    // logged as an exception of its own.
    HTTPTool::GetText(server.Url("/t"), nullptr);
    ASSERT_TRUE(RunUntil([&] { return thrown && server.RequestCount("/t") == 2; }));
    // Needs a wait of its own, because the server can count a request before the client has dealt
    // with the answer and logged the exception.
    ASSERT_TRUE(RunUntil([&] { return log.Count("", LogLevel::Exception) == 2; })) << log.Dump();
    EXPECT_TRUE(log.Contains("script callback failed", LogLevel::Exception));
    EXPECT_TRUE(log.Contains("no callback", LogLevel::Exception));
}

TEST(HTTPTool, DownLoadFileWritesIntoTheCache) {
    brio::test::TempDir dir;
    engine::Platform::Instance().persistentDataPath = dir.Str();
    // Comes after the path change, so that the cache folder is worked out anew from this test's
    // directory and not from one remembered earlier.
    Custom::FileUtil::ResetCachedDirs();
    brio::test::HttpServer server;
    server.ServeBytes("/f", "file body");
    server.ServeStatus("/broken", 500);
    std::vector<bool> results;
    // A relative name ends up below the Cache folder, and the missing "sub" folder is created on
    // the way.
    HTTPTool::DownLoadFile(server.Url("/f"), "sub/f.bin", false,
                           [&](bool ok) { results.push_back(ok); });
    // Waiting for the first download before starting the second fixes the order of the results.
    ASSERT_TRUE(RunUntil([&] { return results.size() == 1; }));
    HTTPTool::DownLoadFile(server.Url("/broken"), dir.Str() + "/abs.bin", true,
                           [&](bool ok) { results.push_back(ok); });
    ASSERT_TRUE(RunUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(results, (std::vector<bool>{true, false}));
    EXPECT_EQ(dir.Read("Cache/sub/f.bin"), "file body");
    // A failed download must not leave a file behind, not even one holding the server's error
    // page.
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "abs.bin"));
}

TEST(HTTPTool, TexturesAndSprites) {
    brio::test::HttpServer server;
    // Four bytes for each pixel, so 3 by 2 pixels take 24 bytes.
    engine::Image image{3, 2, std::string(3 * 2 * 4, '\x7f')};
    server.ServeBytes("/i.png", engine::EncodePng(image), "image/png");
    server.ServeBytes("/not.png", "no image");
    // "bad" starts as a real texture, so finding it null later proves that the callback ran and
    // passed null.
    std::shared_ptr<engine::Texture> texture, bad = std::make_shared<engine::Texture>();
    std::shared_ptr<engine::Sprite> sprite;
    int spriteCalls = 0, calls = 0;
    LogCapture log;
    HTTPTool::GetTexture(server.Url("/i.png"), [&](auto t) { texture = t, ++calls; });
    HTTPTool::GetTexture(server.Url("/not.png"), [&](auto t) { bad = t, ++calls; });
    HTTPTool::GetSprite(server.Url("/i.png"), [&](auto s) { sprite = s, ++spriteCalls; });
    HTTPTool::GetSprite(server.Url("/missing.png"), [&](auto) { ++spriteCalls; });
    // The missing sprite gives no callback to wait for, so its request can only be awaited through
    // the server's count: two textures and two sprites make four.
    ASSERT_TRUE(RunUntil([&] { return calls == 2 && server.TotalRequests() == 4 && sprite; }));
    // Ten more frames give a wrong callback for the missing sprite time to arrive before the calls
    // are counted.
    for (int i = 0; i < 10; ++i) engine::World::Instance().RunFrame(1.0 / 60);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->width, 3);
    EXPECT_EQ(texture->height, 2);
    EXPECT_EQ(bad, nullptr);
    EXPECT_TRUE(
        log.Contains("HTTPTool.GetTextureImp:访问URL " + server.Url("/not.png"), LogLevel::Error));
    EXPECT_EQ(spriteCalls, 1);  // the failed sprite never calls back
    ASSERT_TRUE(sprite && sprite->texture);
    EXPECT_EQ(sprite->rect, (engine::Rect{0, 0, 3, 2}));
    EXPECT_EQ(sprite->pivot.x, 0.5f);
    EXPECT_EQ(sprite->texture->width, 3);  // kept alive by the sprite
}

TEST(HTTPTool, ResolveURL) {
    struct Case {
        const char* base;
        const char* ref;
        const char* want;
    };
    // A plain name replaces what follows the last slash of the base, whose query is dropped:
    // /a/b.xml?x=1 with p/c.zip gives /a/p/c.zip. A leading slash starts again at the host, two
    // slashes keep only the scheme, and a full URL replaces everything. An empty reference stays
    // empty instead of turning into the base, and a base that is no URL leaves the reference as it
    // is.
    for (const Case& c : {
             Case{"http://h:1/a/b.xml", "c.zip", "http://h:1/a/c.zip"},
             Case{"http://h:1/a/b.xml?x=1", "p/c.zip", "http://h:1/a/p/c.zip"},
             Case{"http://h:1/a/b.xml", "/c.zip", "http://h:1/c.zip"},
             Case{"http://h:1", "c.zip", "http://h:1/c.zip"},
             Case{"https://h/a/b.xml", "//cdn/c.zip", "https://cdn/c.zip"},
             Case{"http://h/a/b.xml", "https://other/c.zip", "https://other/c.zip"},
             Case{"http://h/a/b.xml", "", ""},
             Case{"not a url", "c.zip", "c.zip"},
         }) {
        EXPECT_EQ(HTTPTool::ResolveURL(c.base, c.ref), c.want) << c.base << " + " << c.ref;
    }
}
