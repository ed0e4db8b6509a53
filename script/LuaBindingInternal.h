#pragma once
// What the parts of the binding share (LuaBinding*.cpp): errors, the frame
// that runs a binding function, protected pushes and references, member
// lookups, and the metamethods each part installs. Not for *Bind.cpp files.
//
// The two rules every binding function keeps:
//  - It works on the lua_State it was called with (a coroutine's, often).
//  - No Lua call that can raise (an allocation, a metamethod) runs while a C++
//    object with a destructor is alive in the same or a calling C++ frame:
//    such work goes through a protected call (PushSafe, RefSafe), and errors
//    are raised from a plain frame after the C++ objects are gone (Run).
#include <array>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/TypeRegistry.h"
#include "engine/Variant.h"
#include "engine/World.h"
#include "net/TCP_Head.h"
#include "script/LuaBinding.h"
#include "script/LuaError.h"
#include "script/LuaState.h"

namespace brio::lua::detail {

constexpr int kMaxDepth = 64;

class BindingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Runs a registry call; a C++ failure becomes a BindingError naming `member`,
// a Lua error passes through unchanged.
template <typename F>
decltype(auto) CallNamed(const std::string& member, F&& fn) {
    try {
        return fn();
    } catch (const LuaError&) {
        throw;
    } catch (const std::exception& e) {
        throw BindingError(member + ": " + e.what());
    }
}

inline LuaBinding& BindingOf(lua_State* L) {
    return LuaState::From(L)->Binding();
}

// Runs `body` (a callable returning the result count) for a binding function
// called on L: L is the running thread meanwhile, objects destroyed by the
// call stay readable as handles until it returns, and a C++ failure is raised
// as a Lua error once every C++ object of the call is gone.
template <typename F>
int Run(lua_State* L, F&& body) {
    int r;
    {
        LuaState::RunningScope running(L);
        engine::World::FreeHold hold(engine::World::Instance());
        r = LuaBinding::Protect(std::forward<F>(body));
    }
    if (r < 0) return LuaBinding::RaiseStored(L);
    return r;
}

// Pushes `v` inside a protected call: a failure (memory, a full stack) throws
// LuaError instead of jumping over the caller's C++ objects.
void PushSafe(lua_State* L, const engine::Variant& v, const engine::TypeInfo* hint = nullptr);
void PushStringSafe(lua_State* L, std::string_view s);
// Calls `body` with `request` as its one (light userdata) argument in a
// protected call that leaves `results` values; a Lua error inside it (memory,
// a raise) throws LuaError with its text instead of jumping over the caller.
void CallProtected(lua_State* L, lua_CFunction body, const void* request, int results);
// A registry reference to the value at idx, made inside a protected call.
int RefSafe(lua_State* L, int idx);
// For plain frames inside a protected call: pushes every value (PushRaw),
// or stores the error and returns false; RaiseLastError raises it.
bool PushAllNoThrow(lua_State* L, std::span<const engine::Variant> values) noexcept;
int RaiseLastError(lua_State* L);

bool IsIntegerPrimitive(engine::Primitive p);
bool IsFloatPrimitive(engine::Primitive p);
bool IsIdentifier(std::string_view s);
bool IsExposableType(const engine::TypeInfo* t);
std::string Signature(const std::vector<const engine::TypeInfo*>& params);
bool BoxIsA(const LuaBox* b, const engine::TypeInfo* t);
std::string BoxTypeName(const LuaBox* b);
[[noreturn]] void ThrowDestroyed(std::string_view member, const LuaBox* b);
// Fields that a script reaches: public, in the base chain, derived first.
const engine::FieldInfo* FindPublicField(const engine::TypeInfo* t, std::string_view name,
                                         bool wantStatic);
engine::Variant OwnerOf(const LuaBox* b);
bool IntegerAt(lua_State* L, int idx, int64_t& out);
// The registry type of an engine object (its own, else the nearest engine base).
const engine::TypeInfo* DynamicType(engine::Object* o);

// Small argument arrays live on the C++ stack; only the arguments in use are
// constructed.
class ArgArray {
public:
    explicit ArgArray(size_t n) : m_Size(n) {
        if (n > kSmall)
            m_Big.resize(n);
        else
            for (size_t i = 0; i < n; ++i) new (Small() + i) engine::Variant();
    }
    ~ArgArray() {
        if (m_Size <= kSmall)
            for (size_t i = 0; i < m_Size; ++i) Small()[i].~Variant();
    }
    ArgArray(const ArgArray&) = delete;
    ArgArray& operator=(const ArgArray&) = delete;
    engine::Variant& operator[](size_t i) { return m_Size > kSmall ? m_Big[i] : Small()[i]; }
    std::span<const engine::Variant> Span() const {
        return m_Size > kSmall ? std::span<const engine::Variant>(m_Big)
                               : std::span<const engine::Variant>(Small(), m_Size);
    }

private:
    static constexpr size_t kSmall = 6;
    engine::Variant* Small() const {
        return std::launder(
            reinterpret_cast<engine::Variant*>(const_cast<unsigned char*>(m_Storage)));
    }
    size_t m_Size;
    alignas(engine::Variant) unsigned char m_Storage[kSmall * sizeof(engine::Variant)];
    std::vector<engine::Variant> m_Big;
};

// ---- metamethods, by part ----

// Objects (LuaBindingObjects.cpp). The index metamethods are closures over
// the type's members table and the type (upvalues 1 and 2).
int InstanceIndex(lua_State* L);
int MissingMember(lua_State* L);
bool OnlyMethods(lua_State* L, int idx);
int InstanceNewIndex(lua_State* L);
const engine::TypeInfo* UpvalueType(lua_State* L, int n);
[[noreturn]] void ThrowBadKey(lua_State* L, const engine::TypeInfo* type);
// The field named by the key at 2 that a write at 1 may set (the members table
// is upvalue 1); throws for a method, an unknown name and a read-only field.
const engine::FieldInfo* WritableField(lua_State* L, const engine::TypeInfo* type);
std::string MemberName(const engine::TypeInfo* type, const engine::FieldInfo* f);
int Equal(lua_State* L);
int ToString(lua_State* L);
int Collect(lua_State* L);
// Class tables: upvalue 1 the type, 2 its public static fields by name.
int StaticIndex(lua_State* L);
int StaticNewIndex(lua_State* L);
int ClassToString(lua_State* L);
int IsNull(lua_State* L);
int TypeOf(lua_State* L);

// Containers (LuaBindingContainers.cpp): the proxy metatables, registered.
int MakeListMetatable(lua_State* L);
int MakeMapMetatable(lua_State* L);

// Dispatch (LuaBindingDispatch.cpp).
int FunctionCall(lua_State* L);

// Direct calls (LuaBindingDirect.cpp): members whose parameters and result are
// numbers, booleans or enums, called without Variants. Each takes only the
// plain case (the right count, the right Lua types, a live self) and gives -1
// or hands over to the generic dispatcher otherwise, which reports the errors.
enum class ScalarKind : uint8_t { None, Bool, Integer, Float };
ScalarKind ScalarKindOf(const engine::TypeInfo* t);
// Drops a field's direct calls that no longer stand for its get and set (code
// replaced those after the builder made both).
void CheckDirect(const engine::FieldInfo& f);
// Fills the Overloads' direct plan when its one method has a direct call.
void PlanDirect(LuaBinding::Overloads& set);
// The closure of such a method (upvalue 1 its Overloads).
int DirectMethod(lua_State* L);
// Inside a binding function's frame: calls the overload the generic
// dispatcher chose (methods[chosen]) directly when it can; the result count,
// or -1 to call it the generic way.
int TryDirect(lua_State* L, const LuaBinding::Overloads& set, size_t chosen, void* self, int first);
// The same before any choosing, when the argument count alone tells the method.
int TryDirectByCount(lua_State* L, const LuaBinding::Overloads& set);
// The closure of a value type's New (upvalue 1 its Overloads, 2 the type's
// instance metatable).
int DirectNew(lua_State* L);
bool HasDirectConstructor(const engine::TypeInfo* t);
// A field's read (self at 1 unless static) and write (the value at 3): the
// result count, or -1 for the generic path.
int DirectGet(lua_State* L, const engine::FieldInfo* f);
int DirectSet(lua_State* L, const engine::FieldInfo* f, const engine::TypeInfo* type);

// Received packets (LuaBindingPackets.cpp): a packet, or a part of its header
// (`buffer.Head`, `buffer.Head.TCPInfo`, ...), as scripts hold it: a userdata
// without a finalizer. The packet keeps a copy of the header, and a short body
// right after it until the body is first read; its user value 1 is its body
// (a string, or nil) otherwise, user value 2 its Head part once read. A part's
// user value 1 is its packet, the next ones its own parts once read.
struct LuaPacket {
    static constexpr uint32_t kMagic = 0x42726c70;  // "Brlp"
    // Lua interns strings up to this length: a body this short waits inline.
    static constexpr size_t kShortBody = 40;

