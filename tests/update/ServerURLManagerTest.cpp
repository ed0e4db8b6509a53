/*
 * Follows the chain that leads from the packaged server config to the version map, from there to a
 * URL table and on to the data behind each URL. The fixture writes the config and serves the other
 * links from a local server; a test may replace one link, then asks for data and runs frames until
 * the answers are in. No test starts the chain by hand, because the first request does that. The
 * manager keeps its state in static members, so it has to be reset before a chain can be watched
 * from the start again.
 */
#include "update/ServerURLManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "engine/Debug.h"
#include "engine/Platform.h"
#include "engine/World.h"
#include "storage/FileUtil.h"
#include "support/HttpServer.h"
#include "support/TempDir.h"
#include "support/TempPlatform.h"
#include "update/ServerConfig.h"

using Custom::ServerURLManager;
using engine::LogCapture;
using engine::LogLevel;

namespace {

std::string Table(const std::string& rows) {
    return "<?xml version=\"1.0\"?><root>" + rows + "</root>";
}
// The fields go in as raw XML without escaping, so callers must pass complete, well-formed
// elements.
std::string Row(int id, const std::string& fields) {
    return "<R><id>" + std::to_string(id) + "</id>" + fields + "</R>";
}

class ServerURLManagerTest : public ::testing::Test {
protected:
    // Also called in the middle of a test to bring every answer back, so it has to stay
    // repeatable.
    void SetUp() override {
        auto& p = brio::test::UseTempPlatform(dir, {.packageIsDataPath = false});
        // Decides which version URL counts as the current one: with Android it is the
        // androidversion row of the table.
        p.platform = engine::RuntimePlatform::Android;
        Custom::FileUtil::ResetCachedDirs();
        dir.Write("pkg/Config/ServerConfig.xml",
                  Table(Row(0, "<CfgMapURL>" + server.Url("/map.xml") +
                                   "</CfgMapURL><Version>v2</Version>")));
        // The config asks for v2. Entry 0 is a decoy with a dead address, and entry 1 matches only
        // when letter case is ignored. Its cfg/urls.xml is relative to /map.xml and so leads to
        // /cfg/urls.xml.
        server.ServeBytes("/map.xml",
                          Table(Row(0, "<version>v1</version><url>http://nowhere/</url>") +
                                Row(1, "<version>V2</version><url>cfg/urls.xml</url>")));
        // Covers the kinds of row the manager tells apart: a relative URL, a full one, a name
        // repeated in other letters, a URL from the root of the host, and file URLs under both a
        // well-known name and a free one.
        server.ServeBytes(
            "/cfg/urls.xml",
            Table(Row(0, "<name>Help</name><url>help.txt</url>") +
                  Row(1, "<name>shop</name><url>" + server.Url("/shop.txt") + "</url>") +
                  Row(2, "<name>SHOP</name><url>second</url>") +
                  Row(3, "<name>androidversion</name><url>/v.xml</url>") +
                  Row(4, "<name>serverlist</name><url>servers.xml</url>") +
                  Row(5, "<name>contact</name><url>file:///etc/passwd</url>") +
                  Row(6, "<name>local</name><url>file:///etc/passwd</url>")));
        server.ServeBytes("/cfg/help.txt", "help page");
        server.ServeBytes("/shop.txt", "shop page");
        server.ServeBytes("/v.xml", "<root/>");
        server.ServeBytes("/cfg/servers.xml", Table(Row(7, "<ip>10.0.0.1</ip><port>9000</port>") +
                                                    Row(8, "<ip>10.0.0.2</ip><port>9001</port>")));
    }
    // Runs frames until `n` answers have arrived.
    bool Answers(size_t n) {
        // The answers pile up over a whole test, so n is the total so far and not the number of
        // new ones.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (answers.size() < n) {
            if (std::chrono::steady_clock::now() > end) return false;
            engine::World::Instance().RunFrame(1.0 / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // The login server's address and port as the config answers them, running
    // frames for up to ten seconds; nothing when no answer came.
    static std::optional<std::pair<std::string, int>> LoginServer() {
        std::optional<std::pair<std::string, int>> login;
        Custom::LoginServerConfig::GetLoginServerConfig([&](std::string ip, int32_t port) {
            login = {ip, port};
        });
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!login && std::chrono::steady_clock::now() < end)
            engine::World::Instance().RunFrame(1.0 / 60);
        return login;
    }
    ServerURLManager::TextCallback Answer(std::string label = "") {
        // The label is captured by value because the callback runs after this call has returned.
        // Each answer is stored twice: in order of arrival, and by label for tests where that
        // order is not fixed. Answers without a label overwrite each other in the map.
        return [this, label](std::optional<std::string> text) {
            answers.push_back(text);
            byLabel[label] = text;
        };
    }

    brio::test::TempDir dir;
    brio::test::HttpServer server;
    std::vector<std::optional<std::string>> answers;
    std::map<std::string, std::optional<std::string>> byLabel;
};

}  // namespace

TEST_F(ServerURLManagerTest, ChainFillsWellKnownUrlsAndTheMap) {
    LogCapture log;
    ServerURLManager::GetHelpData(Answer());
    ASSERT_TRUE(Answers(1));
    EXPECT_EQ(answers[0], "help page");
    EXPECT_TRUE(ServerURLManager::IsInit);
    // Relative URLs are resolved against the table they are in.
    EXPECT_EQ(ServerURLManager::HelpURL, server.Url("/cfg/help.txt"));
    EXPECT_EQ(ServerURLManager::AndroidVersionURL, server.Url("/v.xml"));
    EXPECT_EQ(ServerURLManager::GetCurrentVersionURL(), server.Url("/v.xml"));
    // The table has no row for the notice, so its URL stays absent.
    EXPECT_FALSE(ServerURLManager::NoticeURL);
    // A table from the web never points at local files.
    EXPECT_FALSE(ServerURLManager::ContactURL);
    EXPECT_TRUE(log.Contains("file:///etc/passwd", LogLevel::Error));
    // Seven rows leave one entry: Help, androidversion, serverlist and contact are well-known
    // names kept outside the map, SHOP repeats shop, and local is refused for its file URL.
    ASSERT_EQ(ServerURLManager::UrlMap.size(), 1u);
    EXPECT_EQ(ServerURLManager::UrlMap.at("shop"), server.Url("/shop.txt"));  // the first one
    EXPECT_TRUE(log.Contains("shop : " + server.Url("/shop.txt"), LogLevel::Info));
    EXPECT_FALSE(log.Contains("CfgURLConfig.GetCfgURL"));  // "V2" matched "v2"

    ServerURLManager::GetDataByUrl("shop", Answer("shop"));
    ServerURLManager::GetDataByUrl("Shop", Answer("Shop"));  // keys are compared as they stand
    // Unlike the lookup in the map, well-known names are found in any letter case.
    ServerURLManager::GetURL("HELP", Answer("url HELP"));
    ServerURLManager::GetURL("nothing", Answer("url nothing"));
    ServerURLManager::GetURL("local", Answer("url local"));
    ServerURLManager::GetNoticeData(Answer("notice"));  // no such URL: nothing
    ServerURLManager::GetVersionData(Answer("version"));
    // One answer from the start of the test plus the seven just asked for. Some need a fetch and
    // others do not, so the checks go by label.
    ASSERT_TRUE(Answers(8));
    // A refused URL answers like an unknown name, with an empty text.
    EXPECT_EQ(byLabel["url local"], "");
    EXPECT_EQ(byLabel["shop"], "shop page");
    EXPECT_EQ(byLabel["Shop"], std::nullopt);
    EXPECT_TRUE(log.Contains("暂时无法从服务器获取该数据", LogLevel::Error));
    EXPECT_EQ(byLabel["url HELP"], server.Url("/cfg/help.txt"));
    EXPECT_EQ(byLabel["url nothing"], "");  // an empty text, not nothing
    EXPECT_EQ(byLabel["notice"], std::nullopt);
    EXPECT_EQ(byLabel["version"], "<root/>");
    // The requests after the first reuse the loaded table; the map is fetched once for all of
    // them.
    EXPECT_EQ(server.RequestCount("/map.xml"), 1u);

    // The list holds two servers, and the first row is the one handed out.
    EXPECT_EQ(LoginServer(), (std::pair<std::string, int>{"10.0.0.1", 9000}));
}

TEST_F(ServerURLManagerTest, UnknownVersionUsesTheFirstEntry) {
    // Takes the place of the fixture's map before the first request. Its only entry is "old", so
    // the wanted v2 has no match.
    server.ServeBytes("/map.xml", Table(Row(0, "<version>old</version><url>cfg/urls.xml</url>")));
    LogCapture log;
    ServerURLManager::GetHelpData(Answer());
    ASSERT_TRUE(Answers(1));
    EXPECT_EQ(answers[0], "help page");
    EXPECT_TRUE(log.Contains("CfgURLConfig.GetCfgURL:匹配版本v2失败，默认返回第一个服务器配置项",
                             LogLevel::Error));
}

// A failed fetch ends the chain: the request gets nothing, and the next request
// starts the chain again.
TEST_F(ServerURLManagerTest, FailedFetchLeavesItUninitialised) {
    // Breaks each of the two links in turn, as the chain can fail at the map or at the table
    // behind it.
    for (const char* broken : {"/map.xml", "/cfg/urls.xml"}) {
        SCOPED_TRACE(broken);
        // The round before ended with the manager initialised; without the reset it would answer
        // from memory and the broken link would never be asked for.
        ServerURLManager::Reset();
        answers.clear();
        // The server counts over the whole test, so each round compares with the count at its
        // start.
        const size_t before = server.RequestCount("/map.xml");
        server.ServeStatus(broken, 500);
        LogCapture log;
        ServerURLManager::GetHelpData(Answer());
        ASSERT_TRUE(Answers(1));
        EXPECT_EQ(answers[0], std::nullopt);
        EXPECT_FALSE(ServerURLManager::IsInit);
        EXPECT_TRUE(log.Contains("ServerURLManager.Init:", LogLevel::Error)) << log.Dump();

        SetUp();  // the server answers again
        ServerURLManager::GetHelpData(Answer());
        ASSERT_TRUE(Answers(2));
        EXPECT_EQ(answers[1], "help page");
        // One fetch for the failed try and one for the repeat. This holds for the broken table
        // too, so the chain restarts at the map and not at the link that failed.
        EXPECT_EQ(server.RequestCount("/map.xml"), before + 2);
    }
}

TEST_F(ServerURLManagerTest, EmptyServerListAnswersNoServer) {
    server.ServeBytes("/cfg/servers.xml", Table(""));
    // The callback still has to come, with an empty address and port 0; had it stayed away,
    // LoginServer would return nothing and the comparison would fail.
    EXPECT_EQ(LoginServer(), (std::pair<std::string, int>{"", 0}));
}
