// brio pack KIND ...: builds package content from a source tree. Kinds:
//   lua SRC OUT [--strip]                 compiles a script folder to byte code
//   bundles SRC OUT --platform NAME       asset bundles and their manifest
//   code SRC OUT [--encrypt]              the code archive "code.bytes"
//   filelist PACKAGE [--platform NAME]    "Config/FileListInfo.xml"
//   version SRC OUT ...                   a content folder for the update flow
//   keygen KEYFILE                        a key pair for signing version records
// Output is reproducible.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "app/Commands.h"
#include "app/ErrorCounter.h"
#include "data/SystemConfig.h"
#include "engine/Debug.h"
#include "engine/FileRead.h"
#include "engine/FileWrite.h"
#include "engine/Platform.h"
#include "engine/Settings.h"
#include "engine/Text.h"
#include "resources/BundleBuilder.h"
#include "resources/ResourcesManager.h"
#include "script/LuaByteCode.h"
#include "storage/DESCrypto.h"
#include "storage/FileUtil.h"
#include "update/ContentPacker.h"
#include "update/VersionSignature.h"

namespace {

// One kind of `brio pack`: its usage line and what it does (one paragraph).
struct PackKind {
    const char* name;
    const char* usage;
    const char* about;
    int (*run)(int argc, char** argv);
};

// Wraps `text` (words separated by blanks) into lines of at most 90 columns,
// each starting with `indent`.
std::string Wrapped(std::string_view text, const std::string& indent) {
    std::string out, line;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view word = text.substr(at, end - at);
        at = end + 1;
        if (word.empty()) continue;
        if (!line.empty() && indent.size() + line.size() + 1 + word.size() > 90) {
            out += indent + line + "\n";
            line.clear();
        }
        if (!line.empty()) line += ' ';
        line += word;
    }
    if (!line.empty()) out += indent + line + "\n";
    return out;
}

// An OUT folder that is something else (a file, a FIFO, a device, a link to
// one): one line naming it, before anything is written. True when refused.
bool OutputFolderRefused(const char* kind, const std::string& out) {
    struct stat st {};
    if (::stat(out.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    std::fprintf(stderr, "brio pack %s: %s is not a folder (it is %s)\n", kind, out.c_str(),
                 S_ISREG(st.st_mode) ? "a file" : engine::FileKindName(st.st_mode));
    return true;
}

int PackLua(int argc, char** argv) {
    std::string src, out;
    bool strip = false;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--strip") {
            strip = true;
        } else if (!a.empty() && a[0] == '-') {
            return brio::app::UsageError("unknown option '" + a + "'");
        } else if (src.empty()) {
            src = a;
        } else if (out.empty()) {
            out = a;
        } else {
            return brio::app::UsageError("pack lua takes SRC and OUT only ('" + a + "')");
        }
    }
    if (src.empty() || out.empty()) return brio::app::UsageError("pack lua needs SRC and OUT");
    std::error_code ec;
    if (!std::filesystem::is_directory(src, ec))
        return brio::app::UsageError("no script folder '" + src + "'");
    if (OutputFolderRefused("lua", out)) return 1;
    auto result = brio::lua::LuaByteCode::PackFolder(src, out, strip);
    for (const auto& e : result.errors) std::fprintf(stderr, "brio pack lua: %s\n", e.c_str());
    std::printf("brio pack lua: compiled %d script%s into %s%s\n", result.compiled,
                result.compiled == 1 ? "" : "s", out.c_str(), strip ? " (stripped)" : "");
    return result.errors.empty() ? 0 : 1;
}

// The bundle folder for a folder name or a platform kind name.
std::optional<std::string> PlatformFolder(const std::string& name) {
    for (const char* folder : {"Android", "IOS", "Windows", "OSX", "WebPlayer", "Linux"}) {
        if (engine::EqualsIgnoreCase(folder, name)) return std::string(folder);
    }
    if (auto kind = engine::ParseRuntimePlatform(name))
        return Custom::ResourcesManager::GetPlatformFolderForAssetBundles(*kind);
    return std::nullopt;
}

