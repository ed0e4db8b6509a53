#include "script/LuaByteCode.h"

#include <nettle/sha2.h>

#include <algorithm>
#include <cstdint>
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

namespace {

std::string Sha256(std::string_view bytes) {
    sha256_ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
    std::string digest(SHA256_DIGEST_SIZE, '\0');
    sha256_digest(&ctx, digest.size(), reinterpret_cast<uint8_t*>(digest.data()));
    return digest;
}

constexpr size_t kLengthAt = 8;
constexpr size_t kDigestAt = 12;

}  // namespace

bool LuaByteCode::IsByteCode(std::string_view bytes) {
    return bytes.substr(0, kMagic.size()) == kMagic;
}

std::string LuaByteCode::Seal(std::string_view chunk) {
    if (chunk.size() > UINT32_MAX) throw std::length_error("byte code over 4 GiB");
    std::string file(kMagic);
    const auto n = static_cast<uint32_t>(chunk.size());
    for (int shift = 0; shift < 32; shift += 8)
        file.push_back(static_cast<char>((n >> shift) & 0xff));
    file += Sha256(chunk);
    file.append(chunk);
    return file;
}

std::optional<std::string_view> LuaByteCode::Open(std::string_view file, std::string& why) {
    const std::string_view luaSignature = LUA_SIGNATURE;
    if (file.substr(0, kMagic.size() - 1) != kMagic.substr(0, kMagic.size() - 1)) {
        why = file.substr(0, luaSignature.size()) == luaSignature
                  ? "byte code without its digest header (compile it with brio pack lua)"
                  : "damaged byte code (no byte-code header)";
        return std::nullopt;
    }
    if (file.size() < kHeaderSize) {
        why = "damaged byte code (truncated in its header)";
        return std::nullopt;
    }
    if (file[kMagic.size() - 1] != kMagic.back()) {
        why = "byte code of an unknown format version " +
              std::to_string(static_cast<unsigned char>(file[kMagic.size() - 1]));
        return std::nullopt;
    }
    uint32_t length = 0;
    for (int i = 3; i >= 0; --i)
        length =
            (length << 8) | static_cast<unsigned char>(file[kLengthAt + static_cast<size_t>(i)]);
    const std::string_view chunk = file.substr(kHeaderSize);
    if (chunk.size() != length) {
        why = chunk.size() < length
                  ? "damaged byte code (truncated: " + std::to_string(chunk.size()) + " of " +
                        std::to_string(length) + " bytes)"
                  : "damaged byte code (" + std::to_string(chunk.size() - length) +
                        " bytes past its end)";
        return std::nullopt;
    }
    if (Sha256(chunk) != file.substr(kDigestAt, SHA256_DIGEST_SIZE)) {
        why = "damaged byte code (its SHA-256 digest does not match)";
        return std::nullopt;
    }
    return chunk;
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
    return Seal(out);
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
            try {
                fs::create_directories(out.parent_path());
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
