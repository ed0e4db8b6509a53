// brio pack KIND ...: builds package content from a source tree. Kinds:
//   lua SRC OUT [--strip]   compiles a script folder to byte code
// (bundles, the code archive, the file list and the version record join as
// their builders land).
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/Commands.h"
#include "script/LuaByteCode.h"

namespace {

const char* kPackHelp =
    "usage: brio pack KIND ...\n\n"
    "  brio pack lua SRC OUT [--strip]\n"
    "      Compiles every .lua below SRC to byte code in OUT, keeping the relative paths,\n"
    "      as NAME.bytes and NAME.64.bytes (the two variants the script loader asks for).\n"
    "      Debug information (file and line in tracebacks) is kept unless --strip.\n";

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

int PackCommand(int argc, char** argv) {
    if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
        std::fputs(kPackHelp, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    std::string kind = argv[1];
    if (kind == "lua") return PackLua(argc - 2, argv + 2);
    return brio::app::UsageError("unknown pack kind '" + kind + "'");
}

brio::app::CommandRegistrar reg{"pack", "build package content (pack lua: byte code)", PackCommand};

}  // namespace
