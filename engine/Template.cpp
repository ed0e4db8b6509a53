#include "engine/Template.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string_view>

#include "engine/Debug.h"
#include "engine/Format.h"
#include "engine/JsonLimits.h"
#include "engine/Scene.h"
#include "engine/TypeRegistry.h"
#include "engine/World.h"

namespace engine {

using json = nlohmann::json;

struct Template::Impl {
    json root;
};

Template::~Template() = default;

namespace {

// A field whose value holds references: set once the whole tree is built.
struct DeferredField {
    Ref<Component> owner;
    const FieldInfo* field;
    const json* value;
    std::string where;
};

struct BuildContext {
    std::string origin;
    std::vector<DeferredField> deferred;
    Node* root = nullptr;  // set once the tree is built: references resolve against it
    int depth = 0;
};

AssetResolver& TheAssetResolver() {
    static AssetResolver resolver;
    return resolver;
}

// Whether values of the type can hold object references (directly, in lists,
// maps or records).
bool HoldsReferences(const TypeInfo& t, int depth = 0) {
    if (depth > 8) return false;
    switch (t.kind) {
        case TypeKind::Object:
            return true;
        case TypeKind::List:
        case TypeKind::Map:
            return t.element && HoldsReferences(*t.element, depth + 1);
        case TypeKind::Value:
        case TypeKind::Class:
            for (const TypeInfo* b = &t; b; b = b->base)
                for (auto& f : b->fields)
                    if (!f.isStatic && f.set && f.type && HoldsReferences(*f.type, depth + 1))
                        return true;
            return false;
        default:
            return false;
    }
}

bool IsAssetType(const TypeInfo& t) {
    return &t != &TypeRegistry::Get<Object>() && !t.IsA(&TypeRegistry::Get<Node>()) &&
           !t.IsA(&TypeRegistry::Get<Component>());
}

// Deeper trees are refused rather than risking the stack.
constexpr int kMaxDepth = Template::kMaxNodeDepth;

TemplateAssetResolver& BundleAssetResolver() {
    static TemplateAssetResolver resolver;
    return resolver;
}

// The registry's self pointer for an engine object.
void* Self(Object* o) {
    return o;
}

[[noreturn]] void Fail(const BuildContext& ctx, const std::string& where, const std::string& why) {
    throw TemplateError(Format("{0}: {1}: {2}", ctx.origin, where, why));
}

// Edits from `a` to `b` (letter case aside; swapping two neighbours is one).
size_t EditDistance(std::string_view a, std::string_view b) {
    auto same = [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    };
    const size_t n = a.size(), m = b.size();
    std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1));
    for (size_t i = 0; i <= n; ++i) d[i][0] = i;
    for (size_t j = 0; j <= m; ++j) d[0][j] = j;
    for (size_t i = 1; i <= n; ++i)
        for (size_t j = 1; j <= m; ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (same(a[i - 1], b[j - 1]) ? 0 : 1)});
            if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[n][m];
}

// " (did you mean X?)" for the known name nearest to `name`, when one is near
// enough to be what was meant; "" otherwise.
std::string Suggest(std::string_view name, const std::vector<std::string_view>& known) {
    // Names far longer than any known one are no typo of them (and cost no table).
    constexpr size_t kLongest = 128;
    if (name.empty() || name.size() > kLongest) return "";
    std::string_view best;
    size_t bestDistance = (name.size() + 2) / 4 + 1;  // a quarter of the letters, at least one
    for (std::string_view k : known) {
        if (k.empty() || k == name || k.size() > kLongest) continue;
        const size_t distance = EditDistance(name, k);
        if (distance < bestDistance) {
            best = k;
            bestDistance = distance;
        }
    }
    return best.empty() ? "" : Format(" (did you mean {0}?)", best);
}

// The settable instance fields of a type and its bases.
std::vector<std::string_view> SettableFields(const TypeInfo& type) {
    std::vector<std::string_view> names;
    for (const TypeInfo* t = &type; t; t = t->base)
        for (auto& f : t->fields)
            if (!f.isStatic && f.set) names.push_back(f.name);
    return names;
}

std::string SuggestComponentType(std::string_view name) {
    std::vector<std::string_view> names;
    const std::vector<TypeInfo*> all = TypeRegistry::Instance().All();
    for (const TypeInfo* t : all)
        if (t->addComponent) names.push_back(t->name);
    return Suggest(name, names);
}

