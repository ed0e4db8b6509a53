// The content tools as developers use them: brio pack version builds the demo's
// content folder, brio serve hands it out, and the demo boots from it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "engine/WebRequest.h"
#include "support/Command.h"
#include "support/TempDir.h"
#include "update/PackageInstaller.h"
#include "update/VersionInfo2.h"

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

// The demo package in `dir`/game, its server config pointed at `base`.
void CopyDemoFor(const brio::test::TempDir& dir, const std::string& base) {
    fs::copy(brio::test::SourceDir() + "/demo/BrioDemo", dir.Path() / "game",
             fs::copy_options::recursive);
    std::ofstream(dir.Path() / "game/Config/ServerConfig.xml")
        << "<root><ServerConfig><id>0</id><CfgMapURL>" << base
        << "CfgURLConfig.xml</CfgMapURL><Version>1.0</Version></ServerConfig></root>";
}

// A TCP connection to 127.0.0.1:`port` from the loopback address `from`
// ("127.0.0.1", "127.0.0.2", ...), with `text` sent; -1 on failure.
int OpenFrom(const char* from, int port, const std::string& text) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{}, server{};
    local.sin_family = server.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    server.sin_port = htons(static_cast<uint16_t>(port));
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0 ||
        ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

// What arrives on `fd` until the peer closes it; nothing when `limit` passes first.
std::optional<std::string> ReadToEnd(int fd, std::chrono::milliseconds limit) {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return std::nullopt;
        char buffer[4096];
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return out;
        out.append(buffer, static_cast<size_t>(n));
    }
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
    CopyDemoFor(dir, base);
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

// A range that lies wholly past the end, or that cannot be read, is not satisfiable
// (416, with the size);
// one that runs over the end is cut to it.
TEST(UpdateCommands, ServeAnswersRangesInsideTheFile) {
    brio::test::TempDir dir;
    std::string body(868, '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 31);
    std::ofstream(dir.Path() / "f.bin", std::ios::binary) << body;
    Server server(dir.Str());
    ASSERT_GT(server.Port(), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/f.bin";
    struct Case {
        const char* range;
        long status;
        const char* contentRange;
        size_t from, length;  // the part of the file in the body
    };
    for (const Case& c :
         {Case{"bytes=9999999-", 416, "bytes */868", 0, 0},
          Case{"bytes=868-", 416, "bytes */868", 0, 0}, Case{"bytes=-0", 416, "bytes */868", 0, 0},
          Case{"bytes=867-", 206, "bytes 867-867/868", 867, 1},
          Case{"bytes=0-99999", 206, "bytes 0-867/868", 0, 868},
          Case{"bytes=-5000", 206, "bytes 0-867/868", 0, 868},
          Case{"bytes=-10", 206, "bytes 858-867/868", 858, 10},
          Case{"bytes=9999-,2-5", 206, "bytes 2-5/868", 2, 4},
          // Ranges the server cannot read at all.
          Case{"bytes=5-2", 416, "bytes */868", 0, 0}, Case{"bytes=x-", 416, "bytes */868", 0, 0},
          Case{"bytes=--1", 416, "bytes */868", 0, 0}}) {
        SCOPED_TRACE(c.range);
        auto r = Get(url, {std::string("Range: ") + c.range});
        EXPECT_EQ(r->ResponseCode(), c.status);
        EXPECT_EQ(r->ResponseHeader("Content-Range").value_or(""), c.contentRange);
        EXPECT_EQ(r->Bytes(), body.substr(c.from, c.length));
    }
    EXPECT_EQ(server.Stop(), 0);
}

// The update resumes a package file that arrived in part with a range request;
// a part longer than the server's file (416) is dropped and fetched whole, once.
TEST(UpdateCommands, APartLongerThanTheServersFileIsFetchedWhole) {
    brio::test::TempDir dir;
    auto packed = RunBrio("pack version " + brio::test::SourceDir() + "/demo/Content " + dir.Str() +
                          "/content");
    ASSERT_EQ(packed.status, 0) << packed.out;
    auto record = Custom::VersionInfo2::ParseData(dir.Read("content/VersionInfo.xml"));
    const Custom::ResInfoPtr* levels = record->dictRes.Find("levels.zip");
    ASSERT_TRUE(levels && *levels);
    const fs::path part =
        dir.Path() / "data/Cache/.update" / (Custom::PackageInstaller::Key(**levels) + ".part");
    fs::create_directories(part.parent_path());
    std::ofstream(part, std::ios::binary) << std::string(size_t((*levels)->resSize) + 1000, 'x');

    Server server(dir.Str() + "/content");
    ASSERT_GT(server.Port(), 0);
    CopyDemoFor(dir, "http://127.0.0.1:" + std::to_string(server.Port()) + "/");
    auto run = RunBrio("run " + dir.Str() + "/game --seconds 2 --data " + dir.Str() + "/data");
    ASSERT_EQ(run.status, 0) << run.out;
    // Longer than the record says: fetched whole without asking for the rest (a server
    // whose file is shorter than a part the record allows answers 416, handled alike).
    EXPECT_NE(run.out.find("levels.zip on disk has " + std::to_string((*levels)->resSize + 1000) +
                           " bytes, the package " + std::to_string((*levels)->resSize) +
                           "; fetching it whole"),
              std::string::npos)
        << run.out;
    EXPECT_TRUE(fs::exists(dir.Path() / "data/Cache/Demo/Levels/world1.csv")) << run.out;
    EXPECT_NE(run.out.find("BrioDemo: news: Welcome"), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(part));
}

// Clients that send half a request line and wait hold no thread: a normal GET is
// answered while hundreds of them are open, and each is closed after a few
// seconds. One address holds a bounded number; more from it close the oldest.
TEST(UpdateCommands, ServeAnswersWhileSlowClientsWait) {
    brio::test::TempDir dir;
    std::ofstream(dir.Path() / "f.txt") << "hello";
    Server server(dir.Str());
    ASSERT_GT(server.Port(), 0);
    const std::string half = "GET /f.txt HT";
    std::vector<int> slow;
    // 300 from ten addresses (each under its limit), 200 more from 127.0.0.1.
    for (int i = 0; i < 300; ++i) {
        const std::string from = "127.0.0." + std::to_string(2 + i % 10);
        slow.push_back(OpenFrom(from.c_str(), server.Port(), half));
    }
    for (int i = 0; i < 200; ++i) slow.push_back(OpenFrom("127.0.0.1", server.Port(), half));
    for (int fd : slow) ASSERT_GE(fd, 0);

    // The bound is a failure limit for a loaded machine, not a speed goal.
    const int get = OpenFrom("127.0.0.1", server.Port(),
                             "GET /f.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    ASSERT_GE(get, 0);
    const std::string answer = ReadToEnd(get, std::chrono::seconds(10)).value_or("(none)");
    ::close(get);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
    EXPECT_TRUE(answer.ends_with("\r\n\r\nhello")) << answer;

    // Every slow one is closed: by its head's deadline, or to make room on its address.
    size_t closed = 0, timedOut = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int fd : slow) {
        const auto last = ReadToEnd(fd, std::chrono::duration_cast<std::chrono::milliseconds>(
                                            until - std::chrono::steady_clock::now()));
        closed += last.has_value();
        timedOut += last && last->starts_with("HTTP/1.1 408");
        ::close(fd);
    }
    EXPECT_EQ(closed, slow.size());
    EXPECT_GE(timedOut, 300u);         // the ten addresses' all wait out their time
    EXPECT_LT(timedOut, 300u + 200u);  // 127.0.0.1 kept only its limit's worth
    EXPECT_EQ(server.Stop(), 0);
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
