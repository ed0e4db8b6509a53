#include "script/LuaApiWriter.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "engine/FileWrite.h"
#include "engine/TypeRegistry.h"
#include "script/LuaApiDocs.h"
#include "script/LuaBinding.h"
#include "script/ScriptRunner.h"
#include "script/ScriptTypes.h"

namespace brio::lua {

using engine::FieldInfo;
using engine::MethodInfo;
using engine::Primitive;
using engine::TypeInfo;
using engine::TypeKind;

namespace {

// The pseudo-class of `brio script`'s Host table: described like a class,
// checked against the table itself.
const char* const kHost = "Host";

std::vector<const TypeInfo*> BoundTypes() {
    std::vector<const TypeInfo*> out;
    for (const TypeInfo* t : engine::TypeRegistry::Instance().All())
        if (LuaBinding::IsBound(t)) out.push_back(t);
    std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->fullName < b->fullName; });
    return out;
}

// ---- the model: what a class offers, each member with its forms ----

struct Form {
    bool isStatic = false;
    bool isCtor = false;
    std::vector<const TypeInfo*> params;
    const TypeInfo* result = nullptr;
};

struct Member {
    enum class Kind { Call, Field, Value } kind = Kind::Call;
    std::string name;
    std::vector<Form> forms;  // calls, in registration order
    const FieldInfo* field = nullptr;
    int64_t value = 0;           // enum values
    bool autoDescribed = false;  // New() of a value made with its defaults
};

struct ClassModel {
    const TypeInfo* type = nullptr;  // null: the Host table
    std::string name;
    std::vector<Member> members;
    const ApiClass* doc = nullptr;
    std::vector<const ApiEntry*> entries;
};

bool IsVoid(const TypeInfo* t) {
    return !t || t->kind == TypeKind::Void;
}

ClassModel Collect(const TypeInfo* t) {
    ClassModel c;
    c.type = t;
    c.name = t->fullName;
    auto call = [&c](const std::string& name) -> Member& {
        for (auto& m : c.members)
            if (m.kind == Member::Kind::Call && m.name == name) return m;
        Member m;
        m.name = name;
        c.members.push_back(std::move(m));
        return c.members.back();
    };
    if (t->kind == TypeKind::Enum) {
        for (auto& [name, v] : t->enumValues) {
            Member m;
            m.kind = Member::Kind::Value;
            m.name = name;
            m.value = v;
            c.members.push_back(std::move(m));
        }
        return c;
    }
    // New() of a class whose members are all static (Application, Time...) makes
    // nothing a script can use: it is left out.
    bool instanceMembers = false;
    for (auto& mi : t->methods) instanceMembers = instanceMembers || (mi.isPublic && !mi.isStatic);
    for (auto& f : t->fields) instanceMembers = instanceMembers || (f.isPublic && !f.isStatic);
    for (const TypeInfo* b = t->base; b && !instanceMembers; b = b->base)
        instanceMembers = !b->methods.empty() || !b->fields.empty();
    if (!t->isComponent && (!t->constructors.empty() || (t->makeDefault && instanceMembers))) {
        Member& m = call("New");
        if (t->constructors.empty()) m.forms.push_back({true, true, {}, t});
        for (auto& k : t->constructors) m.forms.push_back({true, true, k.params, t});
        // New() needs no words of its own.
        m.autoDescribed = true;
    }
    for (auto& mi : t->methods) {
        if (!mi.isPublic) continue;
        Member& m = call(mi.name);
        m.forms.push_back({mi.isStatic, false, mi.params, mi.returnType});
    }
    for (auto& f : t->fields) {
        if (!f.isPublic) continue;
        Member m;
        m.kind = Member::Kind::Field;
        m.name = f.name;
        m.field = &f;
        c.members.push_back(std::move(m));
    }
    return c;
}

ClassModel CollectHost() {
    ClassModel c;
    c.name = kHost;
    for (auto& h : HostMembers()) {
        Member m;
        m.name = h.name;
        m.kind = h.isFunction ? Member::Kind::Call : Member::Kind::Field;
        c.members.push_back(std::move(m));
    }
    return c;
}

std::string ArgsText(size_t n) {
    return n == 1 ? "1 argument" : std::to_string(n) + " arguments";
}

