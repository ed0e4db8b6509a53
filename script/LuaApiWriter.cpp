#include "script/LuaApiWriter.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "engine/FileWrite.h"
#include "engine/TypeRegistry.h"
#include "script/LuaBinding.h"
#include "script/ScriptTypes.h"

namespace brio::lua {

using engine::FieldInfo;
using engine::MethodInfo;
using engine::Primitive;
using engine::TypeInfo;
using engine::TypeKind;

namespace {

std::vector<const TypeInfo*> BoundTypes() {
    RegisterScriptTypes();
    std::vector<const TypeInfo*> out;
    for (const TypeInfo* t : engine::TypeRegistry::Instance().All())
        if (LuaBinding::IsBound(t)) out.push_back(t);
    std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->fullName < b->fullName; });
    return out;
}

// A type's own public members (inherited ones are listed on the base), methods
// grouped by name in registration order.
struct Members {
    std::vector<std::pair<std::string, std::vector<const MethodInfo*>>> methods;
    std::vector<const FieldInfo*> fields;
};

Members Collect(const TypeInfo* t) {
    Members m;
    for (auto& mi : t->methods) {
        if (!mi.isPublic) continue;
        auto it = std::find_if(m.methods.begin(), m.methods.end(),
                               [&](auto& e) { return e.first == mi.name; });
        if (it == m.methods.end()) it = m.methods.insert(m.methods.end(), {mi.name, {}});
        it->second.push_back(&mi);
    }
    for (auto& f : t->fields)
        if (f.isPublic) m.fields.push_back(&f);
    return m;
}

std::string TypeText(const TypeInfo* t) {
    return t ? t->fullName : "any";
}

std::string Params(const MethodInfo& m) {
    std::string s;
    for (size_t i = 0; i < m.params.size(); ++i) {
        if (i) s += ", ";
        s += TypeText(m.params[i]);
    }
    return s;
}

bool IsVoid(const TypeInfo* t) {
    return !t || t->kind == TypeKind::Void;
}

// ---- LuaLS type names ----

std::string LsType(const TypeInfo* t) {
    if (!t) return "any";
    switch (t->kind) {
        case TypeKind::Void:
            return "nil";
        case TypeKind::Any:
            return "any";
        case TypeKind::Function:
            return "function";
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
        case TypeKind::List:
            return "List<" + LsType(t->element) + ">";
        case TypeKind::Map:
            return "Map<" + LsType(t->key) + ", " + LsType(t->element) + ">";
        default:
            return LuaBinding::IsBound(t) ? t->fullName : "any";
    }
}

std::string LsParams(const MethodInfo& m, bool withTypes) {
    std::string s;
    for (size_t i = 0; i < m.params.size(); ++i) {
        if (i) s += ", ";
        s += "p" + std::to_string(i + 1);
        if (withTypes) s += ": " + LsType(m.params[i]);
    }
    return s;
}

const char* kPreamble = R"(# Lua API

Generated from the type registry by `brio api --markdown docs/lua-api.md`; do not edit by hand.
`brio api --luals DIR` writes the same surface as LuaLS annotations for editors.

## Conventions

- Each class is a global table; namespaced classes live under their namespace table
  (`Custom.FileUtil`) and also answer to their bare name when that global is free.
- `Class.New(...)` constructs; `obj:Method(...)` calls instance methods and
  `Class.Method(...)` static ones; fields and properties read and write as `obj.name`,
  static ones as `Class.name`.
- Overloads are chosen by argument count and Lua types; when none fits, the error names the
  class, the member and the types given.
- Enums are tables of integers (`LoadSceneMode.Single`); an enum parameter also takes the
  value's name as a string.
- Byte arrays are Lua strings; 64-bit integers are Lua integers (unsigned values above
  2^63 read as negative integers).
- Parameters of callback type take Lua functions; a Lua function handed to C++ comes back as
  the same function.
- Lists and maps cross as proxies: `list.Count`, `list[i]` counting from 0 like `Count`,
  `pairs(list)`, `list:Add(v)`, `Insert`, `RemoveAt`, `Remove`, `Clear`, `Contains`,
  `IndexOf`, `ToTable`; `map.Count`, `map[key]` (or `map:Get(key)` for keys named like a
  method), `map:Set`, `ContainsKey`, `Remove`, `Keys`, `Values`, `ToTable`. A container read
  from a field writes its changes back through the field. Lua tables convert to lists (1-based
  sequences) and maps where a parameter asks for one, and to records by field name.
- One userdata stands for one native object, so `==`, `rawequal` and table keys behave. Using
  a destroyed engine object raises an error; `IsNull(obj)` tells whether it is gone.
- `typeof(x)` gives the `Type` of a class table, an object or a type name.
- Every script file comes through the host's loader: `require("a.b")` reads `a/b` (".lua" or
  byte code by the system flags), `dofile` and `loadfile` likewise; `load` accepts text only.

## Globals

