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
// Binding functions never let a C++ exception unwind through Lua and never let
// a Lua error jump over a live C++ object: the work runs in a frame that
// catches everything, then the Lua error is raised from a plain frame.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/TypeRegistry.h"
#include "engine/Variant.h"
#include "script/LuaApi.h"

namespace brio::lua {

class LuaState;

// Keeps the message of a C++ exception for the Lua error raised afterwards.
void StoreErrorFrom(const std::exception& e);

// The userdata behind every native value a script holds.
struct LuaBox {
    enum class Kind : uint8_t { Object, Shared, Value, Function, List, Map };
    static constexpr uint32_t kMagic = 0x42726c61;  // "Brla"

    uint32_t magic = kMagic;
    Kind kind = Kind::Shared;
    const engine::TypeInfo* type = nullptr;     // Object, Shared, Value
    std::shared_ptr<engine::ObjectLife> life;   // Object: empty once destroyed
    std::shared_ptr<void> ptr;                  // Shared, Value
    engine::FunctionPtr fn;                     // Function
    std::shared_ptr<engine::VariantList> list;  // List
    std::shared_ptr<engine::VariantMap> map;    // Map
    const engine::TypeInfo* element = nullptr;  // List element, Map value
    const engine::TypeInfo* key = nullptr;      // Map key
    // A container read from a field writes its changes back through the field.
    engine::Variant owner;
    const engine::FieldInfo* ownerField = nullptr;

    engine::Object* GetObject() const { return life ? life->object : nullptr; }
    // The registry's self pointer; null for a destroyed object.
    void* Self() const {
        if (kind == Kind::Object) return GetObject();
        return ptr.get();
    }
};

class LuaBinding {
public:
    explicit LuaBinding(LuaState& state);
    ~LuaBinding();
    LuaBinding(const LuaBinding&) = delete;
    LuaBinding& operator=(const LuaBinding&) = delete;

    // Caches, proxy metatables, the globals IsNull and typeof, and the class
    // table of every registered type.
    void Open();
    // Class tables for every registered type (again after new registrations).
    void BindTypes();

    // C++ to Lua; each pushes exactly one value.
    void Push(const engine::Variant& v, const engine::TypeInfo* hint = nullptr);
    void PushObject(engine::Object* o);
    void PushBoxed(const engine::Boxed& b);
    void PushFunction(const engine::FunctionPtr& f);
    void PushList(std::shared_ptr<engine::VariantList> list, const engine::TypeInfo* element);
    void PushMap(std::shared_ptr<engine::VariantMap> map, const engine::TypeInfo* key,
                 const engine::TypeInfo* value);
    // The `Type` descriptor of a registry type.
    void PushType(const engine::TypeInfo* t);
    // The class table of a registry type (nil when it has none).
    void PushClassTable(const engine::TypeInfo* t);

    // Lua to C++: throws engine::VariantError with a clear message.
    engine::Variant ToVariant(int idx, const engine::TypeInfo* want = nullptr);
    // How well the value at idx fits a parameter of type `want`: negative
    // when it does not fit, higher for closer fits.
    int Match(int idx, const engine::TypeInfo* want);
    // A Lua type name or registry type name for messages ("string", "Node").
    std::string Describe(int idx);
    // The registry type of a class table, or null.
    const engine::TypeInfo* TypeOfClassTable(int idx);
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
    };
    // The generic dispatcher (a closure over its Overloads); native thunks
    // fall back to it for anything but the plain case.
    static int CallEntry(lua_State* L);
    // Raising the error a protected frame stored (message with location).
    static void StoreError(std::string message, bool addWhere = true);
    static int RaiseStored(lua_State* L);
    // The same, naming the member of the running closure ("Class.Method: ...").
    static int RaiseStoredForMember(lua_State* L);
    // Runs `body` (which returns a result count) catching every C++
    // exception into the stored error; -1 then.
    template <typename F>
    static int Protect(F&& body) noexcept;

    // Members table (methods and fields) of a type; pushes it.
    void PushMembers(const engine::TypeInfo* t);
    // Instance metatable of a type; pushes it.
    void PushMetatable(const engine::TypeInfo* t);

    const engine::TypeInfo* TypeType() const { return m_TypeType; }
    // The thread the binding reads from and pushes to: the caller's thread
    // (a coroutine's own) during a call from Lua, the main thread otherwise.
    lua_State* L() const;

    // Makes `L` the binding's thread for the scope's life (calls from Lua
    // into C++ open one for their own thread, calls from C++ into Lua one for
    // the thread they call on); nests.
    class UseThread {
    public:
        explicit UseThread(lua_State* L);
        ~UseThread();
        UseThread(const UseThread&) = delete;
        UseThread& operator=(const UseThread&) = delete;

    private:
        LuaBinding& m_Binding;
        lua_State* m_Saved;
    };

private:
    friend struct BindingAccess;
    LuaBox* NewBox(LuaBox::Kind kind);
    void BuildMembers(const engine::TypeInfo* t);
    void BuildClassTable(const engine::TypeInfo* t);
    void PlaceClassTable(const engine::TypeInfo* t);
    void PushOverloads(const engine::TypeInfo* t, const std::string& name);
    void PushConstructor(const engine::TypeInfo* t);
    engine::Variant ToVariantDepth(int idx, const engine::TypeInfo* want, int depth);
    engine::Variant TableToRecord(int idx, const engine::TypeInfo* want, int depth);

    LuaState& m_State;
    lua_State* m_Active = nullptr;  // see UseThread
    int m_ObjectCache = LUA_NOREF;  // native pointer -> userdata (weak values)
    int m_MetaCache = LUA_NOREF;    // TypeInfo* -> instance metatable
    int m_MemberCache = LUA_NOREF;  // TypeInfo* -> members table
    int m_ClassCache = LUA_NOREF;   // TypeInfo* -> class table
    int m_ListMeta = LUA_NOREF;
    int m_MapMeta = LUA_NOREF;
    int m_FunctionMeta = LUA_NOREF;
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