engine::RuntimePlatform PlatformKindOf(const std::string& folder) {
    using P = engine::RuntimePlatform;
    if (folder == "Android") return P::Android;
    if (folder == "IOS") return P::IPhonePlayer;
    if (folder == "Windows") return P::WindowsPlayer;
    if (folder == "OSX") return P::OSXPlayer;
    if (folder == "WebPlayer") return P::WindowsWebPlayer;
    return P::LinuxPlayer;
}

// Positional arguments and the options shared by the kinds below.
struct PackArgs {
    std::vector<std::string> positional;
    std::string platform;
    bool encrypt = false;
    std::string settingsFile;
    std::vector<std::string> assignments;
};

int ParsePackArgs(int argc, char** argv, PackArgs& out, bool takesPlatform, bool takesEncrypt,
                  bool takesSettings) {
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&](const char* what) -> std::optional<std::string> {
            if (i + 1 >= argc) {
                brio::app::UsageError(a + " needs " + what);
                return std::nullopt;
            }
            return std::string(argv[++i]);
        };
        if (a == "--platform" && takesPlatform) {
            auto v = next("a platform name");
            if (!v) return 2;
            out.platform = *v;
        } else if (a == "--encrypt" && takesEncrypt) {
            out.encrypt = true;
        } else if (a == "--settings" && takesSettings) {
            auto v = next("a file");
            if (!v) return 2;
            out.settingsFile = *v;
        } else if (a == "--set" && takesSettings) {
            auto v = next("NAME=VALUE");
            if (!v) return 2;
            out.assignments.push_back(*v);
        } else if (!a.empty() && a[0] == '-') {
            return brio::app::UsageError("unknown option '" + a + "'");
        } else {
            out.positional.push_back(a);
        }
    }
    return 0;
}

// Loads the settings file and --set assignments; false (printed) on a bad file.
bool ApplySettings(const PackArgs& args, const std::string& defaultFile) {
    auto& s = engine::Settings::Instance();
    std::string file = args.settingsFile;
    std::error_code ec;
    if (file.empty() && !defaultFile.empty() && std::filesystem::exists(defaultFile, ec))
        file = defaultFile;
    if (!file.empty()) {
        try {
            s.LoadJsonFile(file);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "brio pack: %s\n", e.what());
            return false;
        }
    }
    for (auto& a : args.assignments)
        if (!s.SetFromAssignment(a)) {
            brio::app::UsageError("--set needs NAME=VALUE");
            return false;
        }
    return true;
}

int PackBundles(int argc, char** argv) {
    PackArgs args;
    if (int r = ParsePackArgs(argc, argv, args, true, false, false)) return r;
    if (args.positional.size() != 2) return brio::app::UsageError("pack bundles needs SRC and OUT");
    if (args.platform.empty()) return brio::app::UsageError("pack bundles needs --platform NAME");
    auto folder = PlatformFolder(args.platform);
    if (!folder)
        return brio::app::UsageError("no bundle folder for the platform '" + args.platform + "'");
    const std::string& src = args.positional[0];
    std::error_code ec;
    if (!std::filesystem::is_directory(src, ec))
        return brio::app::UsageError("no source folder '" + src + "'");
    if (OutputFolderRefused("bundles", args.positional[1])) return 1;
    auto result = Custom::BundleBuilder::Build(src, args.positional[1], *folder);
    for (auto& e : result.errors) std::fprintf(stderr, "brio pack bundles: %s\n", e.c_str());
    for (auto& n : result.notes) std::printf("brio pack bundles: note: %s\n", n.c_str());
    if (!result.ok()) {
        std::fprintf(stderr, "brio pack bundles: nothing written\n");
        return 1;
    }
    std::printf("brio pack bundles: %zu bundle%s and the manifest into %s/%s\n",
                result.written.size() - 1, result.written.size() == 2 ? "" : "s",
                args.positional[1].c_str(), folder->c_str());
    return 0;
}

