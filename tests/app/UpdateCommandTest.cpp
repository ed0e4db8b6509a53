// The content tools as developers use them: brio pack version builds the demo's
// content folder, brio serve hands it out, and the demo boots from it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "engine/WebRequest.h"
#include "support/Command.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

using brio::test::RunBrio;

// `brio serve DIR --port 0` in the background; stopped with SIGTERM.
class Server {
public:
    explicit Server(const std::string& dir) {
        int fds[2];
        if (pipe(fds) != 0) return;
        m_Pid = fork();
        if (m_Pid == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            execl(brio::test::BrioPath().c_str(), "brio", "serve", dir.c_str(), "--port", "0",
                  nullptr);
            _exit(127);
        }
        close(fds[1]);
        m_Out = fdopen(fds[0], "r");
        char line[512];
        if (m_Out && fgets(line, sizeof line, m_Out)) {
            std::smatch m;
            std::string s = line;
            if (std::regex_search(s, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/)")))
                m_Port = std::stoi(m[1]);
        }
    }
    ~Server() { Stop(); }
    int Port() const { return m_Port; }
    int Stop() {
        if (m_Pid <= 0) return -1;
        kill(m_Pid, SIGTERM);
        int st = 0;
        waitpid(m_Pid, &st, 0);
        m_Pid = -1;
        if (m_Out) fclose(m_Out);
        m_Out = nullptr;
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }

private:
    pid_t m_Pid = -1;
    FILE* m_Out = nullptr;
    int m_Port = 0;
};

std::shared_ptr<engine::WebRequest> Get(const std::string& url,
                                        std::vector<std::string> headers = {}) {
    engine::WebRequestOptions o;
    o.headers = std::move(headers);
    auto r = engine::WebRequest::Get(url, o);
    r->Wait();
    return r;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(UpdateCommands, DemoBootsFromItsContentServer) {
    brio::test::TempDir dir;
    const std::string source = brio::test::SourceDir() + "/demo";
    auto packed = RunBrio("pack version " + source + "/Content " + dir.Str() + "/content");
    ASSERT_EQ(packed.status, 0) << packed.out;
    EXPECT_NE(packed.out.find("news.zip"), std::string::npos) << packed.out;

    Server server(dir.Str() + "/content");
    ASSERT_GT(server.Port(), 0);
    const std::string base = "http://127.0.0.1:" + std::to_string(server.Port()) + "/";
    auto whole = Get(base + "packages/news.zip");
    ASSERT_EQ(whole->Error(), "");
    auto part = Get(base + "packages/news.zip", {"Range: bytes=10-"});
    EXPECT_EQ(part->ResponseCode(), 206);
    EXPECT_EQ(part->Bytes(), whole->Bytes().substr(10));
    EXPECT_EQ(part->ResponseHeader("Content-Range"),
              "bytes 10-" + std::to_string(whole->Bytes().size() - 1) + "/" +
                  std::to_string(whole->Bytes().size()));
    EXPECT_EQ(Get(base + "%2e%2e/%2e%2e/etc/passwd")->ResponseCode(), 404);
    EXPECT_EQ(Get(base + "missing.xml")->ResponseCode(), 404);

    // The demo package, pointed at this server.
    fs::copy(source + "/BrioDemo", dir.Path() / "game", fs::copy_options::recursive);
    {
        std::ofstream(dir.Path() / "game/Config/ServerConfig.xml")
            << "<root><ServerConfig><id>0</id><CfgMapURL>" << base
            << "CfgURLConfig.xml</CfgMapURL><Version>1.0</Version></ServerConfig></root>";
    }
    const std::string run = "run " + dir.Str() + "/game --seconds 2 --data " + dir.Str() + "/data";
    auto first = RunBrio(run);
    ASSERT_EQ(first.status, 0) << first.out;
    EXPECT_NE(first.out.find("package 1 of 2: levels.zip"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("BrioDemo: news: Welcome"), std::string::npos) << first.out;
    EXPECT_TRUE(fs::exists(dir.Path() / "data/Cache/Demo/Levels/world1.csv"));

    auto second = RunBrio(run);
    ASSERT_EQ(second.status, 0) << second.out;
    EXPECT_EQ(Count(second.out, "UIWindowUpdate: package"), 0u) << second.out;
    EXPECT_NE(second.out.find("BrioDemo: news: Welcome"), std::string::npos) << second.out;

    // A signed record, checked with the key's public half.
    auto keygen = RunBrio("pack keygen " + dir.Str() + "/key");
    ASSERT_EQ(keygen.status, 0) << keygen.out;
    EXPECT_EQ(fs::status(dir.Path() / "key").permissions() & fs::perms::group_read,
              fs::perms::none);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(keygen.out, m, std::regex("update.PublicKey\\): ([0-9a-f]{64})")))
        << keygen.out;
    EXPECT_EQ(RunBrio("pack keygen " + dir.Str() + "/key").status, 2);  // never over a key
    ASSERT_EQ(RunBrio("pack version " + source + "/Content " + dir.Str() + "/content --sign " +
                      dir.Str() + "/key")
                  .status,
              0);
    auto trusted = RunBrio("run " + dir.Str() + "/game --seconds 2 --data " + dir.Str() +
                           "/data2 --set update.PublicKey=" + m[1].str());
    EXPECT_EQ(Count(trusted.out, "UIWindowUpdate: package"), 2u) << trusted.out;
    auto forged = RunBrio("run " + dir.Str() + "/game --seconds 2 --data " + dir.Str() +
                          "/data3 --set update.PublicKey=" + std::string(64, 'a'));
    EXPECT_EQ(Count(forged.out, "UIWindowUpdate: package"), 0u) << forged.out;
    EXPECT_NE(forged.out.find("is not trusted"), std::string::npos) << forged.out;
    EXPECT_NE(forged.out.find("BrioDemo: Main"), std::string::npos) << forged.out;

    EXPECT_EQ(server.Stop(), 0);
}

TEST(UpdateCommands, UsageErrors) {
    struct Case {
        const char* args;
        int status;
        const char* text;
    };
    for (const Case& c :
         {Case{"pack version onlyone", 2, "needs SRC and OUT"},
          Case{"pack version a b --level 12", 2, "--level needs"},
          Case{"pack version /no/such /tmp/x", 1, "no source folder"},
          Case{"serve", 2, "serve needs a folder"}, Case{"serve /no/such/dir", 2, "no folder"},
          Case{"serve . --port 70000", 2, "--port needs"},
          Case{"serve . --fault sideways", 2, "--fault needs"}}) {
        auto r = RunBrio(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.text), std::string::npos) << c.args << "\n" << r.out;
    }
}

// A cancel in the update's failure box quits before the game starts: brio run says so
// and exits with status 1.
TEST(UpdateCommands, RefusedUpdateExitsWithStatus1) {
    brio::test::TempDir dir;
    const std::string source = brio::test::SourceDir() + "/demo";
    ASSERT_EQ(RunBrio("pack version " + source + "/Content " + dir.Str() + "/content").status, 0);
    fs::remove(dir.Path() / "content/packages/levels.zip");  // the server answers 404
    Server server(dir.Str() + "/content");
    ASSERT_GT(server.Port(), 0);
    fs::copy(source + "/BrioDemo", dir.Path() / "game", fs::copy_options::recursive);
    {
        std::ofstream(dir.Path() / "game/Config/ServerConfig.xml")
            << "<root><ServerConfig><id>0</id><CfgMapURL>http://127.0.0.1:" << server.Port()
            << "/CfgURLConfig.xml</CfgMapURL><Version>1.0</Version></ServerConfig></root>";
    }
    auto run = RunBrio("run " + dir.Str() + "/game --seconds 5 --data " + dir.Str() +
                       "/data --set update.Answer=cancel");
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("the update was refused, so the game did not start"), std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("BrioDemo: Main"), std::string::npos) << run.out;
}