Vector2 ReadVec2(const json& j, const BuildContext& ctx, const std::string& where) {
    if (!j.is_array() || j.size() != 2 || !j[0].is_number() || !j[1].is_number())
        Fail(ctx, where, "expected [x, y]");
    return {j[0].get<float>(), j[1].get<float>()};
}

Quaternion ReadQuat(const json& j, const BuildContext& ctx, const std::string& where) {
    if (!j.is_array() || j.size() != 4) Fail(ctx, where, "expected [x, y, z, w]");
    for (auto& e : j)
        if (!e.is_number()) Fail(ctx, where, "expected numbers");
    return {j[0].get<float>(), j[1].get<float>(), j[2].get<float>(), j[3].get<float>()};
}

Vector3 ReadVec3(const json& j, const BuildContext& ctx, const std::string& where) {
    if (!j.is_array() || j.size() != 3) Fail(ctx, where, "expected [x, y, z]");
    for (auto& e : j)
        if (!e.is_number()) Fail(ctx, where, "expected numbers");
    return {j[0].get<float>(), j[1].get<float>(), j[2].get<float>()};
}

Variant FromJson(const json& j, const TypeInfo& type, const BuildContext& ctx,
                 const std::string& where);
Variant ObjectFromJson(const json& j, const TypeInfo& type, const BuildContext& ctx,
                       const std::string& where);

// An integer that fits the field's type; anything else is an error, not a wrapped value.
Variant IntegerFromJson(const json& j, Primitive p, const BuildContext& ctx,
                        const std::string& where) {
    auto range = [](Primitive q) -> std::pair<int64_t, uint64_t> {
        switch (q) {
            case Primitive::Int8:
                return {INT8_MIN, INT8_MAX};
            case Primitive::UInt8:
                return {0, UINT8_MAX};
            case Primitive::Int16:
                return {INT16_MIN, INT16_MAX};
            case Primitive::UInt16:
                return {0, UINT16_MAX};
            case Primitive::Int32:
                return {INT32_MIN, INT32_MAX};
            case Primitive::UInt32:
                return {0, UINT32_MAX};
            case Primitive::UInt64:
                return {0, UINT64_MAX};
            default:
                return {INT64_MIN, INT64_MAX};
        }
    };
    auto [lo, hi] = range(p);
    bool fits;
    if (j.is_number_unsigned()) {
        fits = j.get<uint64_t>() <= hi;
    } else {
        int64_t v = j.get<int64_t>();
        fits = v >= lo && (v < 0 || static_cast<uint64_t>(v) <= hi);
    }
    if (!fits) Fail(ctx, where, Format("{0} is out of range", j.dump()));
    // 64-bit unsigned values above the signed range keep their bits.
    if (j.is_number_unsigned()) return Variant(static_cast<int64_t>(j.get<uint64_t>()));
    return Variant(j.get<int64_t>());
}

Variant ValueFromJson(const json& j, const TypeInfo& type, const BuildContext& ctx,
                      const std::string& where) {
    if (!type.makeDefault) Fail(ctx, where, "type " + type.fullName + " cannot be made from data");
    Variant box = type.makeDefault();
    void* self = box.AsBoxed().ptr.get();
    std::vector<const FieldInfo*> fields;
    for (auto& f : type.fields)
        if (!f.isStatic && f.set) fields.push_back(&f);
    if (j.is_array()) {
        if (j.size() != fields.size())
            Fail(ctx, where, Format("expected {0} numbers for {1}", fields.size(), type.fullName));
        for (size_t i = 0; i < fields.size(); ++i)
            fields[i]->set(self, FromJson(j[i], *fields[i]->type, ctx, where));
    } else if (j.is_object()) {
        for (auto it = j.begin(); it != j.end(); ++it) {
            const FieldInfo* f = type.FindField(it.key());
            if (!f || !f->set)
                Fail(ctx, where,
                     type.fullName + " has no field " + it.key() +
                         Suggest(it.key(), SettableFields(type)));
            f->set(self, FromJson(it.value(), *f->type, ctx, where + "." + it.key()));
        }
    } else {
        Fail(ctx, where, "expected an array or object for " + type.fullName);
    }
    return box;
}

