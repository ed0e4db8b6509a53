// brio api --markdown FILE | --luals DIR: the Lua API reference from the type registry.
#include <cstdio>
#include <string>

#include "app/Commands.h"
#include "engine/FileWrite.h"
#include "script/LuaApiWriter.h"
#include "script/ScriptTypes.h"

namespace {

const char* kApiHelp =
    "usage: brio api [--markdown FILE] [--luals DIR]\n\n"
    "Writes the Lua API of every class the scripts reach, from the type registry:\n"
    "  --markdown FILE   the reference page (docs/lua-api.md in the repository)\n"
    "  --luals DIR       LuaLS annotation stubs (DIR/brio.lua) for editors\n";

int ApiCommand(int argc, char** argv) {
    std::string markdown, luals;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kApiHelp, stdout);
            return 0;
        }
        if (a == "--markdown" || a == "--luals") {
            if (i + 1 >= argc) return brio::app::UsageError(a + " needs a path");
            (a == "--markdown" ? markdown : luals) = argv[++i];
            continue;
        }
        return brio::app::UsageError("unknown option '" + a + "'");
    }
    if (markdown.empty() && luals.empty())
        return brio::app::UsageError("api needs --markdown FILE or --luals DIR");
    brio::RegisterScriptTypes();
    if (!markdown.empty()) {
        try {
            engine::ReplaceFileAtomically(markdown, brio::lua::LuaApiWriter::Markdown());
        } catch (const engine::FileWriteError& e) {
            std::fprintf(stderr, "brio api: cannot write %s: %s\n", markdown.c_str(),
                         e.Reason().c_str());
            return 1;
        }
    }
    if (!luals.empty()) {
        std::string error;
        if (!brio::lua::LuaApiWriter::WriteLuaLS(luals, error)) {
            std::fprintf(stderr, "brio api: %s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}

brio::app::CommandRegistrar reg{"api", "write the Lua API reference (Markdown, LuaLS stubs)",
                                ApiCommand};

}  // namespace
