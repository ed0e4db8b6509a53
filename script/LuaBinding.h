#pragma once
// The Lua side of the type registry. Every registered class is a global table
// (namespaced ones under their namespace table); `Class.New(...)` constructs;
// `obj:Method(...)` and `Class.Method(...)` call instance and static methods
// with overloads chosen by argument count and Lua types; fields and properties
// read and write as `obj.name`; enums are tables of integers; byte arrays are
// strings; 64-bit integers are Lua integers; Lua functions cross as callbacks
// and come back as themselves; lists and maps cross as proxies with `Count`,
// indexing and `pairs`. One userdata stands for one native object (a
// weak-valued cache), so identity, `==` and table keys behave; a destroyed
// engine object raises a clear error when used, and `IsNull(obj)` tells.
//
// Every binding function works on the lua_State it was called with (scripts
// call from coroutines all the time). Binding functions never let a C++
// exception unwind through Lua and never let a Lua error jump over a live C++
// object: the work runs in a frame that catches everything, allocations go
// through protected calls, then the Lua error is raised from a plain frame.
//
// The parts: LuaBindingErrors.cpp (protected calls and errors),
// LuaBindingObjects.cpp (object metamethods and globals),
// LuaBindingContainers.cpp (list and map proxies), LuaBindingDispatch.cpp
// (overload choice, calls, constructors), LuaBindingMarshal.cpp (pushing and
// reading values), LuaBindingClasses.cpp (class tables and metatables).
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "engine/TypeRegistry.h"
#include "engine/Variant.h"
#include "script/LuaApi.h"

namespace net {
class TCP_Buffer;
}  // namespace net

namespace brio::lua {

class LuaState;

// Keeps the message of a C++ exception for the Lua error raised afterwards.
void StoreErrorFrom(const std::exception& e);

// The userdata behind every native value a script holds. It holds one shared
// handle, by kind (small, so that a value made in a loop costs the allocator
// and the collector little).
struct LuaBox {
    enum class Kind : uint8_t { Object, Shared, Value, Function, List, Map };
    static constexpr uint32_t kMagic = 0x42726c61;  // "Brla"
    // A container read from a field writes its changes back through the field.
    struct Owner {
        engine::Variant value;
        const engine::FieldInfo* field = nullptr;
    };

    uint32_t magic = kMagic;
    const Kind kind;
    const engine::TypeInfo* type = nullptr;  // Object, Shared, Value
    union {
        std::shared_ptr<engine::ObjectLife> life;   // Object: empty once destroyed
        std::shared_ptr<void> ptr;                  // Shared, Value
        engine::FunctionPtr fn;                     // Function
        std::shared_ptr<engine::VariantList> list;  // List
        std::shared_ptr<engine::VariantMap> map;    // Map
    };
    const engine::TypeInfo* element = nullptr;  // List element, Map value
    const engine::TypeInfo* key = nullptr;      // Map key
    std::unique_ptr<Owner> owner;               // List, Map

    explicit LuaBox(Kind k) : kind(k) {
        switch (k) {
            case Kind::Object:
                new (&life) std::shared_ptr<engine::ObjectLife>();
                break;
            case Kind::Shared:
            case Kind::Value:
                new (&ptr) std::shared_ptr<void>();
                break;
            case Kind::Function:
                new (&fn) engine::FunctionPtr();
                break;
            case Kind::List:
                new (&list) std::shared_ptr<engine::VariantList>();
                break;
            case Kind::Map:
                new (&map) std::shared_ptr<engine::VariantMap>();
                break;
        }
    }
    ~LuaBox() {
        switch (kind) {
            case Kind::Object:
                life.~shared_ptr();
                break;
            case Kind::Shared:
            case Kind::Value:
                ptr.~shared_ptr();
                break;
            case Kind::Function:
                fn.~shared_ptr();
                break;
            case Kind::List:
                list.~shared_ptr();
                break;
            case Kind::Map:
                map.~shared_ptr();
                break;
        }
    }
    LuaBox(const LuaBox&) = delete;
    LuaBox& operator=(const LuaBox&) = delete;

    bool HoldsPtr() const { return kind == Kind::Shared || kind == Kind::Value; }
    engine::Object* GetObject() const {
        return kind == Kind::Object && life ? life->object : nullptr;
    }
    // The registry's self pointer; null for a destroyed object, and for a
    // function or container.
    void* Self() const {
        if (kind == Kind::Object) return GetObject();
        return HoldsPtr() ? ptr.get() : nullptr;
    }
};

class LuaBinding {
public:
    explicit LuaBinding(LuaState& state);
    ~LuaBinding();
    LuaBinding(const LuaBinding&) = delete;
    LuaBinding& operator=(const LuaBinding&) = delete;

    // Caches, proxy metatables, the globals IsNull and typeof, and the class
    // table of every registered type (the registry is validated first: a
    // type whose members contradict each other throws TypeDefinitionError).
    void Open(lua_State* L);
    void Open();  // on the state's main thread
    // Class tables for every registered type (again after new registrations).
    void BindTypes(lua_State* L);

