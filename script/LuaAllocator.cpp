// The state's allocator and its heap cap: an allocation past the cap fails as
// a memory error, with the traceback of where the heap ran out kept for it.
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "engine/Format.h"
#include "script/LuaState.h"

namespace brio::lua {

namespace {

// A traceback read without allocating from Lua (for the allocator's use).
std::string PlainTraceback(lua_State* L) {
    std::string out = "stack traceback:";
    lua_Debug ar;
    for (int level = 0; level < 20 && lua_getstack(L, level, &ar); ++level) {
        lua_getinfo(L, "Sln", &ar);
        out += "\n\t";
        out += ar.short_src;
        if (ar.currentline > 0) out += ":" + std::to_string(ar.currentline);
        out += ": in ";
        if (ar.namewhat && *ar.namewhat)
            out += std::string(ar.namewhat) + " '" + (ar.name ? ar.name : "?") + "'";
        else if (std::strcmp(ar.what, "main") == 0)
            out += "main chunk";
        else if (std::strcmp(ar.what, "C") == 0)
            out += "?";
        else
            out += engine::Format("function <{0}:{1}>", ar.short_src, ar.linedefined);
    }
    return out;
}

}  // namespace

void* LuaState::Allocate(void* ud, void* ptr, size_t osize, size_t nsize) {
    auto* self = static_cast<LuaState*>(ud);
    size_t old = ptr ? osize : 0;
    if (nsize == 0) {
        std::free(ptr);
        self->m_MemoryUsed -= old;
        return nullptr;
    }
    if (self->m_Options.memoryLimit && nsize > old &&
        self->m_MemoryUsed + (nsize - old) > self->m_Options.memoryLimit) {
        if (self->m_LookupGrace < nsize - old) {
            self->NoteMemoryLimit();
            return nullptr;
        }
        self->m_LookupGrace -= nsize - old;
    }
    void* p = std::realloc(ptr, nsize);
    if (!p) return nullptr;
    self->m_MemoryUsed = self->m_MemoryUsed - old + nsize;
    return p;
}

// Where the heap ran out, read now: Lua calls no message handler for memory errors.
void LuaState::NoteMemoryLimit() {
    if (m_MemoryLimitHit) return;
    m_MemoryLimitHit = true;
    const int depth = m_ThreadDepth.load(std::memory_order_relaxed);
    lua_State* running = depth > 0 ? m_Threads[std::min(depth, kMaxThreads) - 1].load() : nullptr;
    if (!running || m_ActiveCalls == 0) return;
    try {
        m_MemoryTraceback = PlainTraceback(running);
    } catch (...) {
        m_MemoryTraceback.clear();
    }
}

LuaError LuaState::MakeStateError(std::string_view text) {
    if (!m_MemoryLimitHit || text != "not enough memory") return MakeError(text);
    m_MemoryLimitHit = false;
    return LuaError(engine::Format("not enough memory: the Lua heap reached its limit of {0} MB "
                                   "(setting lua.MemoryLimitMB)",
                                   m_Options.memoryLimit >> 20),
                    std::exchange(m_MemoryTraceback, {}));
}
}  // namespace brio::lua