// The distinct argument counts of a call, in first-seen order.
std::vector<size_t> Counts(const Member& m) {
    std::vector<size_t> out;
    for (auto& f : m.forms)
        if (std::find(out.begin(), out.end(), f.params.size()) == out.end())
            out.push_back(f.params.size());
    return out;
}

// ---- Lua types ----

std::string LowerFirst(std::string s) {
    if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
    return s;
}

// A variable name for an instance of a class: "UIEventListener" -> "uiEventListener",
// "CSVParser" -> "csvParser", "TCP_Head" -> "tcpHead".
std::string InstanceName(const std::string& cls) {
    std::string s;
    for (char c : cls)
        if (c != '_') s += c;
    auto up = [&s](size_t i) {
        return i < s.size() && std::isupper(static_cast<unsigned char>(s[i]));
    };
    size_t run = 0;
    while (up(run)) ++run;
    // Lower the leading capitals, but the last of several when a word follows it.
    size_t lower = run > 1 && run < s.size() && std::islower(static_cast<unsigned char>(s[run]))
                       ? run - 1
                       : run;
    for (size_t i = 0; i < lower; ++i)
        s[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
    return s.empty() ? "obj" : s;
}

// The nearest bound type of an object or plain class (a base scripts know).
const TypeInfo* BoundOrBase(const TypeInfo* t) {
    for (; t; t = t->base)
        if (LuaBinding::IsBound(t)) return t;
    return nullptr;
}

std::string LuaType(const TypeInfo* t, bool param, const ApiParam* given = nullptr);

// Names for a callback's arguments: the description's, else from their types.
std::vector<std::string> CallbackNames(const TypeInfo* fn, const std::vector<std::string>* given) {
    std::vector<std::string> names;
    std::map<std::string, int> used;
    for (size_t i = 0; i < fn->params.size(); ++i) {
        if (given && i < given->size()) {
            names.push_back((*given)[i]);
            continue;
        }
        const TypeInfo* p = fn->params[i];
        std::string n = "value";
        if (p) {
            switch (p->kind) {
                case TypeKind::Primitive:
                    n = p->primitive == Primitive::Bool     ? "ok"
                        : p->primitive == Primitive::String ? "text"
                                                            : "value";
                    break;
                case TypeKind::List:
                    n = "list";
                    break;
                case TypeKind::Map:
                    n = "map";
                    break;
                case TypeKind::Function:
                    n = "fn";
                    break;
                case TypeKind::Enum:
                case TypeKind::Value:
                case TypeKind::Class:
                case TypeKind::Object:
                    if (const TypeInfo* b = p->kind == TypeKind::Enum ? p : BoundOrBase(p))
                        n = LowerFirst(b->name);
                    break;
                default:
                    break;
            }
        }
        int k = ++used[n];
        names.push_back(k == 1 ? n : n + std::to_string(k));
    }
    return names;
}

std::string LuaType(const TypeInfo* t, bool param, const ApiParam* given) {
    const std::vector<std::string>* cbNames =
        given && !given->callbackArgs.empty() ? &given->callbackArgs : nullptr;
    if (!t) return "any";
    switch (t->kind) {
        case TypeKind::Void:
            return "nil";
        case TypeKind::Any:
            return "any";
        case TypeKind::Primitive:
            switch (t->primitive) {
                case Primitive::Bool:
                    return "boolean";
                case Primitive::String:
                    return "string";
                case Primitive::Float:
                case Primitive::Double:
                    return "number";
                default:
                    return "integer";
            }
        case TypeKind::Enum:
            return LuaBinding::IsBound(t) ? t->fullName : "integer";
        case TypeKind::List: {
            std::string e = LuaType(t->element, param);
            return param ? e + "[]|List<" + e + ">" : "List<" + e + ">";
        }
        case TypeKind::Map: {
            std::string k = LuaType(t->key, param), v = LuaType(t->element, param);
            return param ? "table<" + k + ", " + v + ">|Map<" + k + ", " + v + ">"
                         : "Map<" + k + ", " + v + ">";
        }
        case TypeKind::Function: {
            if (t->params.empty() && !t->element) {  // any script function
                if (!cbNames) return "function";
                // The description names what the host passes it.
                std::string s = "fun(";
                for (size_t i = 0; i < cbNames->size(); ++i) {
                    const std::string& type = given->callbackTypes[i];
                    s += (i ? ", " : "") + (*cbNames)[i] + ": " + (type.empty() ? "any" : type);
                }
                return s + ")";
            }
            std::vector<std::string> names = CallbackNames(t, cbNames);
            std::string s = "fun(";
            for (size_t i = 0; i < t->params.size(); ++i)
                s += (i ? ", " : "") + names[i] + ": " + LuaType(t->params[i], false);
            s += ")";
            if (!IsVoid(t->element)) s += ": " + LuaType(t->element, true);
            return s;
        }
        default: {
            const TypeInfo* b = BoundOrBase(t);
            return b ? b->fullName : "any";
        }
    }
}

// ---- text helpers ----

std::string Escape(const std::string& s) {  // inside a Markdown table cell
    std::string out;
    for (char c : s) {
        if (c == '|') out += '\\';
        out += c;
    }
    return out;
}

std::string Anchor(const std::string& name) {
    std::string a;
    for (char c : name)
        if (c != '.') a += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return a;
}

// `text` as LuaLS comment lines ("---" each).
std::string LsComment(const std::string& text) {
    std::string out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out += "---" + line + "\n";
    return out;
}

const char* kPreamble = R"(# Lua API

Generated by `brio api --markdown docs/lua-api.md --luals docs/luals` from the type registry and
the descriptions in `script/surface/descriptions.txt`; do not edit by hand. `brio api --luals DIR`
writes the same surface as LuaLS annotations for editors.

## Conventions

- Each class is a global table; namespaced classes live under their namespace table
  (`Custom.FileUtil`) and also answer to their bare name when that global is free.
- `Class.New(...)` constructs; `obj:Method(...)` calls instance methods and
  `Class.Method(...)` static ones; fields and properties read and write as `obj.name`,
  static ones as `Class.name`.
- Overloads are chosen by argument count and Lua types; when none fits, the error names the
  class, the member and the types given. A row per argument count below; the names are the
  arguments' meaning, the types what Lua passes.
- Types: `integer` and `number` are Lua's; `T[]|List<T>` takes a Lua sequence or a list
  proxy, and a result `List<T>` is a proxy (below); `fun(a: A): R` is a Lua function that the
  host calls with those arguments; `function` is any Lua function.
- Enums are tables of integers (`LoadSceneMode.Single`); an enum parameter also takes the
  value's name as a string.
- Byte arrays are Lua strings; 64-bit integers are Lua integers (unsigned values above
  2^63 read as negative integers).
- Parameters of callback type take Lua functions; a Lua function handed to C++ comes back as
  the same function. Callbacks run on the main thread, never inside another thread.
- Lists and maps cross as proxies: `list.Count`, `list[i]` counting from 0 like `Count`,
  `pairs(list)`, `list:Add(v)`, `Insert`, `RemoveAt`, `Remove`, `Clear`, `Contains`,
  `IndexOf`, `ToTable`; `map.Count`, `map[key]` (or `map:Get(key)` for keys named like a
  method), `map:Set`, `ContainsKey`, `Remove`, `Keys`, `Values`, `ToTable`. A container read
  from a field writes its changes back through the field. Lua tables convert to lists (1-based
  sequences) and maps where a parameter asks for one, and to records by field name.
- One userdata stands for one native object, so `==`, `rawequal` and table keys behave. Using
  a destroyed engine object raises an error; `IsNull(obj)` tells whether it is gone.
- Most failures are not raised: they are logged and the result is nil, false, an empty list,
  or a callback called with nil. What does raise a Lua error is said under "Raises".
- Every script file comes through the host's loader: `require("a.b")` reads `a/b` (".lua" or
  byte code by the system flags), `dofile` and `loadfile` likewise; `load` accepts text only.