| Name | What it is |
|---|---|
| `IsNull(x)` | true for nil and for a destroyed engine object |
| `typeof(x)` | the `Type` of a class table, an object, or a type name; nil when unknown |
| `Looper.Frame`, `Looper.AfterFrame`, `Looper.PhysicsStep` | beats: `:Add(fn [, self])`, `:Remove(fn [, self])`, `:Count()`, `:Clear()`; handlers get the frame's (or step's) seconds; an error in one is logged and the others still run |
| `require("cjson")`, `require("cjson.safe")` | the JSON module |
| `Host` | only under `brio script`: `RunFrames(n [, dt])`, `RunFrame([dt])`, `Boot()`, `StartMain()`, `Reload([name])` (a module, or a plain script's file, reloaded in place; without a name every one whose file changed; `true`, or `false` and the error), `SetPlatform(name)`, `SetLanguage(name)`, `SetReachability(name)`, `GetPlatform()`, `GetLanguage()`, `GetReachability()`, `Exit(code)`, `ScriptPath`, `PackageDir`, `DataDir`; `os.exit(n)` ends the script with status n |

## Classes
)";

}  // namespace

std::string LuaApiWriter::Markdown() {
    std::ostringstream out;
    out << kPreamble;
    const auto types = BoundTypes();
    out << "\n";
    for (const TypeInfo* t : types)
        out << "[`" << t->fullName << "`](#" << [&] {
            std::string a;
            for (char c : t->fullName)
                if (c != '.') a += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return a;
        }() << ") ";
    out << "\n";
    for (const TypeInfo* t : types) {
        out << "\n### " << t->fullName << "\n\n";
        if (t->kind == TypeKind::Enum) {
            out << "Enum.\n\n| Name | Value |\n|---|---|\n";
            for (auto& [name, v] : t->enumValues) out << "| `" << name << "` | " << v << " |\n";
            continue;
        }
        std::string kind = t->kind == TypeKind::Object
                               ? (t->isComponent ? "Component" : "Engine object")
                           : t->kind == TypeKind::Value ? "Value type (copied)"
                                                        : "Class";
        out << kind;
        if (t->base) out << "; base `" << t->base->fullName << "`";
        out << ".\n\n";
        Members m = Collect(t);
        bool ctor = !t->isComponent && (!t->constructors.empty() || t->makeDefault);
        if (m.methods.empty() && m.fields.empty() && !ctor) {
            out << "No members of its own.\n";
            continue;
        }
        out << "| Member | Signature |\n|---|---|\n";
        if (ctor) {
            if (t->constructors.empty()) out << "| `New` | `" << t->fullName << ".New()` |\n";
            for (auto& c : t->constructors) {
                std::string ps;
                for (size_t i = 0; i < c.params.size(); ++i)
                    ps += (i ? ", " : "") + TypeText(c.params[i]);
                out << "| `New` | `" << t->fullName << ".New(" << ps << ")` |\n";
            }
        }
        for (auto& [name, list] : m.methods)
            for (const MethodInfo* mi : list) {
                out << "| `" << name << "` | `"
                    << (mi->isStatic ? t->fullName + "." : std::string("obj:")) << name << "("
                    << Params(*mi) << ")";
                if (!IsVoid(mi->returnType)) out << " -> " << TypeText(mi->returnType);
                out << "` |\n";
            }
        for (const FieldInfo* f : m.fields) {
            out << "| `" << f->name << "` | `"
                << (f->isStatic ? t->fullName + "." : std::string("obj.")) << f->name << ": "
                << TypeText(f->type) << "`";
            if (f->isProperty) out << " property";
            if (!f->set)
                out << ", read-only";
            else if (!f->get)
                out << ", write-only";
            out << " |\n";
        }
    }
    return out.str();
}