int PackCode(int argc, char** argv) {
    PackArgs args;
    if (int r = ParsePackArgs(argc, argv, args, false, true, true)) return r;
    if (args.positional.size() != 2) return brio::app::UsageError("pack code needs SRC and OUT");
    if (!ApplySettings(args, "")) return 2;
    const std::string& src = args.positional[0];
    const std::string& out = args.positional[1];
    std::error_code ec;
    if (!std::filesystem::is_directory(src, ec))
        return brio::app::UsageError("no script folder '" + src + "'");
    try {
        std::string bytes = Custom::ResourcesManager::PackLuaZip(src);
        if (args.encrypt) bytes = Custom::DESCrypto::Encrypt(bytes, Custom::FileUtil::EncryptKey());
        auto parent = std::filesystem::path(out).parent_path();
        if (!parent.empty()) std::filesystem::create_directories(parent);
        Custom::FileUtil::ReplaceFileAtomically(out, bytes);
        std::printf("brio pack code: %s (%zu bytes%s)\n", out.c_str(), bytes.size(),
                    args.encrypt ? ", sealed" : "");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brio pack code: %s\n", e.what());
        return 1;
    }
    return 0;
}

int PackFileList(int argc, char** argv) {
    PackArgs args;
    if (int r = ParsePackArgs(argc, argv, args, true, false, true)) return r;
    if (args.positional.size() != 1) return brio::app::UsageError("pack filelist needs PACKAGE");
    std::error_code ec;
    std::filesystem::path pkg =
        std::filesystem::absolute(args.positional[0], ec).lexically_normal();
    if (ec || !std::filesystem::is_directory(pkg))
        return brio::app::UsageError("no game package at '" + args.positional[0] + "'");
    std::string root = pkg.generic_string();
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (!ApplySettings(args, root + "/brio.json")) return 2;
    auto& p = engine::Platform::Instance();
    if (!args.platform.empty()) {
        auto folder = PlatformFolder(args.platform);
        if (!folder)
            return brio::app::UsageError("no bundle folder for the platform '" + args.platform +
                                         "'");
        p.platform = PlatformKindOf(*folder);
    }
    p.streamingAssetsPath = root;
    p.dataPath = root;
    p.persistentDataPath = (std::filesystem::temp_directory_path() / "brio-pack").string();
    Custom::FileUtil::ResetCachedDirs();
    Custom::ResourcesManager::ResetCachedPaths();
    auto config = Custom::SystemConfig::Instance();
    const std::string from =
        config->IsUseAssetBundle
            ? Custom::ResourcesManager::AssetBundlesResDirInPackagedAssetsPath()
            : Custom::ResourcesManager::DirForAssetBundlesBuildFrom();
    // A package without bundles (or their sources) gets an empty list, which the boot reads
    // without a word.
    const bool none = !std::filesystem::is_directory(from, ec);
    // The write reports its failure in the log only.
    auto errors = std::make_shared<brio::app::ErrorCounter>(engine::LogLevel::Error);
    engine::Debug::AddSink(errors);
    size_t n = 0;
    try {
        if (none)
            Custom::FileUtil::WriteTextInPackagedAssets(
                Custom::ResourcesManager::FileListConfigFileName,
                Custom::ResourcesManager::GetFileListXMLString({}, from));
        else
            n = Custom::ResourcesManager::SaveFileList();
    } catch (const std::exception& e) {
        engine::Debug::RemoveSink(errors);
        std::fprintf(stderr, "brio pack filelist: %s\n", e.what());
        return 1;
    }
    engine::Debug::RemoveSink(errors);
    if (errors->count > 0) {
        std::fprintf(stderr, "brio pack filelist: the file list was not written\n");
        return 1;
    }
    std::printf("brio pack filelist: %zu file%s from %s%s into %s/%s%s\n", n, n == 1 ? "" : "s",
                from.c_str(), none ? " (no such folder)" : "", root.c_str(),
                Custom::ResourcesManager::FileListConfigFileName.c_str(),
                config->IsEncryptConfigFile ? Custom::FileUtil::EncryptXMLFileSuffix.c_str() : "");
    return 0;
}

