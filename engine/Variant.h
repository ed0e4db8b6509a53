#pragma once
// A dynamically typed value: what crosses the type registry, reflection, the
// event servers and the script binding. Byte arrays are strings.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine/Object.h"

namespace engine {

struct TypeInfo;
class Variant;

// A callable value (a C++ function object, or a script function held by the host).
class Function {
public:
    virtual ~Function() = default;
    virtual Variant Invoke(std::span<const Variant> args) = 0;
    // Calls without reading a result (event forwarding); the same as Invoke by default.
    virtual void Run(std::span<const Variant> args);
    // Releases what the function holds (a script reference); later calls do nothing.
    virtual void Dispose() {}
    virtual bool IsDisposed() const { return false; }
};
using FunctionPtr = std::shared_ptr<Function>;

// A value that lives in a script runtime (a Lua table, coroutine or foreign
// userdata), held by reference: handed back to its runtime it is the same
// value, and changes made on either side are seen on the other. Typed
// receivers (lists, maps, records) get it converted.
class ScriptValue {
public:
    virtual ~ScriptValue() = default;
    // The value converted for a receiver of type `want` (a list, a map, a
    // record; null: the natural container). Throws VariantError.
    virtual Variant Convert(const TypeInfo* want) const = 0;
    // The runtime's name of the value's kind ("table", "thread", "userdata").
    virtual const char* KindName() const = 0;
    // Equal for two references to one value.
    virtual const void* Identity() const = 0;
    // The runtime instance the value lives in (a Lua state, say).
    virtual const void* Runtime() const = 0;
};
using ScriptValuePtr = std::shared_ptr<ScriptValue>;

// A plain (non-engine) object or a value type, shared, with its registry type.
struct Boxed {
    std::shared_ptr<void> ptr;
    const TypeInfo* type = nullptr;
};

using VariantList = std::vector<Variant>;
using VariantMap = std::vector<std::pair<Variant, Variant>>;  // keeps insertion order

enum class VariantKind {
    Nil,
    Bool,
    Int,
    Float,
    String,
    Object,
    Boxed,
    Function,
    List,
    Map,
    Script
};

const char* VariantKindName(VariantKind kind);

class VariantError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Variant {
public:
    Variant() = default;
    Variant(std::nullptr_t) {}
    Variant(bool v) : m_V(v) {}
    template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) Variant(T v)
        : m_V(static_cast<int64_t>(v)) {}
    template <typename T>
    requires std::is_enum_v<T> Variant(T v) : m_V(static_cast<int64_t>(v)) {}
    Variant(float v) : m_V(static_cast<double>(v)) {}
    Variant(double v) : m_V(v) {}
    Variant(std::string v) : m_V(std::move(v)) {}
    Variant(std::string_view v) : m_V(std::string(v)) {}
    Variant(const char* v) : m_V(std::string(v)) {}
    Variant(Ref<Object> v) : m_V(std::move(v)) {}
    Variant(Object* v) : m_V(Ref<Object>(v)) {}
    // Null handles are nil.
    Variant(Boxed v) {
        if (v.ptr) m_V = std::move(v);
    }
    Variant(FunctionPtr v) {
        if (v) m_V = std::move(v);
    }
    Variant(std::shared_ptr<VariantList> v) {
        if (v) m_V = std::move(v);
    }
    Variant(std::shared_ptr<VariantMap> v) {
        if (v) m_V = std::move(v);
    }
    Variant(ScriptValuePtr v) {
        if (v) m_V = std::move(v);
    }

    static Variant List(VariantList items = {}) {
        return Variant(std::make_shared<VariantList>(std::move(items)));
    }
    static Variant Map(VariantMap entries = {}) {
        return Variant(std::make_shared<VariantMap>(std::move(entries)));
    }

    VariantKind Kind() const { return static_cast<VariantKind>(m_V.index()); }
    bool IsNil() const;  // nil, or an object handle whose object is gone
    bool IsBool() const { return Kind() == VariantKind::Bool; }
    bool IsInt() const { return Kind() == VariantKind::Int; }
    bool IsFloat() const { return Kind() == VariantKind::Float; }
    bool IsNumber() const { return IsInt() || IsFloat(); }
    bool IsString() const { return Kind() == VariantKind::String; }

    // Strict reads: throw VariantError naming the kinds on a mismatch.
    bool AsBool() const;
    int64_t AsInt() const;   // an integral float is accepted
    double AsFloat() const;  // an int is accepted
    const std::string& AsString() const;
    Object* AsObject() const;  // nullptr for nil or a dead object
    const Ref<Object>& AsRef() const;
    const Boxed& AsBoxed() const;
    const FunctionPtr& AsFunction() const;
    const ScriptValuePtr& AsScript() const;
    VariantList& AsList() const;
    VariantMap& AsMap() const;
    // The shared container itself (null for other kinds), for holders that keep it.
    const std::shared_ptr<VariantList>& ListPtr() const;
    const std::shared_ptr<VariantMap>& MapPtr() const;

    template <typename T>
    T* AsObjectOf() const {
        return dynamic_cast<T*>(AsObject());
    }

    // Text form for logs and messages.
    std::string ToString() const;

    friend bool operator==(const Variant& a, const Variant& b);

private:
    std::variant<std::monostate, bool, int64_t, double, std::string, Ref<Object>, Boxed,
                 FunctionPtr, std::shared_ptr<VariantList>, std::shared_ptr<VariantMap>,
                 ScriptValuePtr>
        m_V;
};

// A Function made from a C++ callable taking the argument span.
class LambdaFunction : public Function {
public:
    template <typename F>
    explicit LambdaFunction(F f) : m_Fn(std::move(f)) {}
    Variant Invoke(std::span<const Variant> args) override;

private:
    std::function<Variant(std::span<const Variant>)> m_Fn;
};

template <typename F>
FunctionPtr MakeFunction(F f) {
    return std::make_shared<LambdaFunction>(std::move(f));
}

}  // namespace engine