std::string LuaApiWriter::LuaLS() {
    std::ostringstream out;
    out << "---@meta\n-- Brio Shell Lua API, generated by `brio api --luals`; do not edit.\n\n";
    out << "---@class List<T>\n---@field Count integer\nlocal List = {}\n"
           "---@param v any\nfunction List:Add(v) end\n---@param i integer\n---@param v any\n"
           "function List:Insert(i, v) end\n---@param i integer\nfunction List:RemoveAt(i) end\n"
           "---@return boolean\nfunction List:Remove(v) end\nfunction List:Clear() end\n"
           "---@return boolean\nfunction List:Contains(v) end\n---@return integer\nfunction "
           "List:IndexOf(v) end\n"
           "---@return table\nfunction List:ToTable() end\n\n"
           "---@class Map<K, V>\n---@field Count integer\nlocal Map = {}\nfunction Map:Get(k) end\n"
           "function Map:Set(k, v) end\n---@return boolean\nfunction Map:ContainsKey(k) end\n"
           "---@return boolean\nfunction Map:Remove(k) end\nfunction Map:Clear() end\n"
           "---@return List\nfunction Map:Keys() end\n---@return List\nfunction Map:Values() end\n"
           "---@return table\nfunction Map:ToTable() end\n\n";
    out << "---@param x any\n---@return boolean\nfunction IsNull(x) end\n";
    out << "---@param x any\n---@return Type|nil\nfunction typeof(x) end\n\n";
    out << "---@class Beat\nlocal Beat = {}\n---@param fn function\n---@param self? any\nfunction "
           "Beat:Add(fn, self) end\n"
           "---@param fn function\n---@param self? any\nfunction Beat:Remove(fn, self) end\n"
           "---@return integer\nfunction Beat:Count() end\nfunction Beat:Clear() end\n"
           "---@class Looper\n---@field Frame Beat\n---@field AfterFrame Beat\n---@field "
           "PhysicsStep Beat\nLooper = {}\n\n";
    out << "---Only under `brio script`.\n---@class Host\n---@field ScriptPath string\n---@field "
           "PackageDir string\n"
           "---@field DataDir string\nHost = {}\n---@param n integer\n---@param dt? "
           "number\n---@return integer\n"
           "function Host.RunFrames(n, dt) end\n---@param dt? number\nfunction Host.RunFrame(dt) "
           "end\n"
           "---@return boolean\nfunction Host.Boot() end\n---@return boolean\nfunction "
           "Host.StartMain() end\n"
           "---@param name? string\n---@return boolean ok\n---@return string? error\n"
           "function Host.Reload(name) end\n"
           "---@param name string\nfunction Host.SetPlatform(name) end\n---@param name string\n"
           "function Host.SetLanguage(name) end\n---@param name string\nfunction "
           "Host.SetReachability(name) end\n"
           "---@return string\nfunction Host.GetPlatform() end\n---@return string\nfunction "
           "Host.GetLanguage() end\n"
           "---@return string\nfunction Host.GetReachability() end\n---@param code? "
           "integer\nfunction Host.Exit(code) end\n\n";

    const auto types = BoundTypes();
    std::set<std::string> namespaces;
    for (const TypeInfo* t : types) {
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
    std::set<std::string> globals;
    for (const TypeInfo* t : types)
        if (t->nameSpace.empty()) globals.insert(t->name);
    for (const TypeInfo* t : types) {
        out << "\n";
        if (t->kind == TypeKind::Enum) {
            out << "---@enum " << t->fullName << "\n" << t->fullName << " = {\n";
            for (auto& [name, v] : t->enumValues) out << "    " << name << " = " << v << ",\n";
            out << "}\n";
        } else {
            out << "---@class " << t->fullName;
            if (t->base && LuaBinding::IsBound(t->base)) out << " : " << t->base->fullName;
            out << "\n";
            Members m = Collect(t);
            for (const FieldInfo* f : m.fields)
                out << "---@field " << f->name << " " << LsType(f->type) << "\n";
            out << t->fullName << " = {}\n";
            if (!t->isComponent && (!t->constructors.empty() || t->makeDefault)) {
                bool first = true;
                std::string main;
                for (auto& c : t->constructors) {
                    std::string ps, typed;
                    for (size_t i = 0; i < c.params.size(); ++i) {
                        ps += (i ? ", p" : "p") + std::to_string(i + 1);
                        typed +=
                            (i ? ", p" : "p") + std::to_string(i + 1) + ": " + LsType(c.params[i]);
                    }
                    if (first) {
                        for (size_t i = 0; i < c.params.size(); ++i)
                            out << "---@param p" << i + 1 << " " << LsType(c.params[i]) << "\n";
                        main = ps;
                        first = false;
                    } else {
                        out << "---@overload fun(" << typed << "): " << t->fullName << "\n";
                    }
                }
                out << "---@return " << t->fullName << "\nfunction " << t->fullName << ".New("
                    << main << ") end\n";
            }
            for (auto& [name, list] : m.methods) {
                const MethodInfo* first = list.front();
                for (size_t i = 0; i < first->params.size(); ++i)
                    out << "---@param p" << i + 1 << " " << LsType(first->params[i]) << "\n";
                if (!IsVoid(first->returnType))
                    out << "---@return " << LsType(first->returnType) << "\n";
                for (size_t k = 1; k < list.size(); ++k) {
                    const MethodInfo* o = list[k];
                    std::string self = o->isStatic
                                           ? ""
                                           : (o->params.empty() ? "self: " + t->fullName
                                                                : "self: " + t->fullName + ", ");
                    out << "---@overload fun(" << self << LsParams(*o, true) << ")";
                    if (!IsVoid(o->returnType)) out << ": " << LsType(o->returnType);
                    out << "\n";
                }
                out << "function " << t->fullName << (first->isStatic ? "." : ":") << name << "("
                    << LsParams(*first, false) << ") end\n";
            }
        }
        if (!t->nameSpace.empty() && globals.insert(t->name).second)
            out << t->name << " = " << t->fullName << "\n";
    }
    return out.str();
}

bool LuaApiWriter::WriteLuaLS(const std::string& dir, std::string& error) {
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