Variant FromJson(const json& j, const TypeInfo& type, const BuildContext& ctx,
                 const std::string& where) {
    if (j.is_null()) return Variant();
    switch (type.kind) {
        case TypeKind::Primitive:
            if (type.primitive == Primitive::Bool) {
                if (!j.is_boolean()) Fail(ctx, where, "expected a boolean");
                return Variant(j.get<bool>());
            }
            if (type.primitive == Primitive::String) {
                if (!j.is_string()) Fail(ctx, where, "expected a string");
                return Variant(j.get<std::string>());
            }
            if (!j.is_number()) Fail(ctx, where, "expected a number");
            if (type.primitive == Primitive::Float || type.primitive == Primitive::Double)
                return Variant(j.get<double>());
            if (!j.is_number_integer()) Fail(ctx, where, "expected an integer");
            return IntegerFromJson(j, type.primitive, ctx, where);
        case TypeKind::Enum:
            if (j.is_number_integer()) return Variant(j.get<int64_t>());
            if (j.is_string()) {
                const std::string name = j.get<std::string>();
                if (auto v = type.EnumValue(name)) return Variant(*v);
                std::vector<std::string_view> names;
                for (auto& e : type.enumValues) names.push_back(e.first);
                Fail(ctx, where, type.fullName + " has no value " + name + Suggest(name, names));
            }
            Fail(ctx, where, "expected an enum name or integer");
        case TypeKind::Any:
            if (j.is_boolean()) return Variant(j.get<bool>());
            if (j.is_number_integer()) return Variant(j.get<int64_t>());
            if (j.is_number()) return Variant(j.get<double>());
            if (j.is_string()) return Variant(j.get<std::string>());
            Fail(ctx, where, "unsupported value");
        case TypeKind::Value:
        case TypeKind::Class:
            return ValueFromJson(j, type, ctx, where);
        case TypeKind::Object:
            return ObjectFromJson(j, type, ctx, where);
        case TypeKind::List: {
            if (!j.is_array()) Fail(ctx, where, "expected an array");
            VariantList items;
            for (size_t i = 0; i < j.size(); ++i)
                items.push_back(FromJson(j[i], *type.element, ctx, Format("{0}[{1}]", where, i)));
            return Variant::List(std::move(items));
        }
        case TypeKind::Map: {
            if (!j.is_object()) Fail(ctx, where, "expected an object");
            VariantMap entries;
            const bool numericKey = type.key->kind == TypeKind::Primitive &&
                                    type.key->primitive != Primitive::String &&
                                    type.key->primitive != Primitive::Bool;
            for (auto it = j.begin(); it != j.end(); ++it) {
                // Object keys are text; numeric key types read them as numbers.
                json keyJson = json(it.key());
                if (numericKey) {
                    keyJson = json::parse(it.key(), nullptr, false);
                    if (keyJson.is_discarded() || !keyJson.is_number())
                        Fail(ctx, where, "key \"" + it.key() + "\" is not a number");
                }
                Variant key = FromJson(keyJson, *type.key, ctx, where);
                entries.emplace_back(
                    key, FromJson(it.value(), *type.element, ctx, where + "." + it.key()));
            }
            return Variant::Map(std::move(entries));
        }
        default:
            Fail(ctx, where, "fields of type " + type.fullName + " cannot be set from data");
    }
}

