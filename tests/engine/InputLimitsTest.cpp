// Outside input with limits: JSON nesting (settings, scene lists, scenes,
// templates) and whole-file reads (regular files only, up to a size).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "EngineProbes.h"
#include "engine/Debug.h"
#include "engine/FileRead.h"
#include "engine/JsonLimits.h"
#include "engine/Settings.h"
#include "engine/Template.h"
#include "engine/World.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace enginetest;

namespace {

std::string Nested(size_t depth, const std::string& inner = "1") {
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

class InputLimits : public EngineTest {
protected:
    void TearDown() override {
        engine::Settings::Instance().Clear();
        EngineTest::TearDown();
    }
    brio::test::TempDir pkg;
};

}  // namespace

TEST_F(InputLimits, DeepJsonIsRefusedEverywhereWithTheDepthInTheMessage) {
    const std::string deep = Nested(1000000);
    const std::string edge = Nested(engine::kMaxJsonDepth - 1);
    auto& settings = engine::Settings::Instance();

    // Settings: the deep file is refused, one just inside the limit loads.
    try {
        settings.LoadJsonText("{\"a\": " + deep + "}", "brio.json");
        FAIL() << "deep settings loaded";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "brio.json: nesting deeper than 256 levels at byte 261");
    }
    settings.LoadJsonText("{\"a\": " + edge + "}", "brio.json");
    EXPECT_EQ(settings.Get("a"), edge);

    // Brackets inside strings do not count.
    EXPECT_EQ(engine::JsonDepthError("{\"s\": \"" + std::string(5000, '[') + "\\\"[\"}"),
              std::nullopt);

    // Templates and scenes.
    try {
        engine::Template::Parse("{\"name\": \"x\", \"children\": " + deep + "}", "T.json");
        FAIL() << "deep template parsed";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("T.json: nesting deeper than 600 levels"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_THROW(engine::BuildSceneNodes("{\"nodes\": [" + deep + "]}", "S.json"), std::exception);

    // The scene list.
    engine::LogCapture log;
    pkg.Write("Scenes/BuildSettings.json", "{\"scenes\": " + deep + "}");
    EXPECT_FALSE(W().LoadBuildSettings(pkg.Str()));
    EXPECT_TRUE(
        log.Contains("BuildSettings.json: nesting deeper than 256 levels", engine::LogLevel::Error))
        << log.Dump();
}

TEST_F(InputLimits, ReadsTakeRegularFilesUpToTheLimitOnly) {
    const std::string fifo = (pkg.Path() / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", pkg.Path() / "zero");
    pkg.Write("small.txt", std::string(2048, 'x'));

    struct Case {
        std::string path;
        const char* message;  // empty: read
    } cases[] = {
        {(pkg.Path() / "zero").string(), "is a character device, not a file"},
        {fifo, "is a FIFO, not a file"},
        {pkg.Str(), "is a directory, not a file"},
        {(pkg.Path() / "small.txt").string(), "is larger than the limit of 1024 bytes"},
    };
    for (const auto& c : cases) {
        try {
            engine::ReadRegularFile(c.path, 1024);
            ADD_FAILURE() << c.path << " was read";
        } catch (const engine::FileReadError& e) {
            EXPECT_EQ(std::string(e.what()).find(c.path + ": " + c.message), 0u) << e.what();
        }
    }
    EXPECT_EQ(engine::ReadRegularFile((pkg.Path() / "small.txt").string(), 4096)->size(), 2048u);
    EXPECT_EQ(engine::ReadRegularFile((pkg.Path() / "missing").string()), std::nullopt);

    // The default limit is a setting.
    EXPECT_EQ(engine::MaxReadBytes(), 64u << 20);
    engine::Settings::Instance().Set("file.MaxReadMB", "0.001");
    EXPECT_THROW(engine::ReadRegularFile((pkg.Path() / "small.txt").string()),
                 engine::FileReadError);
}

TEST_F(InputLimits, ASceneLinkedToADeviceOrAFifoFailsWithTheFileNamed) {
    pkg.Write("Scenes/BuildSettings.json",
              R"({"scenes": ["Scenes/Zero.scene.json", "Scenes/Pipe.scene.json"]})");
    fs::create_symlink("/dev/zero", pkg.Path() / "Scenes/Zero.scene.json");
    const std::string fifo = (pkg.Path() / "Scenes/Pipe.scene.json").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_TRUE(W().LoadBuildSettings(pkg.Str()));
    engine::LogCapture log;
    EXPECT_FALSE(W().LoadScene(0));
    EXPECT_FALSE(W().LoadScene(1));
    EXPECT_TRUE(log.Contains("Zero.scene.json: is a character device", engine::LogLevel::Error))
        << log.Dump();
    EXPECT_TRUE(log.Contains("Pipe.scene.json: is a FIFO", engine::LogLevel::Error)) << log.Dump();
}
