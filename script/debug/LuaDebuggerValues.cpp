// The debugger's views of a stopped script: frames, scopes, values (tables,
// and bound objects through the type registry), evaluation in a frame, and
// assignment.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>

#include "engine/Object.h"
#include "script/LuaBinding.h"
#include "script/debug/LuaDebugger.h"
#include "script/debug/LuaDebuggerInternal.h"

namespace brio::lua {

using nlohmann::json;

namespace {

constexpr size_t kMaxChildren = 5000;
constexpr size_t kMaxFrames = 1000;
constexpr size_t kMaxString = 4096;
constexpr int kPreviewItems = 5;

std::string Pointer(const void* p) {
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%p", p);
    return buf;
}

std::string Quote(const char* s, size_t len, size_t limit) {
    std::string out = "\"";
    const size_t n = std::min(len, limit);
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[8];
                    std::snprintf(buf, sizeof(buf), "\\%d", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += n < len ? "\"…" : "\"";
    return out;
}

bool IsIdentifier(const char* s, size_t len) {
    static const std::set<std::string_view> keywords = {
        "and",      "break",  "do",   "else", "elseif", "end",  "false", "for",
        "function", "goto",   "if",   "in",   "local",  "nil",  "not",   "or",
        "repeat",   "return", "then", "true", "until",  "while"};
    if (len == 0 || (!std::isalpha(static_cast<unsigned char>(s[0])) && s[0] != '_')) return false;
    for (size_t i = 1; i < len; ++i)
        if (!std::isalnum(static_cast<unsigned char>(s[i])) && s[i] != '_') return false;
    return !keywords.count(std::string_view(s, len));
}

// A number as print shows it.
std::string NumberText(lua_State* S, int idx) {
    lua_pushvalue(S, idx);
    size_t len = 0;
    const char* s = lua_tolstring(S, -1, &len);
    std::string out(s, len);
    lua_pop(S, 1);
    return out;
}

std::string FunctionText(lua_State* S, int idx) {
    lua_Debug ar;
    lua_pushvalue(S, idx);
    lua_getinfo(S, ">S", &ar);
    if (ar.what[0] == 'C') return "function: builtin";
    return std::string("function: ") + ar.short_src + ":" + std::to_string(ar.linedefined);
}

std::string BoxText(const LuaBox& box) {
    std::string type = box.type ? box.type->fullName : "userdata";
    switch (box.kind) {
        case LuaBox::Kind::Object: {
            engine::Object* o = box.GetObject();
            if (!o) return "destroyed " + type;
            return type + " \"" + o->GetName() + "\"";
        }
        case LuaBox::Kind::List:
            return "List [" + std::to_string(box.list ? box.list->size() : 0) + "]";
        case LuaBox::Kind::Map:
            return "Map [" + std::to_string(box.map ? box.map->size() : 0) + "]";
        case LuaBox::Kind::Function:
            return "function: native";
        default:
            return type;
    }
}

std::string KeyName(lua_State* S, int idx) {
    switch (lua_type(S, idx)) {
        case LUA_TNUMBER:
            return "[" + NumberText(S, idx) + "]";
        case LUA_TSTRING: {
            size_t len = 0;
            const char* s = lua_tolstring(S, idx, &len);
            if (IsIdentifier(s, len)) return std::string(s, len);
            return "[" + Quote(s, len, 200) + "]";
        }
        case LUA_TBOOLEAN:
            return lua_toboolean(S, idx) ? "[true]" : "[false]";
        default:
            return std::string("[") + luaL_typename(S, idx) + ": " +
                   Pointer(lua_topointer(S, idx)) + "]";
    }
}

// The expression that reads key `idx` of `parent` (empty: none).
std::string ChildExpression(const std::string& parent, lua_State* S, int idx) {
    if (parent.empty()) return {};
    if (lua_type(S, idx) == LUA_TNUMBER) return parent + "[" + NumberText(S, idx) + "]";
    if (lua_type(S, idx) == LUA_TSTRING) {
        size_t len = 0;
        const char* s = lua_tolstring(S, idx, &len);
        if (IsIdentifier(s, len)) return parent + "." + std::string(s, len);
        return parent + "[" + Quote(s, len, 200) + "]";
    }
    return {};
}

// Keys in the order a person reads them: numbers by value, then text, then the rest.
struct SortKey {
    int group;
    double number;
    std::string text;
    int slot;
    bool operator<(const SortKey& o) const {
        if (group != o.group) return group < o.group;
        if (group == 0 && number != o.number) return number < o.number;
        return text < o.text;
    }
};

// ---- the environment of an evaluation in a frame (plain C frames) ----

// Upvalues: the frame's thread, its level, the table that stands for its globals.
int FindLocal(lua_State* T, lua_Debug* ar, const char* key, size_t len) {
    int found = 0;
    for (int i = 1;; ++i) {
        const char* name = lua_getlocal(T, ar, i);
        if (!name) break;
        lua_pop(T, 1);
        if (std::strlen(name) == len && std::memcmp(name, key, len) == 0) found = i;
    }
    return found;
}

int FindUpvalue(lua_State* T, int fn, const char* key, size_t len) {
    for (int i = 1;; ++i) {
        const char* name = lua_getupvalue(T, fn, i);
        if (!name) return 0;
        lua_pop(T, 1);
        if (std::strlen(name) == len && std::memcmp(name, key, len) == 0) return i;
    }
}

int EnvIndex(lua_State* S) {
    auto* T = static_cast<lua_State*>(lua_touserdata(S, lua_upvalueindex(1)));
    const int level = static_cast<int>(lua_tointeger(S, lua_upvalueindex(2)));
    size_t len = 0;
    const char* key = lua_type(S, 2) == LUA_TSTRING ? lua_tolstring(S, 2, &len) : nullptr;
    lua_Debug ar;
    if (key && lua_checkstack(T, 3) && lua_getstack(T, level, &ar)) {
        if (int i = FindLocal(T, &ar, key, len)) {
            lua_getlocal(T, &ar, i);
            lua_xmove(T, S, 1);
            return 1;
        }
        lua_getinfo(T, "f", &ar);
        if (int i = FindUpvalue(T, lua_gettop(T), key, len)) {
            lua_getupvalue(T, -1, i);
            lua_xmove(T, S, 1);
            lua_pop(T, 1);
            return 1;
        }
        lua_pop(T, 1);
    }
    lua_pushvalue(S, 2);
    lua_gettable(S, lua_upvalueindex(3));
    return 1;
}

int EnvNewIndex(lua_State* S) {
    auto* T = static_cast<lua_State*>(lua_touserdata(S, lua_upvalueindex(1)));
    const int level = static_cast<int>(lua_tointeger(S, lua_upvalueindex(2)));
    size_t len = 0;
    const char* key = lua_type(S, 2) == LUA_TSTRING ? lua_tolstring(S, 2, &len) : nullptr;
    lua_Debug ar;
    if (key && lua_checkstack(T, 3) && lua_getstack(T, level, &ar)) {
        if (int i = FindLocal(T, &ar, key, len)) {
            lua_pushvalue(S, 3);
            lua_xmove(S, T, 1);
            lua_setlocal(T, &ar, i);
            return 0;
        }
        lua_getinfo(T, "f", &ar);
        if (int i = FindUpvalue(T, lua_gettop(T), key, len)) {
            lua_pushvalue(S, 3);
            lua_xmove(S, T, 1);
            lua_setupvalue(T, -2, i);
            lua_pop(T, 1);
            return 0;
        }
        lua_pop(T, 1);
    }
    lua_settop(S, 3);
    lua_settable(S, lua_upvalueindex(3));
    return 0;
}

// Pushes onto S the table frame (T, level) reads its globals from: its _ENV, else the globals.
void PushFrameEnv(lua_State* T, int level, lua_State* S) {
    lua_Debug ar;
    if (lua_checkstack(T, 2) && lua_getstack(T, level, &ar)) {
        lua_getinfo(T, "f", &ar);
        if (int i = FindUpvalue(T, lua_gettop(T), "_ENV", 4)) {
            lua_getupvalue(T, -1, i);
            lua_xmove(T, S, 1);
            lua_pop(T, 1);
            return;
        }
        lua_pop(T, 1);
    }
    lua_rawgeti(S, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
}

// The name of the function at `fn` as a global ("Main") or a field of a
// global table ("MsgManager.DispatchMsg"): how the host finds what it calls.
std::string GlobalName(lua_State* S, int fn) {
    fn = lua_absindex(S, fn);
    lua_checkstack(S, 6);
    lua_rawgeti(S, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    const int globals = lua_gettop(S);
    std::string name;
    for (int pass = 0; pass < 2 && name.empty(); ++pass) {
        lua_pushnil(S);
        while (name.empty() && lua_next(S, globals)) {
            if (lua_type(S, -2) == LUA_TSTRING) {
                if (pass == 0 && lua_rawequal(S, -1, fn)) {
                    name = lua_tostring(S, -2);
                } else if (pass == 1 && lua_istable(S, -1) && !lua_rawequal(S, -1, globals)) {
                    lua_pushnil(S);
                    while (lua_next(S, -2)) {
                        if (lua_type(S, -2) == LUA_TSTRING && lua_rawequal(S, -1, fn)) {
                            name = std::string(lua_tostring(S, -4)) + "." + lua_tostring(S, -2);
                            lua_pop(S, 2);
                            break;
                        }
                        lua_pop(S, 1);
                    }
                }
            }
            lua_pop(S, 1);
        }
    }
    lua_settop(S, globals - 1);
    return name;
}

}  // namespace

int StackDepth(lua_State* L) {
    lua_Debug ar;
    if (!lua_getstack(L, 0, &ar)) return 0;
    int lo = 0, hi = 1;
    while (lua_getstack(L, hi, &ar)) {
        lo = hi;
        hi *= 2;
    }
    while (hi - lo > 1) {
        const int mid = lo + (hi - lo) / 2;
        if (lua_getstack(L, mid, &ar))
            lo = mid;
        else
            hi = mid;
    }
    return lo + 1;
}

bool IsAlive(lua_State* co) {
    const int status = lua_status(co);
    if (status == LUA_YIELD) return true;
    if (status != LUA_OK) return false;
    lua_Debug ar;
    return lua_getstack(co, 0, &ar) || lua_gettop(co) > 0;
}

lua_State* LuaDebugger::Scratch() {
    return m_Scratch;
}

std::string LuaDebugger::ThreadName(lua_State* co, int id) {
    std::string name = "coroutine " + std::to_string(id);
    lua_Debug ar;
    const int depth = StackDepth(co);
    bool found = false;
    if (depth > 0 && lua_getstack(co, depth - 1, &ar)) {
        lua_getinfo(co, "S", &ar);
        found = true;
    } else if (lua_gettop(co) > 0 && lua_isfunction(co, 1) && lua_checkstack(co, 1)) {
        lua_pushvalue(co, 1);
        lua_getinfo(co, ">S", &ar);
        found = true;
    }
    if (found && ar.what[0] != 'C')
        name += std::string(" (") + ar.short_src + ":" + std::to_string(ar.linedefined) + ")";
    return name;
}

int LuaDebugger::FrameIndex(int threadId, int level) {
    for (size_t i = 0; i < m_Frames.size(); ++i)
        if (m_Frames[i].threadId == threadId && m_Frames[i].level == level)
            return static_cast<int>(i);
    m_Frames.push_back({threadId, level});
    return static_cast<int>(m_Frames.size() - 1);
}

int LuaDebugger::NewHandle(Handle h, int valueIndex, lua_State* from) {
    if (m_HandlesRef == LUA_NOREF) return 0;
    m_Handles.push_back(std::move(h));
    const int id = static_cast<int>(m_Handles.size());
    if (valueIndex != 0) {
        valueIndex = lua_absindex(from, valueIndex);
        lua_rawgeti(from, LUA_REGISTRYINDEX, m_HandlesRef);
        lua_pushvalue(from, valueIndex);
        lua_rawseti(from, -2, id);
        lua_pop(from, 1);
    }
    return id;
}

bool LuaDebugger::PushHandleValue(int id, lua_State* to) {
    if (m_HandlesRef == LUA_NOREF) return false;
    lua_rawgeti(to, LUA_REGISTRYINDEX, m_HandlesRef);
    lua_rawgeti(to, -1, id);
    lua_remove(to, -2);
    return true;
}

std::string LuaDebugger::Preview(lua_State* S, int idx, int depth) {
    idx = lua_absindex(S, idx);
    switch (lua_type(S, idx)) {
        case LUA_TNIL:
            return "nil";
        case LUA_TBOOLEAN:
            return lua_toboolean(S, idx) ? "true" : "false";
        case LUA_TNUMBER:
            return NumberText(S, idx);
        case LUA_TSTRING: {
            size_t len = 0;
            const char* s = lua_tolstring(S, idx, &len);
            return Quote(s, len, depth == 0 ? kMaxString : 40);
        }
        case LUA_TFUNCTION:
            return depth == 0 ? FunctionText(S, idx) : "function";
        case LUA_TUSERDATA:
            if (LuaBox* box = LuaBinding::ToBox(S, idx)) return BoxText(*box);
            return "userdata: " + Pointer(lua_touserdata(S, idx));
        case LUA_TLIGHTUSERDATA:
            return "userdata: " + Pointer(lua_touserdata(S, idx));
        case LUA_TTHREAD: {
            lua_State* co = lua_tothread(S, idx);
            const char* state = lua_status(co) == LUA_YIELD ? "suspended"
                                : IsAlive(co)               ? "running"
                                                            : "dead";
            return "thread: " + Pointer(co) + " (" + state + ")";
        }
        case LUA_TTABLE:
            break;
        default:
            return luaL_typename(S, idx);
    }
    lua_checkstack(S, 4);
    lua_pushnil(S);
    if (!lua_next(S, idx)) return "{}";
    lua_pop(S, 2);
    if (depth > 0) return "{…}";
    std::string out = "{";
    int items = 0;
    const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(S, idx));
    for (lua_Integer i = 1; i <= n && items < kPreviewItems; ++i, ++items) {
        lua_rawgeti(S, idx, i);
        out += (items ? ", " : "") + Preview(S, -1, depth + 1);
        lua_pop(S, 1);
    }
    bool more = n > kPreviewItems;
    lua_pushnil(S);
    while (lua_next(S, idx)) {
        if (lua_isinteger(S, -2) && lua_tointeger(S, -2) >= 1 && lua_tointeger(S, -2) <= n) {
            lua_pop(S, 1);
            continue;
        }
        if (items >= kPreviewItems) {
            more = true;
            lua_pop(S, 2);
            break;
        }
        out += (items ? ", " : "") + KeyName(S, -2) + " = " + Preview(S, -1, depth + 1);
        ++items;
        lua_pop(S, 1);
    }
    return out + (more ? ", …}" : "}");
}

json LuaDebugger::Describe(lua_State* S, int idx, const std::string& name,
                           const std::string& evaluateName) {
    idx = lua_absindex(S, idx);
    json v = {{"name", name}, {"value", Preview(S, idx, 0)}, {"variablesReference", 0}};
    const int type = lua_type(S, idx);
    v["type"] = luaL_typename(S, idx);
    if (!evaluateName.empty()) v["evaluateName"] = evaluateName;
    bool expandable = false;
    if (type == LUA_TTABLE) {
        lua_checkstack(S, 3);
        lua_pushnil(S);
        expandable = lua_next(S, idx) != 0;
        if (expandable) lua_pop(S, 2);
        if (!expandable && lua_getmetatable(S, idx)) {
            expandable = true;
            lua_pop(S, 1);
        }
    } else if (LuaBox* box = type == LUA_TUSERDATA ? LuaBinding::ToBox(S, idx) : nullptr) {
        if (box->type) v["type"] = box->type->fullName;
        expandable = box->kind != LuaBox::Kind::Function && box->Self() != nullptr;
        if (box->kind == LuaBox::Kind::List) expandable = box->list && !box->list->empty();
        if (box->kind == LuaBox::Kind::Map) expandable = box->map && !box->map->empty();
    }
    if (expandable) {
        v["variablesReference"] = NewHandle({Handle::Kind::Value, 0, evaluateName}, idx, S);
        if (type == LUA_TTABLE) {
            const size_t n = lua_rawlen(S, idx);
            if (n > 100) v["indexedVariables"] = n;
        }
    }
    return v;
}

void LuaDebugger::ListLocals(const Frame& f, json& out) {
    lua_State* T = ThreadById(f.threadId);
    lua_State* S = Scratch();
    lua_Debug ar;
    if (!T || !lua_checkstack(T, 2) || !lua_getstack(T, f.level, &ar)) return;
    std::vector<std::pair<std::string, int>> locals;
    for (int i = 1;; ++i) {
        const char* name = lua_getlocal(T, &ar, i);
        if (!name) break;
        lua_pop(T, 1);
        if (name[0] == '(') continue;  // temporaries and internal slots
        auto same = std::find_if(locals.begin(), locals.end(),
                                 [&](const auto& l) { return l.first == name; });
        if (same != locals.end()) locals.erase(same);  // an inner one shadows it
        locals.emplace_back(name, i);
    }
    for (const auto& [name, i] : locals) {
        lua_getlocal(T, &ar, i);
        lua_xmove(T, S, 1);
        out.push_back(Describe(S, -1, name, name));
        lua_pop(S, 1);
    }
    for (int i = 1; i <= 64; ++i) {
        if (!lua_getlocal(T, &ar, -i)) break;
        lua_xmove(T, S, 1);
        out.push_back(Describe(S, -1, "...[" + std::to_string(i) + "]", ""));
        lua_pop(S, 1);
    }
}

void LuaDebugger::ListUpvalues(const Frame& f, json& out) {
    lua_State* T = ThreadById(f.threadId);
    lua_State* S = Scratch();
    lua_Debug ar;
    if (!T || !lua_checkstack(T, 3) || !lua_getstack(T, f.level, &ar)) return;
    lua_getinfo(T, "f", &ar);
    for (int i = 1;; ++i) {
        const char* name = lua_getupvalue(T, -1, i);
        if (!name) break;
        const std::string n = name;
        lua_xmove(T, S, 1);
        if (!n.empty() && n != "_ENV") out.push_back(Describe(S, -1, n, n));
        lua_pop(S, 1);
    }
    lua_pop(T, 1);
}

void LuaDebugger::ListTable(int handle, lua_State* S, int idx, const json& args, json& out) {
    idx = lua_absindex(S, idx);
    const std::string filter = args.value("filter", "");
    const long start = std::max(0L, args.value("start", 0L));
    const long count = std::max(0L, args.value("count", 0L));
    const std::string parent = handle > 0 && handle <= static_cast<int>(m_Handles.size())
                                   ? m_Handles[static_cast<size_t>(handle - 1)].evaluateName
                                   : "";
    const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(S, idx));
    lua_checkstack(S, 6);
    if (filter != "named") {
        lua_Integer from = 1, to = n;
        if (filter == "indexed") {
            from = start + 1;
            if (count > 0) to = std::min<lua_Integer>(n, start + count);
        }
        for (lua_Integer i = from; i <= to && out.size() < kMaxChildren; ++i) {
            lua_pushinteger(S, i);
            lua_rawgeti(S, idx, i);
            out.push_back(
                Describe(S, -1, "[" + std::to_string(i) + "]", ChildExpression(parent, S, -2)));
            lua_pop(S, 2);
        }
    }
    if (filter == "indexed") return;
    // The other keys, sorted; kept in a table while they are sorted.
    lua_newtable(S);
    const int keys = lua_gettop(S);
    std::vector<SortKey> order;
    lua_pushnil(S);
    while (lua_next(S, idx)) {
        lua_pop(S, 1);
        if (lua_isinteger(S, -1) && lua_tointeger(S, -1) >= 1 && lua_tointeger(S, -1) <= n)
            continue;
        SortKey k{2, 0, {}, static_cast<int>(order.size()) + 1};
        if (lua_type(S, -1) == LUA_TNUMBER) {
            k.group = 0;
            k.number = lua_tonumber(S, -1);
        } else if (lua_type(S, -1) == LUA_TSTRING) {
            k.group = 1;
            size_t len = 0;
            const char* s = lua_tolstring(S, -1, &len);
            k.text.assign(s, len);
        } else {
            k.text = KeyName(S, -1);
        }
        order.push_back(std::move(k));
        lua_pushvalue(S, -1);
        lua_rawseti(S, keys, order.back().slot);
    }
    std::sort(order.begin(), order.end());
    for (const auto& k : order) {
        if (out.size() >= kMaxChildren) {
            out.push_back({{"name", "…"},
                           {"value", std::to_string(order.size()) + " keys in all"},
                           {"variablesReference", 0}});
            break;
        }
        lua_rawgeti(S, keys, k.slot);
        lua_pushvalue(S, -1);
        lua_rawget(S, idx);
        out.push_back(Describe(S, -1, KeyName(S, -2), ChildExpression(parent, S, -2)));
        lua_pop(S, 2);
    }
    lua_settop(S, keys - 1);
    if (lua_getmetatable(S, idx)) {
        out.push_back(Describe(S, -1, "(metatable)", ""));
        lua_pop(S, 1);
    }
}

void LuaDebugger::ListUserdata(int handle, lua_State* S, int idx, json& out) {
    LuaBox* box = LuaBinding::ToBox(S, idx);
    if (!box || !m_State) return;
    LuaBinding& binding = m_State->Binding();
    const std::string parent = m_Handles[static_cast<size_t>(handle - 1)].evaluateName;
    lua_checkstack(S, 4);
    auto child = [&](const std::string& name, const std::string& expression, auto&& push) {
        try {
            push();
        } catch (const std::exception& e) {
            out.push_back({{"name", name},
                           {"value", std::string("<") + e.what() + ">"},
                           {"variablesReference", 0}});
            return;
        }
        out.push_back(Describe(S, -1, name, expression));
        lua_pop(S, 1);
    };
    if (box->kind == LuaBox::Kind::List && box->list) {
        const auto list = box->list;  // kept while its elements are read
        for (size_t i = 0; i < list->size() && out.size() < kMaxChildren; ++i)
            child("[" + std::to_string(i) + "]", "",
                  [&] { binding.Push(S, (*list)[i], box->element); });
        return;
    }
    if (box->kind == LuaBox::Kind::Map && box->map) {
        const auto map = box->map;
        for (const auto& entry : *map) {
            if (out.size() >= kMaxChildren) break;
            child("[" + entry.first.ToString() + "]", "",
                  [&] { binding.Push(S, entry.second, box->element); });
        }
        return;
    }
    void* self = box->Self();
    if (!self) return;
    std::set<std::string> seen;
    for (const engine::TypeInfo* t = box->type; t; t = t->base)
        for (const auto& f : t->fields) {
            if (!f.isPublic || f.isStatic || !f.get || !seen.insert(f.name).second) continue;
            child(f.name, parent.empty() ? "" : parent + "." + f.name,
                  [&] { binding.Push(S, f.get(self), f.type); });
        }
}

// ---- requests ----

void LuaDebugger::StackTrace(const json& req) {
    const json args = req.value("arguments", json::object());
    if (!m_Stopped) return Fail(req, "the script is running");
    const int threadId = args.value("threadId", 1);
    lua_State* T = ThreadById(threadId);
    if (!T) return Fail(req, "no thread " + std::to_string(threadId));
    const int base = T == m_StopThread ? m_StopLevelBase : 0;
    const int total = std::max(0, StackDepth(T) - base);
    LiftedLimit lift(*m_State);
    const int start = std::max(0, args.value("startFrame", 0));
    const int levels = std::max(0, args.value("levels", 0));
    json frames = json::array();
    for (int i = start; i < total; ++i) {
        if ((levels > 0 && static_cast<int>(frames.size()) >= levels) ||
            frames.size() >= kMaxFrames)
            break;
        lua_Debug ar;
        if (!lua_checkstack(T, 1) || !lua_getstack(T, base + i, &ar)) break;
        lua_getinfo(T, "Snlf", &ar);
        lua_xmove(T, Scratch(), 1);
        json frame = {{"id", FrameIndex(threadId, base + i) + 1}, {"line", 0}, {"column", 0}};
        const bool isC = ar.what[0] == 'C';
        std::string name;
        if (ar.name)
            name = ar.name;
        else if (std::strcmp(ar.what, "main") == 0)
            name = "main chunk";
        else if (std::string global = GlobalName(Scratch(), -1); !global.empty())
            name = global;
        else if (!isC)
            name = std::string("function <") + ar.short_src + ":" + std::to_string(ar.linedefined) +
                   ">";
        else
            name = "?";
        if (isC) {
            frame["name"] = "[C] " + name;
            frame["presentationHint"] = "subtle";
        } else {
            frame["name"] = name;
            frame["line"] = std::max(0, ar.currentline);
            frame["column"] = 1;
            Chunk* c = ChunkOf(ar.source);
            if (c && !c->path.empty()) {
                auto given = m_ClientPaths.find(c->path);
                const std::string& path = given != m_ClientPaths.end() ? given->second : c->path;
                const size_t slash = path.find_last_of('/');
                frame["source"] = {
                    {"name", slash == std::string::npos ? path : path.substr(slash + 1)},
                    {"path", path}};
            } else {
                frame["source"] = {{"name", ar.short_src}, {"presentationHint", "deemphasize"}};
            }
        }
        lua_pop(Scratch(), 1);
        frames.push_back(frame);
    }
    Respond(req, {{"stackFrames", frames}, {"totalFrames", total}});
}

void LuaDebugger::Scopes(const json& req) {
    const json args = req.value("arguments", json::object());
    const int frame = args.value("frameId", 0) - 1;
    if (!m_Stopped || frame < 0 || frame >= static_cast<int>(m_Frames.size()))
        return Fail(req, "no such frame");
    const Frame f = m_Frames[static_cast<size_t>(frame)];
    lua_State* T = ThreadById(f.threadId);
    lua_Debug ar;
    bool isLua = false;
    if (T && lua_getstack(T, f.level, &ar)) {
        lua_getinfo(T, "S", &ar);
        isLua = ar.what[0] != 'C';
    }
    json scopes = json::array();
    if (isLua) {
        scopes.push_back(
            {{"name", "Locals"},
             {"presentationHint", "locals"},
             {"variablesReference", NewHandle({Handle::Kind::Locals, frame, ""}, 0, m_L)},
             {"expensive", false}});
        scopes.push_back(
            {{"name", "Upvalues"},
             {"variablesReference", NewHandle({Handle::Kind::Upvalues, frame, ""}, 0, m_L)},
             {"expensive", false}});
    }
    scopes.push_back({{"name", "Globals"},
                      {"variablesReference", NewHandle({Handle::Kind::Globals, frame, ""}, 0, m_L)},
                      {"expensive", true}});
    Respond(req, {{"scopes", scopes}});
}

void LuaDebugger::Variables(const json& req) {
    const json args = req.value("arguments", json::object());
    const int ref = args.value("variablesReference", 0);
    if (!m_Stopped || ref <= 0 || ref > static_cast<int>(m_Handles.size()))
        return Fail(req, "no such variables");
    const Handle h = m_Handles[static_cast<size_t>(ref - 1)];
    LiftedLimit lift(*m_State);
    lua_State* S = Scratch();
    const int top = lua_gettop(S);
    lua_checkstack(S, 8);
    json out = json::array();
    switch (h.kind) {
        case Handle::Kind::Locals:
            ListLocals(m_Frames[static_cast<size_t>(h.frame)], out);
            break;
        case Handle::Kind::Upvalues:
            ListUpvalues(m_Frames[static_cast<size_t>(h.frame)], out);
            break;
        case Handle::Kind::Globals:
            lua_rawgeti(S, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
            ListTable(ref, S, -1, args, out);
            break;
        case Handle::Kind::Value:
            PushHandleValue(ref, S);
            if (lua_istable(S, -1))
                ListTable(ref, S, -1, args, out);
            else if (lua_type(S, -1) == LUA_TUSERDATA)
                ListUserdata(ref, S, -1, out);
            break;
    }
    lua_settop(S, top);
    Respond(req, {{"variables", out}});
}

std::optional<std::string> LuaDebugger::EvaluateAt(lua_State* T, int level,
                                                   const std::string& expression, int& base) {
    lua_State* S = Scratch();
    base = lua_gettop(S);
    if (!m_State || !lua_checkstack(S, 12)) return std::string("no script is running");
    {
        LiftedLimit lift(*m_State);
        const std::string code = "return " + expression;
        if (luaL_loadbufferx(S, code.data(), code.size(), "=(eval)", "t") != LUA_OK) {
            lua_pop(S, 1);
            if (luaL_loadbufferx(S, expression.data(), expression.size(), "=(eval)", "t") !=
                LUA_OK) {
                std::string error = lua_tostring(S, -1);
                lua_settop(S, base);
                return error;
            }
        }
        if (T) {
            lua_newtable(S);
            lua_createtable(S, 0, 2);
            const std::pair<const char*, lua_CFunction> metamethods[] = {
                {"__index", EnvIndex}, {"__newindex", EnvNewIndex}};
            for (auto [field, fn] : metamethods) {
                lua_pushlightuserdata(S, T);
                lua_pushinteger(S, level);
                PushFrameEnv(T, level, S);
                lua_pushcclosure(S, fn, 3);
                lua_setfield(S, -2, field);
            }
            lua_setmetatable(S, -2);
            if (!lua_setupvalue(S, -2, 1)) lua_pop(S, 1);
        }
    }
    std::optional<std::string> error;
    m_Busy = true;
    {
        LuaState::RunningScope running(S);
        m_State->EnterThread(S);
        m_State->PushHandler(S);
        lua_insert(S, -2);
        try {
            m_State->CallTop(S, 0, LUA_MULTRET);
            lua_remove(S, base + 1);  // the handler
        } catch (const LuaError& e) {
            error = e.Message();
        }
        m_State->LeaveThread();
    }
    m_Busy = false;
    if (error) lua_settop(S, base);
    return error;
}

std::optional<std::string> LuaDebugger::EvaluateIn(int frame, const std::string& expression,
                                                   int& base) {
    if (frame >= 0 && frame < static_cast<int>(m_Frames.size())) {
        const Frame f = m_Frames[static_cast<size_t>(frame)];
        if (lua_State* T = ThreadById(f.threadId)) return EvaluateAt(T, f.level, expression, base);
    }
    return EvaluateAt(nullptr, 0, expression, base);
}

std::string LuaDebugger::Interpolate(lua_State* T, const std::string& message) {
    std::string out;
    size_t pos = 0;
    while (pos < message.size()) {
        const size_t open = message.find('{', pos);
        const size_t close = open == std::string::npos ? open : message.find('}', open);
        if (close == std::string::npos) {
            out += message.substr(pos);
            break;
        }
        out += message.substr(pos, open - pos);
        const std::string expression = message.substr(open + 1, close - open - 1);
        int base = 0;
        if (auto error = EvaluateAt(T, 0, expression, base)) {
            out += "{" + *error + "}";
        } else {
            LiftedLimit lift(*m_State);
            lua_State* S = Scratch();
            for (int i = base + 1; i <= lua_gettop(S); ++i) {
                if (i > base + 1) out += ", ";
                if (lua_type(S, i) == LUA_TSTRING) {
                    size_t len = 0;
                    const char* s = lua_tolstring(S, i, &len);
                    out.append(s, len);
                } else {
                    out += Preview(S, i, 0);
                }
            }
            if (lua_gettop(S) == base) out += "nil";
            lua_settop(S, base);
        }
        pos = close + 1;
    }
    return out;
}

void LuaDebugger::Evaluate(const json& req) {
    const json args = req.value("arguments", json::object());
    const std::string expression = args.value("expression", "");
    if (!m_State) return Fail(req, "no script is running");
    int frame = args.value("frameId", 0) - 1;
    if (!m_Stopped) frame = -1;
    int base = 0;
    if (auto error = EvaluateIn(frame, expression, base)) return Fail(req, *error);
    LiftedLimit lift(*m_State);
    lua_State* S = Scratch();
    const int results = lua_gettop(S) - base;
    json body = {{"result", ""}, {"variablesReference", 0}};
    if (results > 0) {
        const std::string name = args.value("context", "") == "repl" ? "" : expression;
        json d = Describe(S, base + 1, "", results == 1 ? expression : "");
        std::string text = d["value"];
        for (int i = base + 2; i <= lua_gettop(S); ++i) text += ", " + Preview(S, i, 0);
        body = {
            {"result", text}, {"type", d["type"]}, {"variablesReference", d["variablesReference"]}};
        if (d.contains("indexedVariables")) body["indexedVariables"] = d["indexedVariables"];
    }
    lua_settop(S, base);
    Respond(req, body);
}

bool LuaDebugger::Assign(const Handle& h, int handleId, const std::string& name, lua_State* S,
                         int value, std::string& error) {
    value = lua_absindex(S, value);
    switch (h.kind) {
        case Handle::Kind::Locals:
        case Handle::Kind::Upvalues: {
            const Frame f = m_Frames[static_cast<size_t>(h.frame)];
            lua_State* T = ThreadById(f.threadId);
            lua_Debug ar;
            if (!T || !lua_checkstack(T, 3) || !lua_getstack(T, f.level, &ar)) break;
            if (h.kind == Handle::Kind::Locals) {
                const int i = FindLocal(T, &ar, name.c_str(), name.size());
                if (!i) break;
                lua_pushvalue(S, value);
                lua_xmove(S, T, 1);
                lua_setlocal(T, &ar, i);
                return true;
            }
            lua_getinfo(T, "f", &ar);
            const int i = FindUpvalue(T, lua_gettop(T), name.c_str(), name.size());
            if (i) {
                lua_pushvalue(S, value);
                lua_xmove(S, T, 1);
                lua_setupvalue(T, -2, i);
            }
            lua_pop(T, 1);
            if (i) return true;
            break;
        }
        case Handle::Kind::Globals:
            lua_rawgeti(S, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
            lua_pushlstring(S, name.data(), name.size());
            lua_pushvalue(S, value);
            lua_rawset(S, -3);
            lua_pop(S, 1);
            return true;
        case Handle::Kind::Value: {
            PushHandleValue(handleId, S);
            const int target = lua_gettop(S);
            if (lua_istable(S, target)) {
                lua_pushnil(S);
                while (lua_next(S, target)) {
                    lua_pop(S, 1);
                    if (KeyName(S, -1) == name) {
                        lua_pushvalue(S, value);
                        lua_rawset(S, target);
                        lua_settop(S, target - 1);
                        return true;
                    }
                }
            } else if (LuaBox* box = LuaBinding::ToBox(S, target); box && box->Self()) {
                for (const engine::TypeInfo* t = box->type; t; t = t->base)
                    for (const auto& f : t->fields) {
                        if (f.name != name || !f.isPublic || f.isStatic) continue;
                        if (!f.set) {
                            error = name + " is read-only";
                            lua_settop(S, target - 1);
                            return false;
                        }
                        try {
                            f.set(box->Self(), m_State->Binding().ToVariant(S, value, f.type));
                        } catch (const std::exception& e) {
                            error = e.what();
                            lua_settop(S, target - 1);
                            return false;
                        }
                        lua_settop(S, target - 1);
                        return true;
                    }
            }
            lua_settop(S, target - 1);
            break;
        }
    }
    error = "no variable '" + name + "' here";
    return false;
}

void LuaDebugger::SetVariable(const json& req) {
    const json args = req.value("arguments", json::object());
    const int ref = args.value("variablesReference", 0);
    if (!m_Stopped || ref <= 0 || ref > static_cast<int>(m_Handles.size()))
        return Fail(req, "no such variables");
    const Handle h = m_Handles[static_cast<size_t>(ref - 1)];
    const std::string name = args.value("name", "");
    // The value is an expression of the frame the variables belong to (else the stopped one).
    int frame = h.kind == Handle::Kind::Value || h.kind == Handle::Kind::Globals
                    ? FrameIndex(ThreadIdOf(m_StopThread), m_StopLevelBase)
                    : h.frame;
    int base = 0;
    if (auto error = EvaluateIn(frame, args.value("value", "nil"), base)) return Fail(req, *error);
    LiftedLimit lift(*m_State);
    lua_State* S = Scratch();
    if (lua_gettop(S) == base) lua_pushnil(S);
    std::string error;
    if (!Assign(h, ref, name, S, base + 1, error)) {
        lua_settop(S, base);
        return Fail(req, error);
    }
    json d = Describe(S, base + 1, name, "");
    lua_settop(S, base);
    Respond(req, {{"value", d["value"]},
                  {"type", d["type"]},
                  {"variablesReference", d["variablesReference"]}});
}

}  // namespace brio::lua
