#include "script/LuaByteCode.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "script/LuaApi.h"
#include "script/LuaError.h"
#include "script/MyLuaResLoader.h"
#include "storage/AtomicFile.h"

namespace brio::lua {

namespace fs = std::filesystem;

namespace {
int Append(lua_State*, const void* p, size_t n, void* ud) {
    static_cast<std::string*>(ud)->append(static_cast<const char*>(p), n);
    return 0;
}

struct StateCloser {
    lua_State* L;
    ~StateCloser() { lua_close(L); }
};
}  // namespace

bool LuaByteCode::IsByteCode(std::string_view bytes) {
    return bytes.substr(0, 4) == LUA_SIGNATURE;
}

std::string LuaByteCode::Compile(std::string_view source, const std::string& chunkName,
                                 bool strip) {
    lua_State* L = luaL_newstate();
    if (!L) throw std::bad_alloc();
    StateCloser closer{L};
    if (luaL_loadbufferx(L, source.data(), source.size(), chunkName.c_str(), "t") != LUA_OK) {
        const char* msg = lua_tostring(L, -1);
        throw LuaError(msg ? msg : "syntax error");
    }
    std::string out;
    lua_dump(L, Append, &out, strip ? 1 : 0);
    return out;
}

LuaByteCode::PackResult LuaByteCode::PackFolder(const std::string& srcDir,
                                                const std::string& outDir, bool strip) {
    PackResult result;
    std::vector<fs::path> sources;
    for (auto it = fs::recursive_directory_iterator(srcDir);
         it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file() && it->path().extension() == ".lua")
            sources.push_back(it->path());
    std::sort(sources.begin(), sources.end());
    for (const auto& src : sources) {
        std::string rel = fs::relative(src, srcDir).generic_string();
        std::ifstream in(src, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        std::string code;
        try {
            code = Compile(ss.str(), "@" + rel, strip);
        } catch (const LuaError& e) {
            result.errors.push_back(e.Message());
            continue;
        }
        std::string stem = rel.substr(0, rel.size() - 4);
        for (const std::string& suffix : {Custom::MyLuaResLoader::X32LuaByteCodeFileSuffix,
                                          Custom::MyLuaResLoader::X64LuaByteCodeFileSuffix}) {
            fs::path out = fs::path(outDir) / (stem + suffix);
            fs::create_directories(out.parent_path());
            try {
                Custom::ReplaceFileAtomically(out, code);
            } catch (const std::exception& e) {
                result.errors.push_back("cannot write " + out.string() + ": " + e.what());
                continue;
            }
            result.written.push_back(out.string());
        }
        ++result.compiled;
    }
    return result;
}

}  // namespace brio::lua
