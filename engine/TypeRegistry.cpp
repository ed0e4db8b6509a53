#include "engine/TypeRegistry.h"

#include "engine/TypeName.h"

#include "engine/Component.h"
#include "engine/Format.h"
#include "engine/Node.h"

namespace engine {

TypeRegistry& TypeRegistry::Instance() {
    static TypeRegistry* reg = new TypeRegistry();  // lives past static destruction
    return *reg;
}

TypeInfo& TypeRegistry::Entry(std::type_index t, bool& isNew) {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    auto it = m_ByCpp.find(t);
    if (it != m_ByCpp.end()) {
        isNew = false;
        return *it->second;
    }
    auto* info = new TypeInfo();
    info->cppType = t;
    m_ByCpp.emplace(t, info);
    m_Types.push_back(info);
    isNew = true;
    return *info;
}

void TypeRegistry::Alias(std::type_index t, const TypeInfo& info) {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    auto it = m_ByCpp.find(t);
    if (it != m_ByCpp.end() && it->second != &info) {
        // The placeholder made for `t` is not a type of its own.
        TypeInfo* placeholder = it->second;
        std::erase(m_Types, placeholder);
        delete placeholder;
    }
    m_ByCpp[t] = const_cast<TypeInfo*>(&info);
}

void TypeRegistry::Index(TypeInfo& info) {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    m_ByName[info.fullName] = &info;
    if (!info.nameSpace.empty()) m_ByName.emplace(info.name, &info);  // bare name: first wins
}

const TypeInfo* TypeRegistry::FindByName(std::string_view name) const {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    auto it = m_ByName.find(name);
    return it == m_ByName.end() ? nullptr : it->second;
}

const TypeInfo* TypeRegistry::FindByCpp(std::type_index t) const {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    auto it = m_ByCpp.find(t);
    return it == m_ByCpp.end() ? nullptr : it->second;
}

std::vector<TypeInfo*> TypeRegistry::All() const {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    return m_Types;
}

void TypeRegistry::Validate(const TypeInfo& t) {
    auto fail = [&](const std::string& name, const char* what) {
        throw TypeDefinitionError(Format("{0}.{1} {2}", t.fullName, name, what));
    };
    for (size_t i = 0; i < t.fields.size(); ++i) {
        const FieldInfo& f = t.fields[i];
        for (size_t j = 0; j < i; ++j)
            if (t.fields[j].name == f.name)
                fail(f.name, "is declared twice as a field or property");
        for (const MethodInfo& m : t.methods)
            if (m.name == f.name) fail(f.name, "is declared both as a field and as a method");
        for (const EventInfo& e : t.events)
            if (e.name == f.name) fail(f.name, "is declared both as a field and as an event");
    }
    for (size_t i = 0; i < t.methods.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (t.methods[j].name == t.methods[i].name && t.methods[j].SameSignature(t.methods[i]))
                fail(t.methods[i].name, "is declared twice with the same parameters");
}

void TypeRegistry::Validate() const {
    for (const TypeInfo* t : All()) Validate(*t);
}

Variant FieldInfo::Read(const Variant& owner) const {
    if (isStatic) return get(nullptr);
    if (getShared && owner.Kind() == VariantKind::Boxed && owner.AsBoxed().ptr)
        return getShared(owner.AsBoxed().ptr);
    void* self = nullptr;
    if (owner.Kind() == VariantKind::Object) self = owner.AsObject();
    if (owner.Kind() == VariantKind::Boxed) self = owner.AsBoxed().ptr.get();
    if (!self) throw VariantError(Format("{0}: the instance is none", name));
    return get(self);
}

bool TypeInfo::IsA(const TypeInfo* other) const {
    for (const TypeInfo* t = this; t; t = t->base)
        if (t == other) return true;
    return false;
}

const FieldInfo* TypeInfo::FindField(std::string_view n) const {
    for (const TypeInfo* t = this; t; t = t->base)
        for (auto& f : t->fields)
            if (f.name == n) return &f;
    return nullptr;
}

const MethodInfo* TypeInfo::FindMethod(std::string_view n, int argc) const {
    for (const TypeInfo* t = this; t; t = t->base)
        for (auto& m : t->methods)
            if (m.name == n && (argc < 0 || static_cast<int>(m.params.size()) == argc)) return &m;
    return nullptr;
}

std::vector<const MethodInfo*> TypeInfo::FindOverloads(std::string_view n) const {
    std::vector<const MethodInfo*> out;
    for (const TypeInfo* t = this; t; t = t->base)
        for (auto& m : t->methods)
            if (m.name == n) out.push_back(&m);
    return out;
}

const EventInfo* TypeInfo::FindEvent(std::string_view n, bool ignoreCase) const {
    auto same = [&](const std::string& a) {
        if (!ignoreCase) return a == n;
        if (a.size() != n.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            char x = a[i], y = n[i];
            if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
            if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
            if (x != y) return false;
        }
        return true;
    };
    for (const TypeInfo* t = this; t; t = t->base)
        for (auto& e : t->events)
            if (same(e.name)) return &e;
    return nullptr;
}

std::optional<int64_t> TypeInfo::EnumValue(std::string_view n) const {
    for (auto& [k, v] : enumValues)
        if (k == n) return v;
    return std::nullopt;
}

namespace reflect {

void ThrowMismatch(const TypeInfo& want, const Variant& got) {
    std::string gotName = VariantKindName(got.Kind());
    if (got.Kind() == VariantKind::Script) gotName = got.AsScript()->KindName();
    if (got.Kind() == VariantKind::Boxed && got.AsBoxed().type)
        gotName = got.AsBoxed().type->fullName;
    if (got.Kind() == VariantKind::Object && got.AsObject()) gotName = got.AsObject()->TypeName();
    throw VariantError(Format("expected {0}, got {1}", want.fullName, gotName));
}

Variant ConvertScript(const Variant& v, const TypeInfo& want) {
    Variant plain = v.AsScript()->Convert(&want);
    if (plain.Kind() == VariantKind::Script) ThrowMismatch(want, v);
    return plain;
}

void ThrowArgCount(std::string_view member, size_t want, size_t got) {
    throw VariantError(Format("{0}: expected {1} arguments, got {2}", member, want, got));
}

std::string BuiltinName(std::type_index t) {
    return BareName(DemangledName(t.name()));
}

void DescribeBuiltin(TypeInfo& info, std::type_index t) {
    struct B {
        std::type_index t;
        const char* name;
    };
    static const B builtins[] = {
        {typeid(void), "void"},
        {typeid(bool), "boolean"},
        {typeid(int8_t), "int8"},
        {typeid(uint8_t), "uint8"},
        {typeid(int16_t), "int16"},
        {typeid(uint16_t), "uint16"},
        {typeid(int32_t), "int32"},
        {typeid(uint32_t), "uint32"},
        {typeid(int64_t), "int64"},
        {typeid(uint64_t), "uint64"},
        {typeid(long long), "int64"},
        {typeid(unsigned long long), "uint64"},
        {typeid(float), "float"},
        {typeid(double), "double"},
        {typeid(std::string), "string"},
        {typeid(std::string_view), "string"},
        {typeid(char), "char"},
        {typeid(Variant), "any"},
        {typeid(FunctionPtr), "function"},
    };
    for (auto& b : builtins) {
        if (b.t == t) {
            info.name = info.fullName = b.name;
            return;
        }
    }
}

}  // namespace reflect

void Reflect<Vector2>::Describe(TypeBuilder<Vector2>& t) {
    t.Name("Vector2")
        .Constructor<>()
        .Constructor<float, float>()
        .Field("x", &Vector2::x)
        .Field("y", &Vector2::y);
}
void Reflect<Vector3>::Describe(TypeBuilder<Vector3>& t) {
    t.Name("Vector3")
        .Constructor<>()
        .Constructor<float, float, float>()
        .Field("x", &Vector3::x)
        .Field("y", &Vector3::y)
        .Field("z", &Vector3::z);
}
void Reflect<Vector4>::Describe(TypeBuilder<Vector4>& t) {
    t.Name("Vector4")
        .Constructor<>()
        .Constructor<float, float, float, float>()
        .Field("x", &Vector4::x)
        .Field("y", &Vector4::y)
        .Field("z", &Vector4::z)
        .Field("w", &Vector4::w);
}
void Reflect<Quaternion>::Describe(TypeBuilder<Quaternion>& t) {
    t.Name("Quaternion")
        .Constructor<>()
        .Constructor<float, float, float, float>()
        .Field("x", &Quaternion::x)
        .Field("y", &Quaternion::y)
        .Field("z", &Quaternion::z)
        .Field("w", &Quaternion::w);
}
void Reflect<Rect>::Describe(TypeBuilder<Rect>& t) {
    t.Name("Rect")
        .Constructor<>()
        .Constructor<float, float, float, float>()
        .Field("x", &Rect::x)
        .Field("y", &Rect::y)
        .Field("width", &Rect::width)
        .Field("height", &Rect::height);
}
void Reflect<Color>::Describe(TypeBuilder<Color>& t) {
    t.Name("Color")
        .Constructor<>()
        .Constructor<float, float, float, float>()
        .Field("r", &Color::r)
        .Field("g", &Color::g)
        .Field("b", &Color::b)
        .Field("a", &Color::a);
}
void Reflect<Object>::Describe(TypeBuilder<Object>& t) {
    t.Name("Object")
        .Property(
            "name", [](const Object& o) { return o.GetName(); },
            [](Object& o, std::string n) { o.SetName(std::move(n)); })
        .Method("GetInstanceID", &Object::GetInstanceID);
}
void Reflect<Node>::Describe(TypeBuilder<Node>& t) {
    t.Name("Node")
        .Base<Object>()
        .Field("localPosition", &Node::localPosition)
        .Field("localRotation", &Node::localRotation)
        .Field("localScale", &Node::localScale)
        .Field("layer", &Node::layer)
        .Field("tag", &Node::tag)
        .Property("activeSelf", &Node::GetActiveSelf)
        .Property("activeInHierarchy", &Node::GetActiveInHierarchy)
        .Property("parent", [](const Node& n) { return n.GetParent(); })
        .Property("childCount", [](const Node& n) { return static_cast<int>(n.GetChildCount()); })
        .Method("SetActive", &Node::SetActive)
        .MethodOf("GetChild", [](Node& n, int i) { return n.GetChild(static_cast<size_t>(i)); })
        .MethodOf("Find", [](Node& n, const std::string& path) { return n.Find(path); })
        .MethodOf("SetParent", [](Node& n, Node* p) { n.SetParent(p, true); })
        .Method("GetSiblingIndex", &Node::GetSiblingIndex)
        .Method("SetSiblingIndex", &Node::SetSiblingIndex)
        .Method("SetAsLastSibling", &Node::SetAsLastSibling)
        .Method("SetAsFirstSibling", &Node::SetAsFirstSibling)
        .Method("GetPath", &Node::GetPath);
}
void Reflect<Component>::Describe(TypeBuilder<Component>& t) {
    t.Name("Component")
        .Base<Object>()
        .Property("node", [](const Component& c) { return c.GetNode(); })
        .Property("enabled", &Component::GetEnabled, &Component::SetEnabled)
        .Method("IsActiveAndEnabled", &Component::IsActiveAndEnabled)
        .MethodOf("Invoke", [](Component& c, const std::string& name, double delay) {
            c.Invoke(name, delay);
        });
}

}  // namespace engine