int PackVersion(int argc, char** argv) {
    Custom::ContentPacker::Options options;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                brio::app::UsageError(a + " needs " + what);
                return nullptr;
            }
            return argv[++i];
        };
        if (a == "--base-url") {
            const char* v = value("a URL");
            if (!v) return 2;
            options.baseURL = v;
        } else if (a == "--sign") {
            const char* v = value("a key file");
            if (!v) return 2;
            options.signKeyFile = v;
        } else if (a == "--level") {
            const char* v = value("a level 0-9");
            if (!v) return 2;
            std::string level = v;
            if (level.size() != 1 || level[0] < '0' || level[0] > '9')
                return brio::app::UsageError("--level needs a level 0-9");
            options.zipLevel = level[0] - '0';
        } else if (!a.empty() && a[0] == '-') {
            return brio::app::UsageError("unknown option '" + a + "'");
        } else if (options.source.empty()) {
            options.source = a;
        } else if (options.output.empty()) {
            options.output = a;
        } else {
            return brio::app::UsageError("pack version takes SRC and OUT only ('" + a + "')");
        }
    }
    if (options.source.empty() || options.output.empty())
        return brio::app::UsageError("pack version needs SRC and OUT");
    if (OutputFolderRefused("version", options.output)) return 1;
    try {
        auto result = Custom::ContentPacker::Pack(options);
        int changed = 0;
        for (const auto& p : result.packages) {
            std::printf("  %-28s %10d bytes  %s%s\n", p.info->resName->c_str(), p.info->resSize,
                        p.info->resMD5->c_str(), p.changed ? "  (changed)" : "");
            changed += p.changed ? 1 : 0;
        }
        for (const auto& r : result.removed) std::printf("  %-28s removed\n", r.c_str());
        for (const auto& script : result.looseScripts)
            std::fprintf(stderr,
                         "brio pack version: warning: packages/%s is a loose Lua file, which the "
                         "game never runs from an update (the loader reads loose scripts from "
                         "the app package only); put script updates into code.bytes\n",
                         script.c_str());
        std::printf("brio pack version: %zu package%s (%d changed), program version %s, %s%s\n",
                    result.packages.size(), result.packages.size() == 1 ? "" : "s", changed,
                    Custom::VersionInfo2::FormatVersion(result.record->ProgramVersion).c_str(),
                    options.output.c_str(), result.signedRecord ? " (signed)" : "");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brio pack version: %s\n", e.what());
        return 1;
    }
    return 0;
}

int PackKeygen(int argc, char** argv) {
    if (argc != 1 || argv[0][0] == '-') return brio::app::UsageError("pack keygen needs KEYFILE");
    std::string path = argv[0];
    std::error_code ec;
    if (std::filesystem::exists(path, ec))
        return brio::app::UsageError("'" + path + "' exists; keygen never replaces a key");
    auto pair = Custom::VersionSignature::Generate();
    // Created readable by its owner only, and never over an existing file or link.
    std::string why;
    int fd = -1;
    try {
        fd = engine::OpenWriteStream(path, engine::StreamMode::CreateNew, 0600);
    } catch (const engine::FileWriteError& e) {
        why = e.Reason();
    }
    std::string line = pair.seedHex + "\n";
    bool ok = fd >= 0 && write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
              fsync(fd) == 0;
    if (fd >= 0 && close(fd) != 0) ok = false;
    if (!ok) {
        if (why.empty()) why = std::strerror(errno);
        std::fprintf(stderr, "brio pack keygen: cannot write %s: %s\n", path.c_str(), why.c_str());
        if (fd >= 0) unlink(path.c_str());
        return 1;
    }
    std::printf("brio pack keygen: key written to %s\npublic key (setting update.PublicKey): %s\n",
                path.c_str(), pair.publicKeyHex.c_str());
    return 0;
}