    // C++ to Lua; each pushes exactly one value onto L (the thread of the
    // call, a coroutine's often). A failure (memory, a full stack) throws
    // LuaError and leaves the stack as it was.
    void Push(lua_State* L, const engine::Variant& v, const engine::TypeInfo* hint = nullptr);
    void PushObject(lua_State* L, engine::Object* o);
    void PushBoxed(lua_State* L, const engine::Boxed& b);
    void PushFunction(lua_State* L, const engine::FunctionPtr& f);
    void PushList(lua_State* L, std::shared_ptr<engine::VariantList> list,
                  const engine::TypeInfo* element);
    void PushMap(lua_State* L, std::shared_ptr<engine::VariantMap> map, const engine::TypeInfo* key,
                 const engine::TypeInfo* value);
    // The `Type` descriptor of a registry type.
    void PushType(lua_State* L, const engine::TypeInfo* t);

    // A received packet as the socket hook hands it to scripts: `source` (the
    // connection manager, pushed as PushBoxed does) and then the packet, in
    // one protected call. The packet is a userdata without a finalizer that
    // holds a copy of the header and a short body (a longer one is a Lua
    // string beside it); scripts read and write it as any TCP_Buffer, and C++
    // given it shares it (LuaBindingPackets.cpp).
    void PushPacket(lua_State* L, const engine::Boxed& source, const net::TCP_Buffer& packet);

    // The same pushes without protection: they may raise a Lua error, so call
    // them only from a frame without live C++ objects (or inside a protected call).
    void PushRaw(lua_State* L, const engine::Variant& v, const engine::TypeInfo* hint = nullptr);
    void PushObjectRaw(lua_State* L, engine::Object* o);
    void PushBoxedRaw(lua_State* L, const engine::Boxed& b);
    void PushPacketRaw(lua_State* L, const net::TCP_Buffer& packet);
    // As PushBoxedRaw; a run of packets' source is looked up once.
    void PushSourceRaw(lua_State* L, const engine::Boxed& source);
    // The class table of a registry type (nil when it has none). May raise.
    void PushClassTable(lua_State* L, const engine::TypeInfo* t);

    // Lua to C++: throws engine::VariantError with a clear message. A table,
    // coroutine or foreign userdata given where any value is wanted (`want`
    // null or Any) stays that Lua value, held by a registry reference.
    engine::Variant ToVariant(lua_State* L, int idx, const engine::TypeInfo* want = nullptr);
    // A table as the C++ container it looks like: a list when it has an
    // array part, else a map (its values read untyped).
    engine::Variant ToContainer(lua_State* L, int idx);
    // How well the value at idx fits a parameter of type `want`: negative
    // when it does not fit, higher for closer fits.
    int Match(lua_State* L, int idx, const engine::TypeInfo* want);
    // A Lua type name or registry type name for messages ("string", "Node").
    std::string Describe(lua_State* L, int idx);
    // The registry type of a class table, or null.
    const engine::TypeInfo* TypeOfClassTable(lua_State* L, int idx);

    // The same on the thread whose call is running now (the main thread
    // outside calls): for host code that is not handed a lua_State.
    void Push(const engine::Variant& v, const engine::TypeInfo* hint = nullptr) {
        Push(Running(), v, hint);
    }
    void PushObject(engine::Object* o) { PushObject(Running(), o); }
    engine::Variant ToVariant(int idx, const engine::TypeInfo* want = nullptr) {
        return ToVariant(Running(), idx, want);
    }

    // Whether a registry type gets a class table (named, and not a builtin,
    // container or function type), and whether it is the one its name finds.
    static bool IsExposable(const engine::TypeInfo* t);
    static bool IsBound(const engine::TypeInfo* t);
    // A `Type` value of the registry type (non-owning).
    static engine::Variant TypeHandle(const engine::TypeInfo* t);
    static const engine::TypeInfo* TypeFromHandle(const engine::Variant& v);

    // Our userdata at idx, or null.
    static LuaBox* ToBox(lua_State* L, int idx) {
        // Full and light userdata have an address; only a full one of our size has this length.
        void* p = lua_touserdata(L, idx);
        if (!p || lua_rawlen(L, idx) != sizeof(LuaBox)) return nullptr;
        auto* b = static_cast<LuaBox*>(p);
        return b->magic == LuaBox::kMagic ? b : nullptr;
    }

