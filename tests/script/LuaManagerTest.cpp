// The script host: start-up from loose files and from the code archive, in
// source and byte-code form; the hooks; calls into Lua; packet delivery.
#include "script/LuaManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "data/SystemConfig.h"
#include "engine/Debug.h"
#include "engine/Platform.h"
#include "engine/World.h"
#include "net/NetManager.h"
#include "script/LuaByteCode.h"
#include "script/LuaScriptArchive.h"
#include "storage/FileUtil.h"
#include "support/TempDir.h"
#include "support/TempPlatform.h"
#include "tests/script/LuaTestState.h"
#include "ui/UIManager.h"

namespace brio::test {
namespace {

using Custom::LuaManager;
using Custom::LuaScriptArchive;
using Custom::MyLuaResLoader;
using engine::LogCapture;
using engine::LogLevel;
using ::testing::HasSubstr;

// Each entry point appends to `calls`, so a test can check what ran and in which order with one
// joined string. "file" is noted by the chunk body itself, before `Main` is called. The two
// `UIMgr` functions are empty because they only have to exist for the look-up of the hooks.
const char* kMain = R"(
calls = {}
local function note(s) calls[#calls + 1] = s end
note("file")
function Main() note("Main") end
function OnLevelWasLoaded(level) note("level " .. level) end
MsgManager = { DispatchMsg = function(mgr, buf) note("msg " .. tostring(mgr) .. " " .. tostring(buf)) end }
UIMgr = { ShowWindowEvent = function() end, HideWindowEvent = function() end }
)";

// Every test gets its own temporary root with the package under `pkg/`, and starts hosts through
// `Start`. Much of what the host touches is static or shared (hooks, archive, config, platform),
// so set-up and tear-down must put it back or one test would see the state of another.
class LuaManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        brio::test::UseTempPlatform(root, {.packageIsDataPath = false});
        // Directories cached under the root of an earlier test would point to a folder that no
        // longer belongs to this one.
        Custom::FileUtil::ResetCachedDirs();
        // These two are static members and outlive any host, so a value left by an earlier test is
        // removed here.
        LuaManager::m_InitFinishCB = nullptr;
        LuaManager::DispatchSocketMsgAction = nullptr;
    }
    // The world goes first and takes the hosts with it; then the shared archive is emptied, so
    // that no entry can satisfy a later test's look-up.
    void TearDown() override {
        engine::World::Reset();
        LuaScriptArchive::Instance().Clear();
    }
    // Writes a config with one item and both switches as 1 or 0. Tests call it before `Start`; to
    // change a switch later they set the field on `SystemConfig::Instance()` instead.
    void Flags(bool byteCode, bool zip) {
        root.Write("pkg/Config/SystemConfig.xml",
                   std::string("<SystemConfig><item><id>0</id><IsUseLuaBytecode>") +
                       (byteCode ? "1" : "0") + "</IsUseLuaBytecode><IsLuaUseZip>" +
                       (zip ? "1" : "0") + "</IsLuaUseZip></item></SystemConfig>");
    }
    // Puts a host on a new node. `finished` goes up only when the start-up chain reaches its end,
    // so 0 after this call means that the entry script or `Main` failed. The callback captures the
    // fixture, which lives until the world has been reset in `TearDown`.
    LuaManager* Start() {
        engine::Node* boot = engine::Node::Create("Boot");
        return LuaManager::AddTo(*boot, [this] { ++finished; });
    }
    // The value of a Lua expression in the host's state, as text.
    static std::string Eval(LuaManager* host, const std::string& expr) {
        lua::LuaState* s = host->State();
        // The guard brings the stack back to its earlier height on return, which removes the
        // result that `Call` leaves there. Tests that check for an empty stack afterwards depend
        // on it.
        lua::LuaStackRestore restore(s->L());
        // Since "return " is put in front, `expr` must be an expression. Statements have to be
        // wrapped in a function that is called at once, as some tests below do. The "=" makes Lua
        // show the chunk name as it stands.
        s->LoadString("return " + expr, "=eval");
        s->Call(0, 1);
        return s->Binding().ToVariant(-1).ToString();
    }
    static std::string Calls(LuaManager* host) { return Eval(host, "table.concat(calls, ',')"); }
    // Unlike `Eval`, this keeps the kind of the value, so a test can tell a boolean from its text.
    // It takes a plain global name, not a dotted path, and pops what it pushed.
    static engine::Variant Variant(LuaManager* host, const char* global) {
        lua_State* L = host->GetLuaState();
        lua_getglobal(L, global);
        engine::Variant v = host->State()->Binding().ToVariant(-1);
        lua_pop(L, 1);
        return v;
    }

    TempDir root;
    // Counts over all the hosts of one test and is not reset between two calls of `Start`.
    int finished = 0;
};