const PackKind kKinds[] = {
    {"lua", "brio pack lua SRC OUT [--strip]",
     "Compiles every .lua below SRC to byte code in OUT, keeping the relative paths, as "
     "NAME.bytes and NAME.64.bytes (the two variants the script loader asks for), each with a "
     "header holding the chunk's length and SHA-256 digest. Debug information (file and line "
     "in tracebacks) is kept unless --strip.",
     PackLua},
    {"bundles", "brio pack bundles SRC OUT --platform NAME",
     "Builds the asset bundles that SRC/BundleMap.json describes, and the dependency manifest, "
     "into OUT/<folder>/ (OUT is a package's AssetBundles/). NAME is a bundle folder (Android, "
     "IOS, Windows, OSX, WebPlayer, Linux) or a platform kind (LinuxPlayer, Android, ...).",
     PackBundles},
    {"code", "brio pack code SRC OUT [--encrypt] [--settings FILE] [--set NAME=VALUE]",
     "Packs every file below SRC (a package's Lua/ folder) into the code archive OUT (entries "
     "Lua/<path>). --encrypt seals it with the DES envelope and the file key (setting "
     "FileUtil.EncryptKey, from --settings FILE or --set), as the package's IsEncryptLuaCode "
     "expects.",
     PackCode},
    {"filelist",
     "brio pack filelist PACKAGE [--platform NAME] [--settings FILE] [--set NAME=VALUE]",
     "Writes PACKAGE/Config/FileListInfo.xml for the package's system flags: with "
     "IsUseAssetBundle from AssetBundles/<folder>/ (--platform NAME, default the desktop's), "
     "else from Resources/ForAssetBundles/; an empty list when that folder is missing (sealed, "
     "as Config/FileListInfo.xml.bytes, with IsEncryptConfigFile). Settings come from "
     "PACKAGE/brio.json, --settings FILE and --set.",
     PackFileList},
    {"version", "brio pack version SRC OUT [--base-url URL] [--sign KEYFILE] [--level N]",
     "Builds the content folder OUT that a web server (brio serve) hands to the update flow: "
     "every folder SRC/packages/NAME becomes the package NAME.zip, with its digest and sizes "
     "in the version record OUT/VersionInfo.xml, beside the URL configuration and the "
     "configuration-URL map (SRC/content.json sets the record's fields; see "
     "docs/package-format.md). URLs are relative unless --base-url. --sign signs the record "
     "with the key file's Ed25519 key (clients check it when update.PublicKey is set). "
     "--level: Deflate level 0-9 (default 6).",
     PackVersion},
    {"keygen", "brio pack keygen KEYFILE",
     "Writes a new signing key to KEYFILE (readable by its owner only; an existing file is "
     "never replaced) and prints the public key to put into the setting update.PublicKey.",
     PackKeygen},
};

std::string PackHelp() {
    std::string out = "usage: brio pack KIND ...\n\n";
    for (const PackKind& k : kKinds)
        out += std::string("  ") + k.usage + "\n" + Wrapped(k.about, "      ") + "\n";
    out += "'brio pack KIND --help' describes one kind. Output is reproducible.\n";
    return out;
}

int PackCommand(int argc, char** argv) {
    if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
        std::fputs(PackHelp().c_str(), argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    const std::string kind = argv[1];
    for (const PackKind& k : kKinds) {
        if (kind != k.name) continue;
        brio::app::SetUsageCommand(std::string("pack ") + k.name);
        if (brio::app::WantsHelp(argc - 2, argv + 2)) {
            std::printf("usage: %s\n\n%s", k.usage, Wrapped(k.about, "").c_str());
            return 0;
        }
        return k.run(argc - 2, argv + 2);
    }
    return brio::app::UsageError("unknown pack kind '" + kind + "'");
}

brio::app::CommandRegistrar reg{
    "pack", "build package content (lua, bundles, code, filelist, version, keygen)", PackCommand};

}  // namespace
