// brio api --markdown FILE | --luals DIR: the Lua API reference from the type registry.
#include <cstdio>
#include <string>

#include "app/Commands.h"
#include "engine/FileWrite.h"
#include "script/LuaApiWriter.h"
#include "script/ScriptTypes.h"

namespace {

const char* kApiHelp =
    "usage: brio api [--markdown FILE] [--luals DIR] [--missing]\n\n"
    "Writes the Lua API of every class the scripts reach, from the type registry and\n"
    "the descriptions built in from script/surface/descriptions.txt; fails naming every\n"
    "class or member without a description and every description of a missing one:\n"
    "  --markdown FILE   the reference page (docs/lua-api.md in the repository)\n"
    "  --luals DIR       LuaLS annotation stubs (DIR/brio.lua) for editors\n"
    "  --missing         print the descriptions still to write, as lines of the file\n";

int ApiCommand(int argc, char** argv) {
    std::string markdown, luals;
    bool missing = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kApiHelp, stdout);
            return 0;
        }
        if (a == "--missing") {
            missing = true;
            continue;
        }
        if (a == "--markdown" || a == "--luals") {
            if (i + 1 >= argc) return brio::app::UsageError(a + " needs a path");
            (a == "--markdown" ? markdown : luals) = argv[++i];
            continue;
        }
        return brio::app::UsageError("unknown option '" + a + "'");
    }
    if (markdown.empty() && luals.empty() && !missing)
        return brio::app::UsageError("api needs --markdown FILE, --luals DIR or --missing");
    brio::lua::LuaApiWriter writer;
    if (missing) std::fputs(writer.MissingEntries().c_str(), stdout);
    if (!markdown.empty()) {
        try {
            engine::ReplaceFileAtomically(markdown, writer.Markdown());
        } catch (const engine::FileWriteError& e) {
            std::fprintf(stderr, "brio api: cannot write %s: %s\n", markdown.c_str(),
                         e.Reason().c_str());
            return 1;
        }
    }
    if (!luals.empty()) {
        std::string error;
        if (!writer.WriteLuaLS(luals, error)) {
            std::fprintf(stderr, "brio api: %s\n", error.c_str());
            return 1;
        }
    }
    // The files are written either way; what they lack fails the run.
    const auto& problems = writer.Problems();
    if (!problems.empty()) {
        for (const auto& p : problems) std::fprintf(stderr, "brio api: %s\n", p.c_str());
        std::fprintf(stderr,
                     "brio api: %zu gaps between the registry and "
                     "script/surface/descriptions.txt\n",
                     problems.size());
        return 1;
    }
    return 0;
}

brio::app::CommandRegistrar reg{"api", "write the Lua API reference (Markdown, LuaLS stubs)",
                                ApiCommand};

}  // namespace
