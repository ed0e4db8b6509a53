#pragma once
// Runs a Lua file in this process as `brio script` does, with what it prints
// and the errors it reports captured.
#include <string>
#include <utility>
#include <vector>

#include "script/ScriptRunner.h"
#include "support/TempDir.h"

namespace brio::test {

struct ScriptResult {
    int status = 0;
    std::string out;  // print() output, a line each
    std::string err;  // error reports, a line each
};

inline ScriptResult RunScriptFile(const std::string& path, std::vector<std::string> args,
                                  const std::string& packageDir) {
    ScriptResult r;
    lua::ScriptRunOptions o;
    o.scriptPath = path;
    o.args = std::move(args);
    o.packageDir = packageDir;
    o.out = [&](std::string_view s) { r.out += std::string(s) + "\n"; };
    o.err = [&](std::string_view s) { r.err += std::string(s) + "\n"; };
    r.status = lua::RunScript(o);
    return r;
}

// A Lua fixture checked in under tests/script/fixtures.
inline std::string ScriptFixture(const std::string& name) {
    return SourceDir() + "/tests/script/fixtures/" + name;
}

}  // namespace brio::test