std::unique_ptr<Node> BuildNode(const json& j, BuildContext& ctx, const std::string& where) {
    if (!j.is_object()) Fail(ctx, where, "a node must be an object");
    // The root is at depth 0: kMaxDepth levels in all.
    if (ctx.depth >= kMaxDepth) Fail(ctx, where, Format("nodes nest deeper than {0}", kMaxDepth));
    std::string name = "Node";
    if (auto n = j.find("name"); n != j.end()) {
        if (!n->is_string()) Fail(ctx, where, "\"name\" must be a string");
        name = n->get<std::string>();
    }
    std::string here = where.empty() ? name : where + "/" + name;
    auto node = std::make_unique<Node>(name);
    for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string& k = it.key();
        const json& v = it.value();
        if (k == "name" || k == "components" || k == "children") continue;
        if (k == "active") {
            if (!v.is_boolean()) Fail(ctx, here, "\"active\" must be a boolean");
            node->SetActive(v.get<bool>());
        } else if (k == "layer") {
            if (!v.is_number_integer()) Fail(ctx, here, "\"layer\" must be an integer");
            node->layer = v.get<int>();
        } else if (k == "tag") {
            if (!v.is_string()) Fail(ctx, here, "\"tag\" must be a string");
            node->tag = v.get<std::string>();
        } else if (k == "position") {
            node->localPosition = ReadVec3(v, ctx, here + ".position");
        } else if (k == "scale") {
            node->localScale = ReadVec3(v, ctx, here + ".scale");
        } else if (k == "rotation") {
            node->localRotation = ReadQuat(v, ctx, here + ".rotation");
        } else if (k == "rect") {
            if (!v.is_object()) Fail(ctx, here, "\"rect\" must be an object");
            LayoutRect& rect = node->EditRect();
            for (auto r = v.begin(); r != v.end(); ++r) {
                std::string w = here + ".rect." + r.key();
                if (r.key() == "anchorMin")
                    rect.anchorMin = ReadVec2(r.value(), ctx, w);
                else if (r.key() == "anchorMax")
                    rect.anchorMax = ReadVec2(r.value(), ctx, w);
                else if (r.key() == "anchoredPosition")
                    rect.anchoredPosition = ReadVec2(r.value(), ctx, w);
                else if (r.key() == "sizeDelta")
                    rect.sizeDelta = ReadVec2(r.value(), ctx, w);
                else if (r.key() == "pivot")
                    rect.pivot = ReadVec2(r.value(), ctx, w);
                else
                    Fail(ctx, w,
                         "unknown rectangle field" +
                             Suggest(r.key(), {"anchorMin", "anchorMax", "anchoredPosition",
                                               "sizeDelta", "pivot"}));
            }
        } else {
            Fail(ctx, here,
                 "unknown node key \"" + k + "\"" +
                     Suggest(k, {"name", "active", "layer", "tag", "position", "scale", "rotation",
                                 "rect", "components", "children"}));
        }
    }
    if (j.contains("components")) {
        const json& comps = j["components"];
        if (!comps.is_array()) Fail(ctx, here, "\"components\" must be an array");
        for (auto& cj : comps) {
            if (!cj.is_object() || !cj.contains("type") || !cj["type"].is_string())
                Fail(ctx, here, "a component needs a \"type\"");
            std::string typeName = cj["type"].get<std::string>();
            const TypeInfo* type = TypeRegistry::Instance().FindByName(typeName);
            if (!type || !type->addComponent)
                Fail(ctx, here,
                     "unknown component type " + typeName + SuggestComponentType(typeName));
            Component* c = type->addComponent(node.get());
            std::string cw = here + ":" + typeName;
            if (cj.contains("enabled")) {
                if (!cj["enabled"].is_boolean()) Fail(ctx, cw, "\"enabled\" must be a boolean");
                c->SetEnabled(cj["enabled"].get<bool>());
            }
            if (!cj.contains("fields")) continue;
            const json& fields = cj["fields"];
            if (!fields.is_object()) Fail(ctx, cw, "\"fields\" must be an object");
            for (auto f = fields.begin(); f != fields.end(); ++f) {
                const FieldInfo* fi = type->FindField(f.key());
                std::string fw = cw + "." + f.key();
                if (!fi || fi->isStatic || !fi->set)
                    Fail(
                        ctx, fw,
                        "no settable field of that name" + Suggest(f.key(), SettableFields(*type)));
                if (HoldsReferences(*fi->type)) {
                    if (!f.value().is_null())
                        ctx.deferred.push_back({Ref<Component>(c), fi, &f.value(), fw});
                    continue;
                }
                try {
                    fi->set(Self(c), FromJson(f.value(), *fi->type, ctx, fw));
                } catch (const VariantError& e) {
                    Fail(ctx, fw, e.what());
                }
            }
        }
    }
    if (j.contains("children")) {
        const json& kids = j["children"];
        if (!kids.is_array()) Fail(ctx, here, "\"children\" must be an array");
        ++ctx.depth;
        for (auto& kj : kids) node->AddChild(BuildNode(kj, ctx, here));
        --ctx.depth;
    }
    return node;
}