    uint32_t magic = kMagic;
    net::TCP_Head head;       // the packet's header while it has no buffer
    uint16_t offset = 0;      // a part: where it sits in the header
    bool whole = false;       // the packet itself, not a part
    bool inlineBody = false;  // the body is the bytes after this struct
    const engine::TypeInfo* type = nullptr;
};
inline LuaPacket* ToPacket(lua_State* L, int idx) {
    void* p = lua_touserdata(L, idx);
    if (!p) return nullptr;
    const size_t length = lua_rawlen(L, idx);
    if (length < sizeof(LuaPacket) || length > sizeof(LuaPacket) + LuaPacket::kShortBody)
        return nullptr;
    auto* packet = static_cast<LuaPacket*>(p);
    return packet->magic == LuaPacket::kMagic ? packet : nullptr;
}
// The native value the packet or part at idx stands for. The first time, the
// packet gets its buffer: a TCP_Buffer that takes its header and body, owned
// by a box in its user value 1, which the packet and its parts read and write
// from then on (so C++ and the script share it). Throws as ToVariant.
engine::Variant PacketToVariant(lua_State* L, int idx);
// The native self of the packet or part at idx (a packet without a buffer:
// the userdata); null once its buffer has been destroyed. Allocates nothing.
void* PacketSelf(lua_State* L, int idx);

}  // namespace brio::lua::detail