- The shell calls these script functions, by global name or dotted path: "Main" once after
  "Framework/Main.lua" ran; "UIMgr.ShowWindowEvent" and "UIMgr.HideWindowEvent" (window name,
  window); "MsgManager.DispatchMsg" (net manager, packet) for each received packet;
  "OnLevelWasLoaded" (build index) after each scene load. They are looked up once, after the
  entry script has run: packets that arrive before that, or while "MsgManager.DispatchMsg"
  does not exist, are dropped without a message.

## Globals

| Name | What it is |
|---|---|
| `IsNull(x)` | true for nil and for a destroyed engine object |
| `typeof(x)` | the `Type` of a class table, an object, or a type name; nil when unknown |
| `Looper.Frame`, `Looper.AfterFrame`, `Looper.PhysicsStep` | beats: `:Add(fn [, self])`, `:Remove(fn [, self])`, `:Count()`, `:Clear()`; handlers get the frame's (or step's) seconds; an error in one is logged and the others still run |
| `require("cjson")`, `require("cjson.safe")` | the JSON module |
| [`Host`](#host) | only under `brio script`: runs frames, drives the input, sets the platform facts; `os.exit(n)` ends the script with status n |

## Classes
)";

const char* kLsPreamble = R"(---@meta
-- Brio Shell Lua API, generated by `brio api --luals`; do not edit.