// Follows one host from start-up through a scene load and some frames to the release of the UI.
TEST_F(LuaManagerTest, StartsFromLooseFilesAndWiresTheHooks) {
    Flags(false, false);
    root.Write("pkg/Lua/Framework/Main.lua", kMain);
    auto& ui = Custom::UIManager::Instance();
    // The UI manager is a shared instance, so this also fails if an earlier host left it
    // initialised.
    EXPECT_FALSE(ui.IsInit());
    // The capture has to exist before `Start`, or the start-up messages checked below would be
    // missed.
    LogCapture log;
    LuaManager* host = Start();
    ASSERT_TRUE(host);
    EXPECT_EQ(Calls(host), "file,Main");
    EXPECT_EQ(finished, 1);
    auto messages = log.Messages(LogLevel::Info);
    // Gives the index of the first equal message, or `messages.size()` when there is none.
    auto at = [&](const char* m) {
        return std::find(messages.begin(), messages.end(), m) - messages.begin();
    };
    EXPECT_LT(at("LuaManager.StartMain"), at("LuaManager.OnLoadFinished"));
    // Without this check a missing "OnLoadFinished" would pass the line above, because its index
    // would then be the size, which is larger than any real index.
    EXPECT_LT(at("LuaManager.OnLoadFinished"), static_cast<long>(messages.size()));
    EXPECT_TRUE(ui.IsInit() && ui.m_HideWindow && LuaManager::DispatchSocketMsgAction &&
                host->m_LevelLoaded);
    // An empty text matches every message, so this counts all errors logged since the capture
    // began.
    EXPECT_EQ(log.Count("", LogLevel::Error), 0u) << log.Dump();
    EXPECT_EQ(LuaManager::Instance(), host);

    // Scene loads reach OnLevelWasLoaded with the build index.
    root.Write("pkg/Scenes/A.scene.json", R"({"nodes": [{"name": "A"}]})");
    root.Write("pkg/Scenes/B.scene.json", R"({"nodes": [{"name": "B"}]})");
    auto& w = engine::World::Instance();
    // The position in the list is the build index: B is entry 1, which gives "level 1" below.
    w.SetBuildScenes({{"A", root.Str() + "/pkg/Scenes/A.scene.json"},
                      {"B", root.Str() + "/pkg/Scenes/B.scene.json"}});
    // The host must outlive the scene change; otherwise loading B would remove its node and nobody
    // would be left to call `OnLevelWasLoaded`.
    engine::DontDestroyOnLoad(host->GetNode());
    ASSERT_TRUE(w.LoadScene(1));
    EXPECT_EQ(Calls(host), "file,Main,level 1");

    // The scripts' beats run from the looper on the host's node.
    host->LoadLuaScriptText("frames = 0; Looper.Frame:Add(function(dt) frames = frames + 1 end)",
                            "beats");
    w.RunFrames(3, 0.01);
    EXPECT_EQ(Variant(host, "frames").AsInt(), 3);

    // A separate pointer is kept because `ReleaseUI` empties the members. Only through this copy
    // can the test see that the function was really disposed and not merely dropped.
    engine::FunctionPtr show = ui.m_ShowWindow;
    host->ReleaseUI();
    EXPECT_FALSE(ui.m_ShowWindow || ui.m_HideWindow || ui.IsInit());
    EXPECT_TRUE(show->IsDisposed());
}

