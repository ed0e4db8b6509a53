// brio pack KIND ...: builds package content from a source tree. Kinds:
//   lua SRC OUT [--strip]   compiles a script folder to byte code
//   version SRC OUT ...     builds a content folder for the update flow
//   keygen KEYFILE          makes a key pair for signing version records
// (bundles, the code archive and the file list join as their builders land).
#include <cstdio>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "app/Commands.h"
#include "script/LuaByteCode.h"
#include "update/ContentPacker.h"
#include "update/VersionSignature.h"

namespace {

const char* kPackHelp =
    "usage: brio pack KIND ...\n\n"
    "  brio pack lua SRC OUT [--strip]\n"
    "      Compiles every .lua below SRC to byte code in OUT, keeping the relative paths,\n"
    "      as NAME.bytes and NAME.64.bytes (the two variants the script loader asks for).\n"
    "      Debug information (file and line in tracebacks) is kept unless --strip.\n\n"
    "  brio pack version SRC OUT [--base-url URL] [--sign KEYFILE] [--level N]\n"
    "      Builds the content folder OUT that a web server (brio serve) hands to the update\n"
    "      flow: every folder SRC/packages/NAME becomes the package NAME.zip, with its digest\n"
    "      and sizes in the version record OUT/VersionInfo.xml, beside the URL configuration\n"
    "      and the configuration-URL map (SRC/content.json sets the record's fields; see\n"
    "      docs/package-format.md). URLs are relative unless --base-url. --sign signs the\n"
    "      record with the key file's Ed25519 key (clients check it when update.PublicKey\n"
    "      is set). --level: Deflate level 0-9 (default 6).\n\n"
    "  brio pack keygen KEYFILE\n"
    "      Writes a new signing key to KEYFILE (readable by its owner only) and prints the\n"
    "      public key to put into the setting update.PublicKey.\n";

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
    auto result = brio::lua::LuaByteCode::PackFolder(src, out, strip);
    for (const auto& e : result.errors) std::fprintf(stderr, "brio pack lua: %s\n", e.c_str());
    std::printf("brio pack lua: compiled %d script%s into %s%s\n", result.compiled,
                result.compiled == 1 ? "" : "s", out.c_str(), strip ? " (stripped)" : "");
    return result.errors.empty() ? 0 : 1;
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
    try {
        auto result = Custom::ContentPacker::Pack(options);
        int changed = 0;
        for (const auto& p : result.packages) {
            std::printf("  %-28s %10d bytes  %s%s\n", p.info->resName->c_str(), p.info->resSize,
                        p.info->resMD5->c_str(), p.changed ? "  (changed)" : "");
            changed += p.changed ? 1 : 0;
        }
        for (const auto& r : result.removed) std::printf("  %-28s removed\n", r.c_str());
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
    // Created readable by its owner only, and never over an existing file.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    std::string line = pair.seedHex + "\n";
    bool ok = fd >= 0 && write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (fd >= 0) close(fd);
    if (!ok) {
        std::fprintf(stderr, "brio pack keygen: cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("brio pack keygen: key written to %s\npublic key (setting update.PublicKey): %s\n",
                path.c_str(), pair.publicKeyHex.c_str());
    return 0;
}

int PackCommand(int argc, char** argv) {
    if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
        std::fputs(kPackHelp, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    std::string kind = argv[1];
    if (kind == "lua") return PackLua(argc - 2, argv + 2);
    if (kind == "version") return PackVersion(argc - 2, argv + 2);
    if (kind == "keygen") return PackKeygen(argc - 2, argv + 2);
    return brio::app::UsageError("unknown pack kind '" + kind + "'");
}

brio::app::CommandRegistrar reg{"pack",
                                "build package content (pack lua: byte code, pack version: "
                                "update content)",
                                PackCommand};

}  // namespace