---A list proxy: indexes count from 0; `pairs` walks it.
---@class List<T>
---@field Count integer
local List = {}
---@param v any
function List:Add(v) end
---@param i integer
---@param v any
function List:Insert(i, v) end
---@param i integer
function List:RemoveAt(i) end
---@return boolean
function List:Remove(v) end
function List:Clear() end
---@return boolean
function List:Contains(v) end
---@return integer
function List:IndexOf(v) end
---@return table
function List:ToTable() end

---A map proxy: `map[key]`, or `map:Get(key)` for keys named like a method.
---@class Map<K, V>
---@field Count integer
local Map = {}
function Map:Get(k) end
function Map:Set(k, v) end
---@return boolean
function Map:ContainsKey(k) end
---@return boolean
function Map:Remove(k) end
function Map:Clear() end
---@return List
function Map:Keys() end
---@return List
function Map:Values() end
---@return table
function Map:ToTable() end

---True for nil and for a destroyed engine object.
---@param x any
---@return boolean
function IsNull(x) end
---The `Type` of a class table, an object or a type name; nil when unknown.
---@param x any
---@return Type|nil
function typeof(x) end

---@class Beat
local Beat = {}
---@param fn fun(seconds: number)
---@param self? any
function Beat:Add(fn, self) end
---@param fn fun(seconds: number)
---@param self? any
function Beat:Remove(fn, self) end
---@return integer
function Beat:Count() end
function Beat:Clear() end
---@class Looper
---@field Frame Beat
---@field AfterFrame Beat
---@field PhysicsStep Beat
Looper = {}
)";

}  // namespace

struct LuaApiWriter::Impl {
    const LuaApiDocs* docs = nullptr;
    std::vector<ClassModel> classes;
    ClassModel host;
    std::vector<std::string> problems;

    void Build();
    void Match(ClassModel& c);
    // The entry that describes `m` with `argc` arguments (any count for fields).
    const ApiEntry* EntryFor(const ClassModel& c, const Member& m, size_t argc) const;
    std::string TextFor(const ClassModel& c, const Member& m, size_t argc,
                        std::string* raises) const;

    std::string MarkdownClass(const ClassModel& c) const;
    std::string LsClass(const ClassModel& c, std::set<std::string>& globals) const;
    std::string Signature(const ClassModel& c, const Member& m, const Form& f,
                          const ApiEntry* e) const;
};

LuaApiWriter::LuaApiWriter() : m(std::make_unique<Impl>()) {
    RegisterScriptTypes();
    try {
        m->docs = &LuaApiDocs::BuiltIn();
    } catch (const ApiDocsError& e) {
        static const LuaApiDocs empty = LuaApiDocs::Parse("", "none");
        m->docs = &empty;
        m->problems.push_back(e.what());
    }
    m->Build();
}

LuaApiWriter::LuaApiWriter(const LuaApiDocs& docs) : m(std::make_unique<Impl>()) {
    RegisterScriptTypes();
    m->docs = &docs;
    m->Build();
}

LuaApiWriter::~LuaApiWriter() = default;

const std::vector<std::string>& LuaApiWriter::Problems() const {
    return m->problems;
}

