#include "engine/Variant.h"

#include <cmath>

#include "engine/Format.h"

namespace engine {

const char* VariantKindName(VariantKind kind) {
    switch (kind) {
        case VariantKind::Nil:
            return "nil";
        case VariantKind::Bool:
            return "boolean";
        case VariantKind::Int:
            return "integer";
        case VariantKind::Float:
            return "number";
        case VariantKind::String:
            return "string";
        case VariantKind::Object:
            return "object";
        case VariantKind::Boxed:
            return "userdata";
        case VariantKind::Function:
            return "function";
        case VariantKind::List:
            return "list";
        case VariantKind::Map:
            return "map";
        case VariantKind::Script:
            return "script value";
    }
    return "?";
}

namespace {
[[noreturn]] void Mismatch(const char* want, const Variant& got) {
    const char* name = got.Kind() == VariantKind::Script ? got.AsScript()->KindName()
                                                         : VariantKindName(got.Kind());
    throw VariantError(Format("expected {0}, got {1}", want, name));
}
}  // namespace

bool Variant::IsNil() const {
    if (Kind() == VariantKind::Nil) return true;
    if (Kind() == VariantKind::Object) return std::get<Ref<Object>>(m_V).Get() == nullptr;
    return false;
}

bool Variant::AsBool() const {
    if (auto p = std::get_if<bool>(&m_V)) return *p;
    Mismatch("boolean", *this);
}

int64_t Variant::AsInt() const {
    if (auto p = std::get_if<int64_t>(&m_V)) return *p;
    if (auto d = std::get_if<double>(&m_V)) {
        double r = std::trunc(*d);
        if (r == *d && r >= -9.2233720368547758e18 && r < 9.2233720368547758e18)
            return static_cast<int64_t>(r);
        throw VariantError(Format("number {0} has no integer representation", *d));
    }
    Mismatch("integer", *this);
}

double Variant::AsFloat() const {
    if (auto d = std::get_if<double>(&m_V)) return *d;
    if (auto p = std::get_if<int64_t>(&m_V)) return static_cast<double>(*p);
    Mismatch("number", *this);
}

const std::string& Variant::AsString() const {
    if (auto p = std::get_if<std::string>(&m_V)) return *p;
    Mismatch("string", *this);
}

Object* Variant::AsObject() const {
    if (auto p = std::get_if<Ref<Object>>(&m_V)) return p->Get();
    if (Kind() == VariantKind::Nil) return nullptr;
    Mismatch("object", *this);
}

const Ref<Object>& Variant::AsRef() const {
    if (auto p = std::get_if<Ref<Object>>(&m_V)) return *p;
    Mismatch("object", *this);
}

const Boxed& Variant::AsBoxed() const {
    if (auto p = std::get_if<Boxed>(&m_V)) return *p;
    Mismatch("userdata", *this);
}

const FunctionPtr& Variant::AsFunction() const {
    if (auto p = std::get_if<FunctionPtr>(&m_V)) return *p;
    Mismatch("function", *this);
}

const ScriptValuePtr& Variant::AsScript() const {
    if (auto p = std::get_if<ScriptValuePtr>(&m_V)) return *p;
    Mismatch("script value", *this);
}

VariantList& Variant::AsList() const {
    if (auto p = std::get_if<std::shared_ptr<VariantList>>(&m_V)) return **p;
    Mismatch("list", *this);
}

VariantMap& Variant::AsMap() const {
    if (auto p = std::get_if<std::shared_ptr<VariantMap>>(&m_V)) return **p;
    Mismatch("map", *this);
}

const std::shared_ptr<VariantList>& Variant::ListPtr() const {
    static const std::shared_ptr<VariantList> none;
    if (auto p = std::get_if<std::shared_ptr<VariantList>>(&m_V)) return *p;
    return none;
}

const std::shared_ptr<VariantMap>& Variant::MapPtr() const {
    static const std::shared_ptr<VariantMap> none;
    if (auto p = std::get_if<std::shared_ptr<VariantMap>>(&m_V)) return *p;
    return none;
}

std::string Variant::ToString() const {
    switch (Kind()) {
        case VariantKind::Nil:
            return "nil";
        case VariantKind::Bool:
            return AsBool() ? "true" : "false";
        case VariantKind::Int:
            return std::to_string(AsInt());
        case VariantKind::Float:
            return Format("{0}", AsFloat());
        case VariantKind::String:
            return AsString();
        case VariantKind::Object: {
            Object* o = AsObject();
            return o ? o->GetName() + " (" + o->TypeName() + ")" : "null";
        }
        case VariantKind::Boxed:
            return "userdata";
        case VariantKind::Function:
            return "function";
        case VariantKind::List: {
            std::string s = "[";
            for (auto& v : AsList()) s += (s.size() > 1 ? ", " : "") + v.ToString();
            return s + "]";
        }
        case VariantKind::Map: {
            std::string s = "{";
            for (auto& [k, v] : AsMap())
                s += (s.size() > 1 ? ", " : "") + k.ToString() + ": " + v.ToString();
            return s + "}";
        }
        case VariantKind::Script:
            return AsScript()->KindName();
    }
    return "?";
}

bool operator==(const Variant& a, const Variant& b) {
    if (a.IsNumber() && b.IsNumber()) {
        if (a.IsInt() && b.IsInt()) return a.AsInt() == b.AsInt();
        return a.AsFloat() == b.AsFloat();
    }
    if (a.IsNil() && b.IsNil()) return true;
    if (a.Kind() != b.Kind()) return false;
    switch (a.Kind()) {
        case VariantKind::Bool:
            return a.AsBool() == b.AsBool();
        case VariantKind::String:
            return a.AsString() == b.AsString();
        case VariantKind::Object:
            return a.AsObject() == b.AsObject();
        case VariantKind::Boxed:
            return a.AsBoxed().ptr == b.AsBoxed().ptr;
        case VariantKind::Function:
            return a.AsFunction() == b.AsFunction();
        case VariantKind::List:
            return a.AsList() == b.AsList();
        case VariantKind::Map:
            return a.AsMap() == b.AsMap();
        case VariantKind::Script:
            return a.AsScript()->Identity() == b.AsScript()->Identity();
        default:
            return false;
    }
}

void Function::Run(std::span<const Variant> args) {
    (void)Invoke(args);
}

Variant LambdaFunction::Invoke(std::span<const Variant> args) {
    return m_Fn(args);
}

}  // namespace engine