    // Members of one name on one class (the upvalue of its closure).
    struct Overloads {
        struct Entry {
            const engine::MethodInfo* method;
            const engine::TypeInfo* declaring;
        };
        const engine::TypeInfo* owner = nullptr;
        std::string name;  // "Custom.FileUtil.ReadFileText"
        std::vector<Entry> methods;
        bool isConstructor = false;
        // What calling a method directly takes, kept together
        // (LuaBindingDirect.cpp): for each of `methods` (`call` empty when it
        // has no direct call), and the one method's again in `direct`.
        struct Direct {
            engine::DirectCall call;
            const engine::TypeInfo* declaring = nullptr;
            bool isStatic = false;
            uint8_t argc = 0;
            uint8_t result = 0;      // a ScalarKind
            uint8_t params[8] = {};  // ScalarKinds
        };
        std::vector<Direct> directs;
        Direct direct;
        // For k arguments (after self, when every method is an instance
        // method; all of them, when every one is static): the one method that
        // can take k given arguments, when it has a direct call; -1 otherwise.
        int8_t directByCount[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
        bool instanceOnly = false;
    };
    // The generic dispatcher (a closure over its Overloads); native thunks
    // and direct calls fall back to it for anything but the plain case.
    static int CallEntry(lua_State* L);
    // A value of type `t` (a value type) in a new box with t's metatable (at
    // index `metatable`) and no value yet; the caller sets `ptr` before
    // anything else sees it. May raise.
    LuaBox* PushEmptyValueRaw(lua_State* L, const engine::TypeInfo* t, int metatable);
    // Raising the error a protected frame stored (message with location).
    static void StoreError(std::string message, bool addWhere = true);
    static int RaiseStored(lua_State* L);
    // The same, naming the member of the running closure ("Class.Method: ...").
    static int RaiseStoredForMember(lua_State* L);
    // Runs `body` (which returns a result count) catching every C++
    // exception into the stored error; -1 then.
    template <typename F>
    static int Protect(F&& body) noexcept;

    // Members table (methods and fields) of a type; pushes it. May raise.
    void PushMembers(lua_State* L, const engine::TypeInfo* t);
    // Instance metatable of a type; pushes it. May raise.
    void PushMetatable(lua_State* L, const engine::TypeInfo* t);
    // The metatable of a received packet (a TCP_Buffer) or of a part of its
    // header (another type); pushes it. May raise.
    void PushPacketMetatable(lua_State* L, const engine::TypeInfo* t);

    const engine::TypeInfo* TypeType() const { return m_TypeType; }
    // The state's main thread, and the thread running now.
    lua_State* L() const;
    lua_State* Running() const;

private:
    LuaBox* NewBox(lua_State* L, LuaBox::Kind kind);
    // The metatable of `t` kept in the registry table `cache`, made on first use:
    // `index` and `newIndex` over t's members, `gc` when given. May raise.
    void PushCachedMetatable(lua_State* L, int cache, const engine::TypeInfo* t,
                             lua_CFunction index, lua_CFunction newIndex, lua_CFunction gc);
    void BuildMembers(lua_State* L, const engine::TypeInfo* t);
    void BuildClassTable(lua_State* L, const engine::TypeInfo* t);
    void PlaceClassTable(lua_State* L, const engine::TypeInfo* t);
    void PushOverloads(lua_State* L, const engine::TypeInfo* t, const std::string& name);
    void PushConstructor(lua_State* L, const engine::TypeInfo* t);
    void PushFunctionRaw(lua_State* L, const engine::FunctionPtr& f);
    void PushListRaw(lua_State* L, const std::shared_ptr<engine::VariantList>& list,
                     const engine::TypeInfo* element);
    void PushMapRaw(lua_State* L, const std::shared_ptr<engine::VariantMap>& map,
                    const engine::TypeInfo* key, const engine::TypeInfo* value);
    // Looks an already-pushed native object up; pushes it and returns true.
    bool PushCached(lua_State* L, const void* key, const engine::TypeInfo* sharedType,
                    const std::shared_ptr<void>* ptr, const engine::ObjectLife* life);
    engine::Variant ToVariantDepth(lua_State* L, int idx, const engine::TypeInfo* want, int depth);
    engine::Variant TableToRecord(lua_State* L, int idx, const engine::TypeInfo* want, int depth);
    engine::Variant TableToContainer(lua_State* L, int idx, const engine::TypeInfo* want,
                                     int depth);

    LuaState& m_State;
    int m_ObjectCache = LUA_NOREF;  // engine object -> userdata (weak values)
    int m_SharedCache = LUA_NOREF;  // TypeInfo* -> (native pointer -> userdata, weak values)
    int m_MetaCache = LUA_NOREF;    // TypeInfo* -> instance metatable
    int m_MemberCache = LUA_NOREF;  // TypeInfo* -> members table
    int m_ClassCache = LUA_NOREF;   // TypeInfo* -> class table
    int m_ListMeta = LUA_NOREF;
    int m_MapMeta = LUA_NOREF;
    int m_FunctionMeta = LUA_NOREF;
    int m_PlainMeta = LUA_NOREF;   // native values of no registered type
    int m_PacketMeta = LUA_NOREF;  // TypeInfo* -> metatable of a packet or a part of one
    int m_BufferMeta = LUA_NOREF;  // the metatable of a packet, once made
    int m_LastSource = LUA_NOREF;  // {[1] = the last source PushPacket pushed} (weak values)
    int m_WeakValues = LUA_NOREF;  // {__mode = "v"}
    const engine::TypeInfo* m_TypeType = nullptr;
    std::vector<std::unique_ptr<Overloads>> m_Overloads;
};

template <typename F>
int LuaBinding::Protect(F&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& e) {
        StoreErrorFrom(e);
    } catch (...) {
        StoreError("unknown C++ exception", true);
    }
    return -1;
}

}  // namespace brio::lua