std::string LuaApiWriter::MissingEntries() const {
    std::ostringstream out;
    auto missing = [this](const ClassModel& c) {
        std::ostringstream lines;
        for (const Member& x : c.members) {
            if (x.kind == Member::Kind::Value) continue;
            if (x.kind == Member::Kind::Field) {
                if (m->EntryFor(c, x, 0)) continue;
                lines << "    " << x.name << ": \n";
                if (x.field)
                    lines << "        # " << (x.field->isStatic ? "static " : "")
                          << LuaType(x.field->type, false) << (x.field->set ? "" : ", read-only")
                          << "\n";
                continue;
            }
            if (!c.type) {  // a Host function: described once, whatever its count
                bool described = false;
                for (const ApiEntry* e : c.entries) described = described || e->member == x.name;
                if (!described) lines << "    " << x.name << "(): \n";
                continue;
            }
            for (size_t n : Counts(x)) {
                if (m->EntryFor(c, x, n) || (x.autoDescribed && n == 0)) continue;
                for (const Form& f : x.forms) {
                    if (f.params.size() != n) continue;
                    std::string names, types;
                    for (size_t i = 0; i < n; ++i) {
                        names += (i ? ", " : "") + std::string("arg") + std::to_string(i + 1);
                        types += (i ? ", " : "") + LuaType(f.params[i], true);
                    }
                    lines << "    " << x.name << "(" << names << "): \n"
                          << "        # " << (f.isStatic ? "static " : "") << "(" << types << ")";
                    if (!IsVoid(f.result)) lines << " -> " << LuaType(f.result, false);
                    lines << "\n";
                    break;
                }
            }
        }
        std::string body = lines.str();
        if (body.empty() && c.doc) return std::string();
        return (c.doc ? c.name + ":  # described" : c.name + ": ") + "\n" + body;
    };
    for (auto& c : m->classes) out << missing(c);
    out << missing(m->host);
    return out.str();
}

std::vector<std::pair<std::string, std::string>> LuaApiWriter::Examples() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& [name, c] : m->docs->Classes())
        if (!c.example.empty()) out.emplace_back(name, c.example);
    return out;
}

void LuaApiWriter::Impl::Build() {
    std::set<std::string> bound;
    for (const TypeInfo* t : BoundTypes()) {
        classes.push_back(Collect(t));
        bound.insert(t->fullName);
    }
    host = CollectHost();
    for (auto& c : classes) Match(c);
    Match(host);
    for (auto& [name, c] : docs->Classes())
        if (!bound.count(name) && name != kHost)
            problems.push_back(name + ": described, but scripts do not reach it (" +
                               docs->Source() + ":" + std::to_string(c.line) + ")");
}

const ApiEntry* LuaApiWriter::Impl::EntryFor(const ClassModel& c, const Member& m,
                                             size_t argc) const {
    for (const ApiEntry* e : c.entries) {
        if (e->member != m.name) continue;
        if (m.kind != Member::Kind::Call || (e->isCall && e->params.size() == argc)) return e;
    }
    return nullptr;
}

std::string LuaApiWriter::Impl::TextFor(const ClassModel& c, const Member& m, size_t argc,
                                        std::string* raises) const {
    // A later form with no words of its own takes those of the form above it.
    std::string last;
    for (const ApiEntry* e : c.entries) {
        if (e->member != m.name) continue;
        if (!e->text.empty()) last = e->text;
        if (m.kind != Member::Kind::Call || (e->isCall && e->params.size() == argc)) {
            if (raises) *raises = e->raises;
            return last;
        }
    }
    if (m.autoDescribed && argc == 0) return "A new " + c.name + ".";
    return {};
}

