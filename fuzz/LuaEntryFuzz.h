// The set-up the script-file fuzzers share: a temporary package whose entry
// script each input replaces, run through the host's loader in a sandboxed
// state with a heap cap and an instruction budget.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "data/SystemConfig.h"
#include "engine/Debug.h"
#include "engine/Platform.h"
#include "script/LuaState.h"
#include "script/MyLuaResLoader.h"

namespace fuzz {

// Makes the package in a new temporary folder; returns the entry's path
// (Lua/Framework/Main.<extension>).
inline std::string MakeEntryPackage(const char* name, const char* extension, bool byteCode) {
    namespace fs = std::filesystem;
    engine::Debug::SetConsoleEnabled(false);
    std::string tmpl = (fs::temp_directory_path() / (std::string(name) + ".XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    auto& p = engine::Platform::Instance();
    if (byteCode) p.platform = engine::RuntimePlatform::Android;
    p.streamingAssetsPath = tmpl + "/pkg";
    p.dataPath = p.streamingAssetsPath;
    p.persistentDataPath = tmpl + "/data";
    fs::create_directories(tmpl + "/pkg/Lua/Framework");
    fs::create_directories(tmpl + "/data");
    Custom::SystemConfig::Instance()->IsUseLuaBytecode = byteCode;
    return tmpl + "/pkg/Lua/Framework/Main." + extension;
}

// Writes the input as the entry, runs it through the host's path, then again
// through `again` (a chunk reaching it the way scripts do: require, dofile).
inline void RunEntry(const std::string& entry, std::string_view input, bool json,
                     const char* again) {
    {
        std::ofstream out(entry, std::ios::binary | std::ios::trunc);
        out.write(input.data(), static_cast<std::streamsize>(input.size()));
    }
    brio::lua::LuaStateOptions options;
    options.memoryLimit = 32 * 1024 * 1024;
    options.print = [](std::string_view) {};
    brio::lua::LuaState state(options);
    Custom::MyLuaResLoader loader;
    state.SetLoader(&loader);
    state.OpenStandardLibs();
    if (json) state.OpenJson();
    state.SetInstructionLimit(200000);
    try {
        state.DoFile("Framework/Main.lua");
    } catch (const brio::lua::LuaError&) {
    }
    state.ClearAbort();
    state.SetInstructionLimit(200000);
    try {
        state.DoString(again, "=again");
    } catch (const brio::lua::LuaError&) {
    }
}

}  // namespace fuzz