// Runs the same small entry script from each place and in each form. The file name in a case has
// to fit its flags and platform, because the loader derives the name it asks for from these.
TEST_F(LuaManagerTest, EntryScriptFormsAndPlaces) {
    const std::string source = "entry = ...; function Main() mainRan = true end";
    // One compiled chunk serves all byte-code cases, the 64-bit ones included: the suffix differs
    // between them, not the content.
    const std::string code = lua::LuaByteCode::Compile(source, "@Framework/Main.lua", false);
    // `byteCode` sets the config switch while `compiled` chooses the bytes to store. In this table
    // the two agree; a new case has to set both.
    struct Case {
        const char* name;
        bool byteCode, zip;
        engine::RuntimePlatform platform;
        const char* where;  // "pkg/..." loose file, or "zip:..." archive entry
        bool compiled;
    };
    // The "archive source" case also shows that archive names match whatever their letter case:
    // the entry is stored as LUA/Framework/MAIN.lua and still found. The two "runtime folder"
    // cases have the script only under BrioLua, so they pass only if the second folder is
    // searched.
    const Case cases[] = {
        {"loose source", false, false, engine::RuntimePlatform::Android,
         "pkg/Lua/Framework/Main.lua", false},
        {"loose byte code", true, false, engine::RuntimePlatform::Android,
         "pkg/Lua/Framework/Main.bytes", true},
        {"loose 64-bit iOS", true, false, engine::RuntimePlatform::IPhonePlayer,
         "pkg/Lua/Framework/Main.64.bytes", true},
        {"runtime folder", false, false, engine::RuntimePlatform::LinuxPlayer,
         "pkg/Lua/BrioLua/Framework/Main.lua", false},
        {"archive source", false, true, engine::RuntimePlatform::Android,
         "zip:LUA/Framework/MAIN.lua", false},
        {"archive byte code", true, true, engine::RuntimePlatform::Android,
         "zip:Lua/Framework/Main.bytes", true},
        {"archive runtime folder", true, true, engine::RuntimePlatform::IPhonePlayer,
         "zip:Lua/BrioLua/Framework/Main.64.bytes", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps a script from an earlier one from being found in place
        // of the expected file.
        TempDir dir;
        auto& p = engine::Platform::Instance();
        p.streamingAssetsPath = dir.Str() + "/pkg";
        p.platform = c.platform;
        // The switches are set directly on the shared config, since this test writes no config
        // file.
        auto config = Custom::SystemConfig::Instance();
        config->IsUseLuaBytecode = c.byteCode;
        config->IsLuaUseZip = c.zip;
        auto& archive = LuaScriptArchive::Instance();
        // Removes the entries of the previous case, which could otherwise answer for this one.
        archive.Clear();
        std::string where = c.where;
        const std::string& bytes = c.compiled ? code : source;
        // The "zip:" prefix belongs to this table only; its four characters are cut off before the
        // entry is stored. The archive must be marked as loaded too, since a look-up before that
        // is reported as an error.
        if (where.rfind("zip:", 0) == 0) {
            archive.Add(where.substr(4), bytes);
            archive.MarkLoaded();
        } else {
            dir.Write(where, bytes);
        }
        LogCapture log;
        LuaManager* host = Start();
        // The kind is enough here: `mainRan` stays nil unless `Main` runs, and `Main` sets it to
        // nothing but true.
        EXPECT_EQ(Variant(host, "mainRan").Kind(), engine::VariantKind::Bool) << log.Dump();
        // The host is removed before the folder of this case goes away, and the next case starts
        // without an older host.
        engine::World::Instance().DestroyImmediate(host->GetNode());
    }
}

// With byte code on, each ".lua" in the path becomes the platform's suffix, and a name without one
// gets the suffix appended. With byte code off, a byte-code suffix becomes ".lua", and a bare name
// gets ".lua" appended.
TEST_F(LuaManagerTest, SuffixRules) {
    struct Case {
        bool byteCode;
        engine::RuntimePlatform platform;
        const char* in;
        const char* out;
    };
    const auto Android = engine::RuntimePlatform::Android;
    const auto IOS = engine::RuntimePlatform::IPhonePlayer;
    for (const Case& c : {
             // Two rows are easy to misread. The replacement covers folder names too, so
             // "a.lua/b.lua" gives "a.bytes/b.bytes". A name that already ends in ".bytes" holds
             // no ".lua", so with byte code on it is extended: "x.bytes" becomes
             // "x.bytes.64.bytes" on iOS.
             Case{true, Android, "Framework/Main.lua", "Framework/Main.bytes"},
             Case{true, IOS, "Framework/Main.lua", "Framework/Main.64.bytes"},
             Case{true, Android, "a/b", "a/b.bytes"},
             Case{true, Android, "a.lua/b.lua", "a.bytes/b.bytes"},
             Case{true, IOS, "x.bytes", "x.bytes.64.bytes"},
             Case{false, Android, "a/b", "a/b.lua"},
             Case{false, Android, "x.bytes", "x.lua"},
             Case{false, IOS, "x.64.bytes", "x.lua"},
             Case{false, Android, "x.lua", "x.lua"},
         }) {
        // `ResolveName` is static and takes only the name; platform and switch come from the
        // shared instances, so both are set before each call.
        engine::Platform::Instance().platform = c.platform;
        Custom::SystemConfig::Instance()->IsUseLuaBytecode = c.byteCode;
        EXPECT_EQ(MyLuaResLoader::ResolveName(c.in), c.out) << c.in;
    }
    EXPECT_EQ(MyLuaResLoader::X32LuaByteCodeFileSuffix, ".bytes");
    EXPECT_TRUE(MyLuaResLoader::IsArch64);
}

TEST_F(LuaManagerTest, LoaderLooksInBothFoldersAndReportsMisses) {
    Flags(false, false);
    root.Write("pkg/Lua/Framework/Main.lua", "function Main() end");
    root.Write("pkg/Lua/BrioLua/OnlyHere.lua", "return 'runtime'");
    LuaManager* host = Start();
    // This loader is separate from the host's own, but reads the same config, folders and archive.
    MyLuaResLoader loader;
    // The name has no suffix and the file is only in the second folder, so this covers both the
    // added ".lua" and the fallback. `value_or` turns a miss into a failed comparison instead of
    // an access to an empty optional.
    EXPECT_EQ(loader.ReadFile("OnlyHere").value_or(""), "return 'runtime'");
    LogCapture log;
    // The message names the file after its suffix was added: "Nowhere" is reported as Nowhere.lua.
    EXPECT_FALSE(loader.ReadFile("Nowhere"));
    EXPECT_TRUE(log.Contains("GetLuaFileDataFromPackagedAssetsPath:读取文件Nowhere.lua文件失败",
                             LogLevel::Error));
    // A name that climbs out of the script folders gets a message of its own, different from that
    // of an ordinary miss.
    EXPECT_FALSE(loader.ReadFile("../../etc/passwd"));
    EXPECT_TRUE(log.Contains("refused the script name", LogLevel::Error));
    // Through the archive: a miss before it is loaded is logged for each folder.
    Custom::SystemConfig::Instance()->IsLuaUseZip = true;
    log.Clear();
    EXPECT_FALSE(loader.ReadFile("Framework/Main.lua"));
    EXPECT_EQ(log.Count("Lua代码库未初始化", LogLevel::Error), 2u) << log.Dump();
    LuaScriptArchive::Instance().MarkLoaded();
    log.Clear();
    // Framework/Main.lua still exists as a loose file, yet the read fails: with the archive
    // switched on there is no fallback to loose files. Once the archive counts as loaded, a
    // missing entry is an empty result without any error.
    EXPECT_FALSE(loader.ReadFile("Framework/Main.lua"));
    EXPECT_EQ(log.Count("", LogLevel::Error), 0u);
    // The resource manager may install its own look-up.
    std::vector<std::string> asked;
    // The look-up records each path and answers none, so the loader has to go through all the
    // places it knows.
    LuaScriptArchive::Instance().lookup =
        [&](const std::string& path) -> std::optional<std::string> {
        asked.push_back(path);
        return std::nullopt;
    };
    EXPECT_FALSE(loader.ReadFile("Framework/Main.lua"));
    // The paths arrive with folder and suffix already applied. Lua/ is asked before Lua/BrioLua/,
    // so a script in the first hides one of the same name in the second.
    EXPECT_EQ(asked, (std::vector<std::string>{"Lua/Framework/Main.lua",
                                               "Lua/BrioLua/Framework/Main.lua"}));
    // The look-up captures the local `asked` by reference, so it must be gone from the shared
    // archive before the test returns.
    LuaScriptArchive::Instance().lookup = nullptr;
    (void)host;
}

TEST_F(LuaManagerTest, ByteCodeKeepsFileAndLineInTracebacks) {
    Flags(true, false);
    // The platform decides the suffix: Android asks for Main.bytes, which is the file written
    // next.
    engine::Platform::Instance().platform = engine::RuntimePlatform::Android;
    root.Write("pkg/Lua/Framework/Main.bytes",
               lua::LuaByteCode::Compile("function Main()\n  local t = nil\n  return t.field\nend",
                                         "@Framework/Main.lua", false));
    LogCapture log;
    Start();
    EXPECT_TRUE(log.Contains("LuaException: Framework/Main.lua:3: attempt to index a nil value",
                             LogLevel::Exception))
        << log.Dump();
    // The file loads without trouble here and the error comes from `Main`; that too keeps the
    // finish callback from running.
    EXPECT_EQ(finished, 0);
}

// Byte code loads only with the flag on and from verified content; otherwise a
// binary chunk (a crafted one included) is refused with the file named.
TEST_F(LuaManagerTest, ByteCodeLoadsOnlyWhereTheFlagsAndTheSignatureAllow) {
    engine::Platform::Instance().platform = engine::RuntimePlatform::Android;
    Flags(false, false);
    const std::string code =
        lua::LuaByteCode::Compile("function Main() ran = true end", "@Framework/Main.lua", false);
    // The first bytes mark it as a binary chunk, but what follows is not a valid one. The test
    // expects the refusal message, so the content has to be turned down by its signature before
    // Lua tries to read it.
    const std::string crafted = std::string(LUA_SIGNATURE) + std::string(64, '\xff');
    // `flag` also determines which file the loader asks for: Main.bytes when on, Main.lua when
    // off. The "flag off" cases therefore place binary content under the source name.
    struct Case {
        const char* label;
        bool flag;
        bool verified;
        const char* file;
        std::string bytes;
        bool runs;
    } cases[] = {
        {"flag on", true, true, "pkg/Lua/Framework/Main.bytes", code, true},
        {"flag off", false, true, "pkg/Lua/Framework/Main.lua", code, false},
        {"flag off, crafted", false, true, "pkg/Lua/Framework/Main.lua", crafted, false},
        {"not verified", true, false, "pkg/Lua/Framework/Main.bytes", code, false},
    };
    for (const auto& c : cases) {
        TempDir pkg;
        engine::Platform::Instance().streamingAssetsPath = pkg.Str() + "/pkg";
        pkg.Write(c.file, c.bytes);
        Custom::SystemConfig::Instance()->IsUseLuaBytecode = c.flag;
        // `IsVerifiedContent` is static and holds a reference to the current case. It is replaced
        // in each round and must be cleared after the loop, or later tests would call into a case
        // that is gone.
        MyLuaResLoader::IsVerifiedContent = [&c](const std::string& name) {
            // The check receives the resolved name with its byte-code suffix. A call for Main.lua
            // in the cases with the flag off would fail here.
            EXPECT_EQ(name, "Framework/Main.bytes");
            return c.verified;
        };
        LogCapture log;
        LuaManager* host = Start();
        // A refused entry script still leaves a host with a working state, which the next line
        // uses.
        ASSERT_TRUE(host && host->State()) << c.label;
        // Comparing with true turns an unset `ran` into false, so the text is "true" or "false"
        // and never "nil".
        EXPECT_EQ(Eval(host, "ran == true"), c.runs ? "true" : "false") << c.label;
        // Content that fails verification gets the same message as content refused by the flag,
        // and the message names Main.lua even when Main.bytes was read.
        if (!c.runs)
            EXPECT_TRUE(
                log.Contains("Framework/Main.lua: refused: compiled byte code loads only "
                             "with IsUseLuaBytecode on",
                             LogLevel::Exception))
                << c.label << "\n"
                << log.Dump();
        engine::World::Instance().DestroyImmediate(host->GetNode());
    }
    MyLuaResLoader::IsVerifiedContent = nullptr;
}

// Damaged or truncated byte code never reaches Lua, from a loose file, from the
// code archive or through require: it is refused with the file named.
TEST_F(LuaManagerTest, DamagedByteCodeIsRefusedNamingTheFile) {
    Flags(true, false);
    engine::Platform::Instance().platform = engine::RuntimePlatform::Android;
    const std::string main = lua::LuaByteCode::Compile(
        "require('Game.Rules') function Main() ran = true end", "@Framework/Main.lua", false);
    const std::string rules =
        lua::LuaByteCode::Compile("rules = 'loaded'", "@Game/Rules.lua", false);
    std::string flipped = main;
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x10);
    const std::string truncated = rules.substr(0, rules.size() - 8);
    struct Case {
        const char* label;
        bool zip;
        std::string main, rules;
        const char* message;  // after "<file>: refused: "
        const char* file;     // the file named
    } cases[] = {
        {"loose, damaged", false, flipped, rules,
         "damaged byte code (its SHA-256 digest does not match)", "/Lua/Framework/Main.bytes"},
        {"loose module, truncated", false, main, truncated,
         "damaged byte code (truncated:", "/Lua/Game/Rules.bytes"},
        {"archive, damaged", true, flipped, rules,
         "damaged byte code (its SHA-256 digest does not match)",
         "code archive entry Lua/Framework/Main.bytes"},
        {"archive module, truncated", true, main, truncated,
         "damaged byte code (truncated:", "code archive entry Lua/Game/Rules.bytes"},
        {"archive, no header", true, main.substr(lua::LuaByteCode::kHeaderSize), rules,
         "byte code without its digest header", "code archive entry Lua/Framework/Main.bytes"},
        {"intact", true, main, rules, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir pkg;
        engine::Platform::Instance().streamingAssetsPath = pkg.Str() + "/pkg";
        auto config = Custom::SystemConfig::Instance();
        config->IsUseLuaBytecode = true;
        config->IsLuaUseZip = c.zip;
        auto& archive = LuaScriptArchive::Instance();
        archive.Clear();
        if (c.zip) {
            archive.Add("Lua/Framework/Main.bytes", c.main);
            archive.Add("Lua/Game/Rules.bytes", c.rules);
            archive.MarkLoaded();
        } else {
            pkg.Write("pkg/Lua/Framework/Main.bytes", c.main);
            pkg.Write("pkg/Lua/Game/Rules.bytes", c.rules);
        }
        LogCapture log;
        LuaManager* host = Start();
        ASSERT_TRUE(host && host->State());
        EXPECT_EQ(Eval(host, "ran == true"), c.message ? "false" : "true") << log.Dump();
        if (c.message) {
            EXPECT_TRUE(
                log.Contains(std::string(c.file) + ": refused: " + c.message, LogLevel::Exception))
                << log.Dump();
        } else {
            EXPECT_EQ(Eval(host, "rules"), "loaded");
        }
        engine::World::Instance().DestroyImmediate(host->GetNode());
    }
}

TEST_F(LuaManagerTest, AFailingEntryStopsTheChainButNotTheHost) {
    Flags(false, false);
    root.Write("pkg/Lua/Framework/Main.lua", "function Main() end\nerror('broken entry')");
    LogCapture log;
    LuaManager* host = Start();
    EXPECT_TRUE(log.Contains("Framework/Main.lua:2: broken entry", LogLevel::Exception))
        << log.Dump();
    EXPECT_TRUE(log.Contains("stack traceback:"));
    EXPECT_FALSE(log.Contains("LuaManager.StartMain"));
    EXPECT_EQ(finished, 0);
    // The packet hook is set later in the chain than the entry script, so it must still be empty.
    EXPECT_FALSE(LuaManager::DispatchSocketMsgAction);
    // The host still answers.
    EXPECT_TRUE(host->LoadLuaScriptText("alive = true", "after"));
    EXPECT_TRUE(Variant(host, "alive").AsBool());

    // A missing entry file is reported by the loader and the runtime.
    TempDir other;
    // The new package folder is empty, so the entry script is found in neither of the two script
    // folders.
    engine::Platform::Instance().streamingAssetsPath = other.Str();
    engine::World::Instance().DestroyImmediate(host->GetNode());
    log.Clear();
    Start();
    EXPECT_TRUE(
        log.Contains("GetLuaFileDataFromPackagedAssetsPath:读取文件Framework/Main.lua文件失败",
                     LogLevel::Error));
    EXPECT_TRUE(log.Contains("cannot open Framework/Main.lua"));
    // The counter was never reset, so 0 here covers both starts.
    EXPECT_EQ(finished, 0);
}

TEST_F(LuaManagerTest, MissingHooksStayUnset) {
    Flags(false, false);
    root.Write("pkg/Lua/Framework/Main.lua", "function Main() end");
    LogCapture log;
    LuaManager* host = Start();
    for (const char* name : {"UIMgr.ShowWindowEvent", "UIMgr.HideWindowEvent", "OnLevelWasLoaded",
                             "MsgManager.DispatchMsg"})
        EXPECT_TRUE(log.Contains(std::string("Lua function '") + name + "' not found")) << name;
    EXPECT_FALSE(LuaManager::DispatchSocketMsgAction);
    EXPECT_FALSE(host->m_LevelLoaded);
    EXPECT_EQ(finished, 1);
    // A value handed over by name before the dispatcher exists is dropped quietly;
    // a received packet is dropped too, the first of them with a warning.
    log.Clear();
    LuaManager::DispatchSocketMsg(engine::Variant(1), engine::Variant("payload"));
    EXPECT_TRUE(log.Entries().empty());
    net::NetManager::CloseAll();  // a new stretch of the run: the next drop is said
    auto manager = net::NetManager::Create();
    net::TCP_Buffer packet;
    packet.Head.CommandInfo.main_id = 100;
    packet.Head.CommandInfo.sub_id = 1;
    for (int i = 0; i < 3; ++i) LuaManager::DispatchSocketMsg(manager, packet);
    EXPECT_EQ(log.Entries().size(), 1u) << log.Dump();
    EXPECT_TRUE(
        log.Contains("a packet (main 100, sub 1) arrived while no MsgManager.DispatchMsg "
                     "exists",
                     LogLevel::Warning))
        << log.Dump();
}

// Covers how arguments and results cross between C++ and Lua, and how the two kinds of call fail.
// `Call` gives nothing back and `LazyCall` returns an optional list of results.
TEST_F(LuaManagerTest, CallsIntoLua) {
    Flags(false, false);
    // `Record` notes the type of each argument. `math.type` tells integer from float and gives nil
    // for anything but a number, where `type` takes over. `select("#", ...)` counts nil arguments
    // too, which the length of a table would not do reliably.
    root.Write("pkg/Lua/Framework/Main.lua", R"(
        got = {}
        function Main() end
        function Record(...)
            local parts = {}
            for i = 1, select("#", ...) do
                local v = select(i, ...)
                parts[#parts + 1] = math.type(v) or type(v)
            end
            got[#got + 1] = table.concat(parts, " ")
        end
        Util = { Pair = function(a, b) return a + b, a * b end, Fail = function() error("called and failed") end }
        MsgManager = { DispatchMsg = function(mgr, buf) got[#got + 1] = "msg " .. mgr .. " " .. buf end }
    )");
    LuaManager* host = Start();
    host->Call("Record");
    // The C++ type decides the Lua subtype: 1.0f stays a float although it is whole, and the
    // character 'c' arrives as an integer, not as text.
    host->Call("Record", 1, 2.5, "s", true, std::string("t"), int64_t{7}, 1.0f, 'c', uint8_t{3});
    // An empty `Variant` still takes up an argument position and arrives as nil. The first call
    // had no arguments, hence the empty text before the first "|" in the expected string.
    host->Call("Record", engine::Variant(), host->GetNode());
    EXPECT_EQ(Eval(host, "table.concat(got, '|')"),
              "|integer float string boolean string integer float integer integer|nil userdata");
    // Both results come back in order: 3 + 4 = 7 and 3 * 4 = 12.
    auto pair = host->LazyCall("Util.Pair", {engine::Variant(3), engine::Variant(4)});
    ASSERT_TRUE(pair);
    EXPECT_EQ(*pair, (engine::VariantList{engine::Variant(7), engine::Variant(12)}));

    LogCapture log;
    host->Call("Nope.Nothing", 1);
    EXPECT_TRUE(log.Contains("LuaManager.Call:调用Lua函数Nope.Nothing失败", LogLevel::Error));
    EXPECT_FALSE(host->LazyCall("Nope", {}));
    EXPECT_TRUE(log.Contains("LuaManager.LazyCall:调用Lua函数Nope失败", LogLevel::Error));
    host->Call("Util.Fail");
    EXPECT_TRUE(log.Contains("called and failed", LogLevel::Exception));
    // An error inside the function gives the same empty optional as a missing function; only the
    // log tells the two apart.
    EXPECT_FALSE(host->LazyCall("Util.Fail", {}));

    // A strict-mode globals table whose __index raises: look-ups stay protected.
    host->LoadLuaScriptText(
        "setmetatable(_G, { __index = function(_, k) error('strict: ' .. k) end })", "strict");
    log.Clear();
    // Looking up this name runs the `__index` function, which raises. The error must end as an
    // ordinary "call failed" message and not leave the look-up.
    host->Call("StrictMissing");
    // `Util` is present in the globals table, so its `__index` is never asked and the call works
    // as before.
    host->Call(std::string("Util.Pair"), 1, 2);
    EXPECT_TRUE(log.Contains("LuaManager.Call:调用Lua函数StrictMissing失败", LogLevel::Error))
        << log.Dump();
    EXPECT_FALSE(log.Contains("Util.Pair"));

    LuaManager::DispatchSocketMsg(engine::Variant("net"), engine::Variant("buf"));
    EXPECT_THAT(Eval(host, "table.concat(got, '|')"), HasSubstr("msg net buf"));
    // Covers the whole test: calls that worked, missed or raised have left nothing on the stack.
    EXPECT_EQ(lua_gettop(host->GetLuaState()), 0);
}

TEST_F(LuaManagerTest, AFullStackFailsTheCallAndKeepsTheStackBalanced) {
    Flags(false, false);
    root.Write("pkg/Lua/Framework/Main.lua", "function Main() end function f() called = true end");
    LuaManager* host = Start();
    lua_State* L = host->GetLuaState();
    while (lua_checkstack(L, 1)) lua_pushnil(L);
    // The loop above has used up the stack, so not even one more slot is to be had. This height
    // must be found again after each failed call.
    const int top = lua_gettop(L);
    LogCapture log;
    // The arguments differ in kind, a number, a text and a node, because each of them needs room
    // on the stack when it is pushed.
    host->Call("f", 1, std::string("text"), host->GetNode());
    host->Call("f", 1, 2);
    EXPECT_FALSE(host->LazyCall("f", {engine::Variant(1)}));
    EXPECT_EQ(lua_gettop(L), top);
    // Exactly two, one for each `Call`; `LazyCall` reports under its own name.
    EXPECT_EQ(log.Count("LuaManager.Call:调用Lua函数f失败: the Lua stack is full", LogLevel::Error),
              2u)
        << log.Dump();
    EXPECT_TRUE(log.Contains("LuaManager.LazyCall:调用Lua函数f失败", LogLevel::Error));
    // `Eval` needs slots of its own, so the filler has to go before the last check.
    lua_settop(L, 0);
    // `called` is still nil, so `f` was never run with only part of its arguments.
    EXPECT_EQ(Eval(host, "called"), "nil");
}

// A delivered packet is the scripts' own copy, held without a finalizer: it
// must read, write and fail exactly as any TCP_Buffer does, with a short body
// (kept inside until read), a long one, and once handed to C++ (shared from
// then on, both ways).
TEST_F(LuaManagerTest, ADeliveredPacketBehavesAsAnyBuffer) {
    Flags(false, false);
    // `Probe` returns everything it sees as one text, so a delivered packet can be compared with a
    // native buffer in a single check. It also changes the buffer, so a second comparison needs
    // the starting contents again. File and line are cut from error messages, which leaves the
    // wording to compare. The `tostring` results are part of the text too, so they must not differ
    // from one buffer to the next.
    root.Write("pkg/Lua/Framework/Main.lua", R"(
        function Main() end
        MsgManager = { DispatchMsg = function(mgr, buf) got = buf end }
        function Keep(buf) kept = buf end
        function Got() return got end
        -- Reads, writes and errors on one buffer, as a transcript.
        function Probe(buf)
            local out = {}
            local function put(...)
                for i = 1, select("#", ...) do out[#out + 1] = tostring((select(i, ...))) end
            end
            local function try(f)
                local ok, err = pcall(f)
                put(ok and "ok" or tostring(err):gsub("^[^:]*:%d+: ", ""))
            end
            local h = buf.Head
            local body = buf.cbBuffer
            put(h.TCPInfo.wPacketSize, buf.Head.TCPInfo.cbDataKind, h.CommandInfo.main_id,
                h.CommandInfo.sub_id, body and #body, body and body:sub(1, 6), h.Size)
            put(rawequal(buf.Head, h), rawequal(h.TCPInfo, buf.Head.TCPInfo), buf.Head == h,
                rawequal(buf.cbBuffer, body), tostring(buf), tostring(h), tostring(h.CommandInfo),
                typeof(buf) == typeof(TCP_Buffer), typeof(h.TCPInfo) == typeof(TCP_Info), IsNull(buf))
            -- Nested writes stick, through a part kept from before too.
            buf.Head.TCPInfo.cbDataKind = 9
            h.CommandInfo.sub_id = 5
            put(buf.Head.TCPInfo.cbDataKind, buf.Head.CommandInfo.sub_id)
            -- A whole member is copied in.
            local other = TCP_Head.New()
            other.CommandInfo.main_id = 42
            buf.Head = other
            other.CommandInfo.main_id = 43
            put(h.CommandInfo.main_id, buf.Head.CommandInfo.main_id, buf.Head.TCPInfo.cbDataKind)
            buf.cbBuffer = "new body"
            put(buf.cbBuffer)
            buf.cbBuffer = nil
            put(buf.cbBuffer)
            try(function() return buf.nope end)
            try(function() return buf[1] end)
            try(function() buf.nope = 1 end)
            try(function() buf.cbBuffer = {} end)
            try(function() buf.Head = 5 end)
            try(function() buf.Head.TCPInfo.cbDataKind = "x" end)
            try(function() buf.Head.Pack = 1 end)
            try(function() return buf.Head.CommandInfo.nope end)
            -- Methods run on the buffer.
            buf.Head.CommandInfo.main_id = 0x0102
            put(#h:Pack(), h:Pack():byte(5), h.CommandInfo.main_id)
            return table.concat(out, "|")
        end
    )");
    LuaManager* host = Start();
    auto manager = net::NetManager::Create();
    // `bodySize` must be at least 5, the length of "body:", or the unsigned subtraction would wrap
    // round. A size of 12 gives "body:" and seven x's. The size also has to fit the 16-bit
    // `wPacketSize`.
    const auto packet = [](size_t bodySize) {
        net::TCP_Buffer b;
        b.Head.TCPInfo.cbDataKind = 1;
        b.Head.TCPInfo.wPacketSize = static_cast<uint16_t>(bodySize);
        b.Head.CommandInfo.main_id = 7;
        b.Head.CommandInfo.sub_id = 8;
        b.cbBuffer = "body:" + std::string(bodySize - 5, 'x');
        return b;
    };
    const auto* bufferType = &engine::TypeRegistry::Get<net::TCP_Buffer>();
    for (size_t bodySize : {12u, 300u}) {
        SCOPED_TRACE(bodySize);
        // An ordinary native buffer gives the transcript to match.
        auto native = std::make_shared<net::TCP_Buffer>(packet(bodySize));
        host->Call("Keep", engine::Variant(engine::Boxed{native, bufferType}));
        const std::string expected = Eval(host, "Probe(kept)");
        // Guards the comparison that follows: if `Probe` failed for both buffers in the same way,
        // equal texts would prove nothing. The start is the size, then 1, 7 and 8 from the head.
        EXPECT_THAT(expected, HasSubstr(std::to_string(bodySize) + "|1|7|8|"));

        LuaManager::DispatchSocketMsg(manager, packet(bodySize));
        EXPECT_EQ(Eval(host, "Probe(got)"), expected);

        // Handed to C++ first: the packet and C++ share one buffer from then on.
        LuaManager::DispatchSocketMsg(manager, packet(bodySize));
        Eval(host, "got.Head.TCPInfo.cbDataKind");  // a part read before the hand-over
        auto out = host->LazyCall("Got", {});
        ASSERT_TRUE(out && out->size() == 1);
        // An untyped result stays the script's value; a typed receiver converts it.
        host->Call("Keep", (*out)[0]);
        EXPECT_EQ(Eval(host, "rawequal(kept, got)"), "true");
        // Naming the wanted type is what turns the script's value into a boxed native buffer; the
        // untyped result above stays as it was.
        const engine::Variant typed = engine::reflect::ConvertScript((*out)[0], *bufferType);
        ASSERT_EQ(typed.Kind(), engine::VariantKind::Boxed);
        // The boxed pointer carries no static type, so the cast relies on the conversion to
        // `bufferType` and the kind check just above.
        auto shared = std::static_pointer_cast<net::TCP_Buffer>(typed.AsBoxed().ptr);
        EXPECT_EQ(shared->cbBuffer, packet(bodySize).cbBuffer);
        shared->Head.CommandInfo.sub_id = 99;
        shared->cbBuffer = "from C++";
        // The write to `sub_id` is seen although a part of the head was read before the hand-over,
        // so parts created earlier must follow the shared buffer too. Lua joins the number 99 and
        // the body into "99from C++".
        EXPECT_EQ(Eval(host, "got.Head.CommandInfo.sub_id .. got.cbBuffer"), "99from C++");
        host->LoadLuaScriptText("got.Head.TCPInfo.cbDataKind = 3", "write");
        EXPECT_EQ(shared->Head.TCPInfo.cbDataKind, 3);
        host->Call("Keep", typed);  // back as the same buffer
        // Uses `==` and not `rawequal`: what counts is that both stand for the same buffer.
        EXPECT_EQ(Eval(host, "kept == got"), "true");
        // The steps above changed the head and the body, so both are restored before `Probe` runs
        // again. The restore is made from C++ and reaches the packet only because the buffer is
        // shared.
        shared->Head = packet(bodySize).Head;
        shared->cbBuffer = packet(bodySize).cbBuffer;
        EXPECT_EQ(Eval(host, "Probe(got)"), expected);
    }

    // A kept packet, and a part kept without its packet, outlive collections;
    // a metamethod called on something else raises.
    LuaManager::DispatchSocketMsg(manager, packet(12));
    // Given as an untyped value (an event's object), the packet arrives as itself.
    EXPECT_EQ(Eval(host,
                   "(function() local es, seen = EventServer.New(); "
                   "es:Register('p', function(o) seen = o end); es:Fire('p', got); "
                   "local keyed = {[got] = 1}; return tostring(rawequal(seen, got)) .. "
                   "keyed[seen] end)()"),
              "true1");
    // The first pair takes `__index` from a head but calls it with the whole packet, which is a
    // userdata of another kind; the second pair passes a plain table.
    EXPECT_EQ(Eval(host, "select(2, pcall(getmetatable(got.Head).__index, got, 'TCPInfo'))"),
              "TCP_Head expected, got userdata");
    EXPECT_EQ(Eval(host, "select(2, pcall(getmetatable(got).__newindex, {}, 'cbBuffer', ''))"),
              "TCP_Buffer expected, got table");
    // Two collections are run because Lua frees an object with a finalizer only in a cycle after
    // the finalizer was called. The result is the id 7 followed by the twelve characters of the
    // body.
    EXPECT_EQ(Eval(host,
                   "(function() local h, b = got.Head.CommandInfo, got; got = nil; "
                   "collectgarbage(); collectgarbage(); return h.main_id .. b.cbBuffer end)()"),
              "7body:xxxxxxx");
    EXPECT_EQ(lua_gettop(host->GetLuaState()), 0);
}

// A full heap at any allocation of a packet's delivery or of a call (with
// containers, or of an absent function) loses that call only: nothing native
// stays held (a handle jumped over would keep its object alive past the
// state), the stack stays balanced and the next call works.
TEST_F(LuaManagerTest, AFullHeapInAPacketDeliveryOrACallLeavesNothingHeld) {
    Flags(false, false);
    // `last` keeps the values of the latest call alive, packet included, until the next call
    // replaces it or the state closes. Native lists are indexed from 0 in scripts, hence `list[0]`
    // and `items[0]`.
    root.Write("pkg/Lua/Framework/Main.lua", R"(
        function Main() end
        MsgManager = { DispatchMsg = function(mgr, buf)
            last = { buf.Head.CommandInfo.main_id, #buf.cbBuffer, mgr, buf }
            -- A method of a part hands the packet to C++.
            if buf.Head.TCPInfo.cbDataKind == 1 then last[5] = buf.Head:Pack() end
        end }
        function Take(list, map, items)
            last = { list[0], map.a, items[0].Head }
        end
    )");
    LuaManager* host = Start();
    lua::LuaState& s = *host->State();
    lua_State* L = s.L();
    // The sweeps cause many errors on purpose. They are collected here and cleared before each
    // check that reads them.
    LogCapture quiet;
    auto manager = net::NetManager::Create();
    // Weak pointers, so that this list does not itself keep a buffer alive and spoil the check at
    // the end.
    std::vector<std::weak_ptr<net::TCP_Buffer>> held;
    auto packet = [&](size_t bodySize = 300, uint8_t kind = 0) {
        auto buffer = std::make_shared<net::TCP_Buffer>();
        buffer->Head.CommandInfo.main_id = 7;
        buffer->Head.TCPInfo.cbDataKind = kind;
        buffer->cbBuffer = std::string(bodySize, 'b');
        held.push_back(buffer);
        return buffer;
    };
    // A long body (a string at once) and a short one (kept inside until read),
    // each read in place and handed to C++.
    for (size_t bodySize : {300u, 12u})
        for (uint8_t kind : {0, 1}) {
            EXPECT_GT(
                SweepHeapFull(
                    s, [&] { LuaManager::DispatchSocketMsg(manager, *packet(bodySize, kind)); }),
                0);
            EXPECT_EQ(lua_gettop(L), 0);
        }
    // Wraps a shared buffer in a one-element list, so the call has to convert a container and a
    // native object inside it. It is called within the sweep's lambda, which gives each run a
    // buffer of its own.
    const auto argument = [&] {
        auto buffer = packet();
        return engine::Variant::List({engine::Variant(
            engine::Boxed{buffer, &engine::TypeRegistry::Get<net::TCP_Buffer>()})});
    };
    EXPECT_GT(SweepHeapFull(s,
                            [&] {
                                host->Call("Take", std::vector<int>{1, 2},
                                           std::map<std::string, int>{{"a", 1}}, argument());
                            }),
              0);
    EXPECT_EQ(lua_gettop(L), 0);

    // The look-up of an absent name makes the name's string: on a full heap the
    // call is a miss, not a memory error raised outside any protected call.
    const std::pair<const char*, std::function<void()>> misses[] = {
        {"LuaManager.Call:调用Lua函数NoSuchFunction失败", [&] { host->Call("NoSuchFunction", 1); }},
        {"LuaManager.Call:调用Lua函数No.Such.Path失败",
         [&] { host->Call(std::string("No.Such.Path"), 1); }},
        {"LuaManager.LazyCall:调用Lua函数NotThere.Either失败",
         [&] { host->LazyCall("NotThere.Either", {engine::Variant(1)}); }},
    };
    // The log is cleared for each entry, so a message from another call cannot satisfy the check.
    for (const auto& [message, miss] : misses) {
        quiet.Clear();
        EXPECT_GT(SweepHeapFull(s, miss), 0) << message;
        EXPECT_TRUE(quiet.Contains(message, LogLevel::Error)) << quiet.Dump();
    }
    quiet.Clear();
    LuaManager::DispatchSocketMsg(manager, *packet());
    // 7 from the head plus a body length of 300: the dispatcher still works after all the failed
    // runs.
    EXPECT_EQ(Eval(host, "last[1] + last[2]"), "307");
    host->Call("Take", std::vector<int>{5}, std::map<std::string, int>{{"a", 6}}, argument());
    // 5 from the list plus 6 from the map.
    EXPECT_EQ(Eval(host, "last[1] + last[2]"), "11");
    EXPECT_EQ(quiet.Count("", LogLevel::Error) + quiet.Count("", LogLevel::Exception), 0u)
        << quiet.Dump();

    // Closes the Lua state, so `s` and `L` must not be used from here on. Until now `last` could
    // rightly hold a buffer, so the checks for leftovers have to come after this line.
    engine::World::Instance().DestroyImmediate(host);
    for (const auto& b : held) EXPECT_TRUE(b.expired());
    // Each delivery passed the manager to Lua, so a handle left behind would show as a higher
    // count. Only the local pointer may remain.
    EXPECT_EQ(manager.use_count(), 1);
}

TEST_F(LuaManagerTest, DestroyingTheHostClosesTheState) {
    Flags(false, false);
    root.Write(
        "pkg/Lua/Framework/Main.lua",
        "function Main() end function OnLevelWasLoaded() end MsgManager = { DispatchMsg = print }");
    LuaManager* host = Start();
    // The function and the node are fetched first because the host cannot be asked for them once
    // it is destroyed.
    engine::FunctionPtr levelLoaded = host->m_LevelLoaded;
    ASSERT_TRUE(levelLoaded);
    engine::Node* node = host->GetNode();
    ASSERT_EQ(node->Components().size(), 3u);  // the host, the thread bridge and its looper
    // Destroys the component only, not its node. The looper goes with it, which takes the count
    // from three to one.
    engine::World::Instance().DestroyImmediate(host);
    EXPECT_EQ(node->Components().size(), 1u);  // the bridge stays
    EXPECT_TRUE(levelLoaded->IsDisposed());
    // The static hook is not emptied when the host goes; it keeps a disposed function. The
    // delivery below therefore gets past an "is it set" test and relies on a disposed function
    // doing nothing.
    EXPECT_TRUE(LuaManager::DispatchSocketMsgAction->IsDisposed());
    LuaManager::DispatchSocketMsg(engine::Variant(1), engine::Variant(2));  // harmless
}

}  // namespace
}  // namespace brio::test