void LuaApiWriter::Impl::Match(ClassModel& c) {
    auto where = [this](const ApiEntry* e) {
        return " (" + docs->Source() + ":" + std::to_string(e->line) + ")";
    };
    c.doc = docs->FindClass(c.name);
    if (!c.doc) {
        problems.push_back(c.name + ": no description");
        return;
    }
    c.entries = docs->EntriesOf(*c.doc);
    if (!c.type) {
        // The Host table's members in the order the descriptions give them.
        auto rank = [&c](const Member& m) {
            for (size_t i = 0; i < c.entries.size(); ++i)
                if (c.entries[i]->member == m.name) return i;
            return c.entries.size();
        };
        std::stable_sort(c.members.begin(), c.members.end(),
                         [&](const Member& a, const Member& b) { return rank(a) < rank(b); });
    }
    // Each member, each of its argument counts, has words.
    for (const Member& m : c.members) {
        if (m.kind == Member::Kind::Call) {
            const ApiEntry* asField = nullptr;
            for (const ApiEntry* e : c.entries)
                if (e->member == m.name && !e->isCall) asField = e;
            if (asField) {
                problems.push_back(c.name + "." + m.name + ": a method, described as a field" +
                                   where(asField));
                continue;
            }
            if (!c.type) {  // the Host table: a function described once, any count
                bool any = false;
                for (const ApiEntry* e : c.entries) any = any || e->member == m.name;
                if (!any) problems.push_back(c.name + "." + m.name + ": no description");
                continue;
            }
            for (size_t n : Counts(m))
                if (!EntryFor(c, m, n) && !(m.autoDescribed && n == 0))
                    problems.push_back(c.name + "." + m.name + "(" + ArgsText(n) +
                                       "): no description");
        } else {
            const ApiEntry* e = EntryFor(c, m, 0);
            if (e && e->isCall)
                problems.push_back(c.name + "." + m.name + ": a field, described as a method" +
                                   where(e));
            else if (!e && m.kind == Member::Kind::Field)
                problems.push_back(c.name + "." + m.name + ": no description");
        }
    }
    // Each entry names a member that is there, with a count it takes.
    for (const ApiEntry* e : c.entries) {
        const Member* m = nullptr;
        for (auto& x : c.members)
            if (x.name == e->member) m = &x;
        if (!m) {
            problems.push_back(c.name + "." + e->member + ": described, but " + c.name +
                               " has no such member" + where(e));
            continue;
        }
        if (m->kind == Member::Kind::Call && e->isCall && c.type) {
            auto counts = Counts(*m);
            if (std::find(counts.begin(), counts.end(), e->params.size()) == counts.end())
                problems.push_back(c.name + "." + e->member + "(" + ArgsText(e->params.size()) +
                                   "): described, but no form takes that many" + where(e));
        }
        bool typed = !e->type.empty();
        for (auto& p : e->params) typed = typed || !p.type.empty() || p.optional;
        if (typed && c.type)
            problems.push_back(c.name + "." + e->member +
                               ": types and optional marks are for the Host table; the registry "
                               "gives these" +
                               where(e));
    }
}

std::string LuaApiWriter::Impl::Signature(const ClassModel& c, const Member& m, const Form& f,
                                          const ApiEntry* e) const {
    std::string self = f.isStatic ? c.name + "." : InstanceName(c.type->name) + ":";
    std::string s = self + m.name + "(";
    for (size_t i = 0; i < f.params.size(); ++i) {
        const ApiParam* p = e && i < e->params.size() ? &e->params[i] : nullptr;
        std::string name = p ? p->name : "arg" + std::to_string(i + 1);
        s += (i ? ", " : "") + name + ": " + LuaType(f.params[i], true, p);
    }
    s += ")";
    if (!IsVoid(f.result)) s += ": " + LuaType(f.result, false);
    return s;
}