// `where` is the field that holds the reference.
Object* ResolveRef(const std::string& nodePath, const std::string& componentType,
                   const BuildContext& ctx, const std::string& where) {
    Node* target = ctx.root->Find(nodePath);
    if (!target)
        Fail(ctx, where, Format("reference to \"{0}\", a node that is not in the tree", nodePath));
    if (componentType.empty()) return target;
    const TypeInfo* type = TypeRegistry::Instance().FindByName(componentType);
    if (!type)
        Fail(ctx, where,
             "unknown component type " + componentType + SuggestComponentType(componentType));
    for (auto& c : target->Components()) {
        const TypeInfo* ct = TypeRegistry::Instance().FindByObject(*c);
        if (ct && ct->IsA(type)) return c.get();
    }
    Fail(ctx, where, Format("reference to \"{0}\": node has no {1}", nodePath, componentType));
}

// A node or component inside the tree ({"node": path[, "component": type]}), or
// an asset by path (sprites, textures) through the installed resolver.
Variant ObjectFromJson(const json& j, const TypeInfo& type, const BuildContext& ctx,
                       const std::string& where) {
    if (j.is_null()) return Variant();
    if (j.is_string() && IsAssetType(type)) {
        std::string path = j.get<std::string>();
        Object* asset = TheAssetResolver() ? TheAssetResolver()(path, type) : nullptr;
        if (!asset)
            Debug::LogWarningFormat("{0}: {1}: no {2} \"{3}\"; the field stays empty", ctx.origin,
                                    where, type.fullName, path);
        return Variant(asset);
    }
    if (j.is_object() && j.contains("bundle")) {
        // An asset of a bundle ({"bundle": name, "asset": name}).
        if (!j["bundle"].is_string() || !j.contains("asset") || !j["asset"].is_string())
            Fail(ctx, where, "an asset is {\"bundle\": name, \"asset\": name}");
        if (!BundleAssetResolver()) Fail(ctx, where, "no asset bundles here to resolve it");
        try {
            return Variant(BundleAssetResolver()(j["bundle"].get<std::string>(),
                                                 j["asset"].get<std::string>()));
        } catch (const TemplateError&) {
            throw;
        } catch (const std::exception& e) {
            Fail(ctx, where, e.what());
        }
    }
    if (!j.is_object() || !j.contains("node") || !j["node"].is_string())
        Fail(ctx, where, "a reference is {\"node\": path[, \"component\": type]}");
    if (!ctx.root) Fail(ctx, where, "a reference outside a tree");
    std::string compType = j.value("component", std::string());
    if (compType.empty() && type.isComponent) compType = type.fullName;
    return Variant(ResolveRef(j["node"].get<std::string>(), compType, ctx, where));
}

std::unique_ptr<Node> BuildTree(const json& j, const std::string& origin) {
    BuildContext ctx{origin, {}};
    auto root = BuildNode(j, ctx, "");
    ctx.root = root.get();
    for (auto& d : ctx.deferred) {
        Component* owner = d.owner.Get();
        if (!owner) continue;
        try {
            d.field->set(Self(owner), FromJson(*d.value, *d.field->type, ctx, d.where));
        } catch (const VariantError& e) {
            Fail(ctx, d.where, e.what());
        }
    }
    return root;
}

void Attach(std::unique_ptr<Node> root, Node* parent) {
    Node* raw = root.get();
    if (parent)
        parent->AddChild(std::move(root));
    else
        World::Instance().GetActiveScene()->AddRoot(std::move(root));
    World::Instance().OnNodeActivated(raw);
}

// ---- deep copy ----

// Object handles into the copied tree (also inside lists and maps) point at the copies.
void Remap(Variant& v, const std::map<Object*, Object*>& map) {
    switch (v.Kind()) {
        case VariantKind::Object:
            if (auto it = map.find(v.AsObject()); it != map.end()) v = Variant(it->second);
            break;
        case VariantKind::List:
            for (auto& e : v.AsList()) Remap(e, map);
            break;
        case VariantKind::Map:
            for (auto& [k, e] : v.AsMap()) Remap(e, map);
            break;
        case VariantKind::Boxed: {
            // A record holding references: remapped in a fresh copy, so the
            // original (which the box may share) is left alone.
            const Boxed& b = v.AsBoxed();
            if (!b.type || !b.type->makeDefault || !HoldsReferences(*b.type)) break;
            Variant copy = b.type->makeDefault();
            void* dst = copy.AsBoxed().ptr.get();
            for (const TypeInfo* t = b.type; t; t = t->base)
                for (auto& f : t->fields) {
                    if (f.isStatic || f.isProperty || !f.get || !f.set) continue;
                    Variant e = f.get(b.ptr.get());
                    Remap(e, map);
                    f.set(dst, e);
                }
            v = copy;
            break;
        }
        default:
            break;
    }
}