std::string LuaApiWriter::Impl::MarkdownClass(const ClassModel& c) const {
    std::ostringstream out;
    const TypeInfo* t = c.type;
    out << "\n### " << c.name << "\n\n";
    if (c.doc) out << c.doc->text << "\n\n";
    if (t) {
        std::string kind = t->kind == TypeKind::Enum ? "Enum"
                           : t->kind == TypeKind::Object
                               ? (t->isComponent ? "Component" : "Engine object")
                           : t->kind == TypeKind::Value ? "Value type (copied)"
                                                        : "Class";
        out << "*" << kind;
        if (t->base)
            out << "; base [`" << t->base->fullName << "`](#" << Anchor(t->base->fullName) << ")";
        out << ".*\n\n";
    }
    if (c.doc && !c.doc->example.empty()) out << "```lua\n" << c.doc->example << "```\n\n";
    if (t && t->kind == TypeKind::Enum) {
        out << "| Name | Value | Meaning |\n|---|---|---|\n";
        for (const Member& m : c.members)
            out << "| `" << m.name << "` | " << m.value << " | "
                << Escape(TextFor(c, m, 0, nullptr)) << " |\n";
        return out.str();
    }
    if (c.members.empty()) {
        out << "No members of its own.\n";
        return out.str();
    }
    out << "| Member | Description |\n|---|---|\n";
    auto row = [&out](const std::string& sig, const std::string& text, const std::string& raises) {
        out << "| `" << Escape(sig) << "` | " << Escape(text);
        if (!raises.empty()) out << " **Raises:** " << Escape(raises);
        out << " |\n";
    };
    for (const Member& m : c.members) {
        std::string raises;
        if (!t) {  // the Host table: what the descriptions say
            for (const ApiEntry* e : c.entries) {
                if (e->member != m.name) continue;
                std::string sig = "Host." + m.name;
                if (e->isCall) {
                    sig += "(";
                    for (size_t i = 0; i < e->params.size(); ++i)
                        sig += (i ? ", " : "") + e->params[i].name +
                               (e->params[i].optional ? "?" : "") +
                               (e->params[i].type.empty() ? "" : ": " + e->params[i].type);
                    sig += ")";
                }
                if (!e->type.empty()) sig += ": " + e->type;
                row(sig, e->text, e->raises);
            }
            continue;
        }
        if (m.kind == Member::Kind::Field) {
            const FieldInfo* f = m.field;
            std::string sig = (f->isStatic ? c.name + "." : InstanceName(t->name) + ".") + m.name +
                              ": " + LuaType(f->type, false);
            std::string text = TextFor(c, m, 0, &raises);
            if (!f->set)
                text = "(read-only) " + text;
            else if (!f->get)
                text = "(write-only) " + text;
            row(sig, text, raises);
            continue;
        }
        for (size_t n : Counts(m)) {
            const ApiEntry* e = EntryFor(c, m, n);
            std::string text = TextFor(c, m, n, &raises);
            for (const Form& f : m.forms)
                if (f.params.size() == n) {
                    row(Signature(c, m, f, e), text, raises);
                    text = "The same, with these types.";
                    raises.clear();
                }
        }
    }
    return out.str();
}

std::string LuaApiWriter::Impl::LsClass(const ClassModel& c, std::set<std::string>& globals) const {
    std::ostringstream out;
    const TypeInfo* t = c.type;
    out << "\n";
    std::string head = c.doc ? c.doc->text + "\n" : "";
    if (c.doc && !c.doc->example.empty()) head += "\n```lua\n" + c.doc->example + "```\n";
    out << LsComment(head);
    if (t && t->kind == TypeKind::Enum) {
        out << "---@enum " << c.name << "\n" << c.name << " = {\n";
        for (const Member& m : c.members) {
            std::string text = TextFor(c, m, 0, nullptr);
            if (!text.empty()) out << "    ---" << text << "\n";
            out << "    " << m.name << " = " << m.value << ",\n";
        }
        out << "}\n";
    } else {
        out << "---@class " << c.name;
        if (t && t->base && LuaBinding::IsBound(t->base)) out << " : " << t->base->fullName;
        out << "\n";
        for (const Member& m : c.members) {
            if (m.kind != Member::Kind::Field) continue;
            std::string type = "any";
            if (t)
                type = LuaType(m.field->type, false);
            else if (const ApiEntry* e = EntryFor(c, m, 0); e && !e->type.empty())
                type = e->type;
            std::string text = TextFor(c, m, 0, nullptr);
            if (t && !m.field->set) text = "(read-only) " + text;
            out << "---@field " << m.name << " " << type << " " << text << "\n";
        }
        out << c.name << " = {}\n";
        for (const Member& m : c.members) {
            if (m.kind != Member::Kind::Call) continue;
            if (!t) {  // the Host table
                const ApiEntry* e = nullptr;
                for (const ApiEntry* x : c.entries)
                    if (x->member == m.name) e = x;
                out << "\n";
                if (!e) {
                    out << "function Host." << m.name << "(...) end\n";
                    continue;
                }
                out << LsComment(e->text + (e->raises.empty() ? "" : "\n\nRaises: " + e->raises));
                std::string names;
                for (auto& p : e->params) {
                    out << "---@param " << p.name << (p.optional ? "?" : "") << " "
                        << (p.type.empty() ? "any" : p.type) << "\n";
                    names += (names.empty() ? "" : ", ") + p.name;
                }
                if (!e->type.empty()) out << "---@return " << e->type << "\n";
                out << "function Host." << m.name << "(" << names << ") end\n";
                continue;
            }
            auto counts = Counts(m);
            // The first form's words; the others' after it.
            std::string raises;
            std::string text = TextFor(c, m, counts.front(), &raises);
            if (!raises.empty()) text += "\n\nRaises: " + raises;
            for (size_t k = 1; k < counts.size(); ++k) {
                std::string r;
                std::string other = TextFor(c, m, counts[k], &r);
                text += "\n\nWith " + ArgsText(counts[k]) + ": " + other;
                if (!r.empty()) text += " Raises: " + r;
            }
            out << "\n" << LsComment(text);
            const Form& first = m.forms.front();
            const ApiEntry* fe = EntryFor(c, m, first.params.size());
            std::string names;
            for (size_t i = 0; i < first.params.size(); ++i) {
                const ApiParam* p = fe && i < fe->params.size() ? &fe->params[i] : nullptr;
                std::string name = p ? p->name : "arg" + std::to_string(i + 1);
                out << "---@param " << name << " " << LuaType(first.params[i], true, p) << "\n";
                names += (i ? ", " : "") + name;
            }
            if (!IsVoid(first.result)) out << "---@return " << LuaType(first.result, false) << "\n";
            for (size_t k = 1; k < m.forms.size(); ++k) {
                const Form& o = m.forms[k];
                const ApiEntry* oe = EntryFor(c, m, o.params.size());
                std::string sig;
                if (!o.isStatic) sig = "self: " + c.name;
                for (size_t i = 0; i < o.params.size(); ++i) {
                    const ApiParam* p = oe && i < oe->params.size() ? &oe->params[i] : nullptr;
                    sig += (sig.empty() ? "" : ", ") +
                           (p ? p->name : "arg" + std::to_string(i + 1)) + ": " +
                           LuaType(o.params[i], true, p);
                }
                out << "---@overload fun(" << sig << ")";
                if (!IsVoid(o.result)) out << ": " << LuaType(o.result, false);
                out << "\n";
            }
            out << "function " << c.name << (first.isStatic ? "." : ":") << m.name << "(" << names
                << ") end\n";
        }
    }
    if (t && !t->nameSpace.empty() && globals.insert(t->name).second)
        out << t->name << " = " << c.name << "\n";
    return out.str();
}

std::string LuaApiWriter::Markdown() const {
    std::ostringstream out;
    out << kPreamble << "\n";
    for (auto& c : m->classes) out << "[`" << c.name << "`](#" << Anchor(c.name) << ")\n";
    for (auto& c : m->classes) out << m->MarkdownClass(c);
    out << "\n## Host\n" << m->MarkdownClass(m->host).substr(std::string("\n### Host\n").size());
    return out.str();
}

std::string LuaApiWriter::LuaLS() const {
    std::ostringstream out;
    out << kLsPreamble;
    std::set<std::string> namespaces, globals;
    for (auto& c : m->classes) {
        const TypeInfo* t = c.type;
        std::string ns;
        size_t start = 0;
        while (!t->nameSpace.empty() && start <= t->nameSpace.size()) {
            size_t end = t->nameSpace.find('.', start);
            if (end == std::string::npos) end = t->nameSpace.size();
            ns += (ns.empty() ? "" : ".") + t->nameSpace.substr(start, end - start);
            if (namespaces.insert(ns).second) out << ns << " = " << ns << " or {}\n";
            start = end + 1;
        }
    }
    for (auto& c : m->classes)
        if (c.type->nameSpace.empty()) globals.insert(c.type->name);
    for (auto& c : m->classes) out << m->LsClass(c, globals);
    out << m->LsClass(m->host, globals);
    return out.str();
}

bool LuaApiWriter::WriteLuaLS(const std::string& dir, std::string& error) const {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        error = "cannot create " + dir + ": " + ec.message();
        return false;
    }
    std::filesystem::path file = std::filesystem::path(dir) / "brio.lua";
    try {
        engine::ReplaceFileAtomically(file, LuaLS());
    } catch (const engine::FileWriteError& e) {
        error = "cannot write " + file.string() + ": " + e.Reason();
        return false;
    }
    return true;
}

}  // namespace brio::lua