std::unique_ptr<Node> CloneNode(Node* src, std::map<Object*, Object*>& map,
                                std::vector<std::pair<Component*, Component*>>& comps) {
    auto n = std::make_unique<Node>(src->GetName());
    map[src] = n.get();
    n->localPosition = src->localPosition;
    n->localRotation = src->localRotation;
    n->localScale = src->localScale;
    if (src->HasRect()) n->SetRect(src->GetRect());
    n->layer = src->layer;
    n->tag = src->tag;
    if (!src->GetActiveSelf()) n->SetActive(false);
    for (auto& c : src->Components()) {
        const TypeInfo* type = TypeRegistry::Instance().FindByObject(*c);
        if (!type || !type->addComponent) {
            Debug::LogWarningFormat("Instantiate: {0} on {1} is not registered and was not copied",
                                    c->TypeName(), src->GetName());
            continue;
        }
        Component* copy = type->addComponent(n.get());
        copy->SetEnabled(c->GetEnabled());
        map[c.get()] = copy;
        comps.emplace_back(c.get(), copy);
    }
    for (auto& ch : src->Children()) n->AddChild(CloneNode(ch.get(), map, comps));
    return n;
}

}  // namespace

void SetTemplateAssetResolver(TemplateAssetResolver resolver) {
    BundleAssetResolver() = std::move(resolver);
}
void SetAssetResolver(AssetResolver resolver) {
    TheAssetResolver() = std::move(resolver);
}

std::shared_ptr<Template> Template::Parse(std::string_view text, std::string origin) {
    std::string error;
    json j = ParseJsonLimited(text, error, Template::kMaxJsonDepth);
    if (j.is_discarded()) throw TemplateError(origin + ": " + error);
    if (!j.is_object()) throw TemplateError(origin + ": a template is one node object");
    auto t = std::make_shared<Template>();
    t->m_Origin = std::move(origin);
    t->m_Impl = std::make_unique<Impl>();
    t->m_Impl->root = std::move(j);
    // Build once to report errors now rather than at first use.
    auto root = t->Build();
    t->SetName(t->m_Impl->root.contains("name") ? root->GetName() : std::string("Template"));
    return t;
}

std::unique_ptr<Node> Template::Build() const {
    return BuildTree(m_Impl->root, m_Origin);
}

std::vector<std::unique_ptr<Node>> BuildSceneNodes(std::string_view text, std::string_view origin) {
    std::string error;
    json j = ParseJsonLimited(text, error, Template::kMaxJsonDepth);
    if (j.is_discarded()) throw TemplateError(std::string(origin) + ": " + error);
    if (!j.is_object() || !j.contains("nodes") || !j["nodes"].is_array())
        throw TemplateError(std::string(origin) + ": a scene is {\"nodes\": [...]}");
    std::vector<std::unique_ptr<Node>> roots;
    for (auto& n : j["nodes"]) roots.push_back(BuildTree(n, std::string(origin)));
    return roots;
}

Node* Instantiate(const Template& t, Node* parent) {
    auto root = t.Build();
    Node* raw = root.get();
    Attach(std::move(root), parent);
    return raw;
}

Node* Instantiate(Node* original, Node* parent) {
    if (!original) return nullptr;
    std::map<Object*, Object*> map;
    std::vector<std::pair<Component*, Component*>> comps;
    auto root = CloneNode(original, map, comps);
    // Copy fields; references into the copied tree point at the copies.
    for (auto& pair : comps) {
        Component* src = pair.first;
        Component* dst = pair.second;
        for (const TypeInfo* t = TypeRegistry::Instance().FindByObject(*src); t; t = t->base) {
            for (auto& f : t->fields) {
                if (f.isStatic || f.isProperty || !f.get || !f.set) continue;
                World::Guard([&] {
                    Variant v = f.get(Self(src));
                    Remap(v, map);
                    f.set(Self(dst), v);
                });
            }
        }
    }
    Node* raw = root.get();
    Attach(std::move(root), parent);
    return raw;
}

}  // namespace engine
