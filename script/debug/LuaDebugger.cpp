#include "script/debug/LuaDebugger.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "engine/Debug.h"
#include "engine/Platform.h"
#include "engine/World.h"
#include "script/LuaConst.h"
#include "script/LuaManager.h"
#include "script/debug/LuaDebuggerInternal.h"

namespace brio::lua {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::atomic<LuaDebugger*> g_Current{nullptr};
// Guards the state the socket thread wakes (it may close on the main thread).
std::mutex g_WakeMutex;
LuaState* g_WakeState = nullptr;

class OutputSink : public engine::LogSink {
public:
    explicit OutputSink(LuaDebugger& d) : m_Debugger(d) {}
    void Write(const engine::LogEntry& entry) override {
        m_Debugger.Output(entry.message + "\n",
                          entry.level == engine::LogLevel::Info ? "stdout" : "stderr");
    }

private:
    LuaDebugger& m_Debugger;
};

// ---- the library's functions as the debugger sees them (plain C frames) ----

// The message handler of pcall and xpcall: a caught error reaches the
// debugger while its stack still stands; the error itself is unchanged.
void NoteCaught(lua_State* L) {
    LuaState* s = LuaState::From(L);
    if (LuaDebugHooks* d = s->Debugger(); d && !s->IsAborting()) d->Error(L, 1, true);
}

int CaughtHandler(lua_State* L) {
    NoteCaught(L);
    lua_settop(L, 1);
    return 1;
}

int FinishProtected(lua_State* L, int status, lua_KContext extra) {
    if (status != LUA_OK && status != LUA_YIELD) {
        lua_pushboolean(L, 0);
        lua_pushvalue(L, -2);
        return 2;
    }
    return lua_gettop(L) - static_cast<int>(extra);
}

int Pcall(lua_State* L) {
    luaL_checkany(L, 1);
    lua_pushcfunction(L, CaughtHandler);
    lua_insert(L, 1);
    lua_pushboolean(L, 1);
    lua_insert(L, 2);
    const int status = lua_pcallk(L, lua_gettop(L) - 3, LUA_MULTRET, 1, 1, FinishProtected);
    return FinishProtected(L, status, 1);
}

int XpcallHandler(lua_State* L) {
    NoteCaught(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

int Xpcall(lua_State* L) {
    const int n = lua_gettop(L);
    luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_pushvalue(L, 2);
    lua_pushcclosure(L, XpcallHandler, 1);
    lua_replace(L, 2);
    lua_pushboolean(L, 1);
    lua_pushvalue(L, 1);
    lua_rotate(L, 3, 2);
    const int status = lua_pcallk(L, n - 2, LUA_MULTRET, 2, 2, FinishProtected);
    return FinishProtected(L, status, 2);
}

LuaDebugger* DebuggerOf(lua_State* L) {
    return static_cast<LuaDebugger*>(LuaState::From(L)->Debugger());
}

// coroutine.create and coroutine.wrap: the new coroutine is listed at once.
int CoCreate(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    if (LuaDebugger* d = DebuggerOf(L); d && lua_isthread(L, -1))
        d->ThreadEntered(lua_tothread(L, -1));
    return 1;
}

int CoWrap(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    if (LuaDebugger* d = DebuggerOf(L); d && lua_getupvalue(L, -1, 1)) {
        if (lua_isthread(L, -1)) d->ThreadEntered(lua_tothread(L, -1));
        lua_pop(L, 1);
    }
    return 1;
}

void Wrap(lua_State* L, const char* table, const char* name, lua_CFunction fn) {
    if (table) {
        if (lua_getglobal(L, table) != LUA_TTABLE) {
            lua_pop(L, 1);
            return;
        }
    } else {
        lua_pushglobaltable(L);
    }
    lua_getfield(L, -1, name);
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 2);
        return;
    }
    if (fn == Pcall || fn == Xpcall) {
        lua_pop(L, 1);
        lua_pushcfunction(L, fn);
    } else {
        lua_pushcclosure(L, fn, 1);
    }
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
}

std::string RealPath(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::canonical(path, ec);
    if (!ec) return p.string();
    p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return ec ? path : p.lexically_normal().string();
}

bool IsRegularFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// ---- the address ----

bool ParseDebugAddress(std::string_view text, DebugOptions& options, std::string& error) {
    std::string_view host, port = text;
    if (size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
            host = host.substr(1, host.size() - 2);
        if (host.empty()) {
            error = "--debug needs [HOST:]PORT, not '" + std::string(text) + "'";
            return false;
        }
    }
    int value = 0;
    bool ok = !port.empty() && port.size() <= 5;
    for (char c : port) {
        if (c < '0' || c > '9') ok = false;
        value = value * 10 + (c - '0');
    }
    if (!ok || value > 65535) {
        error =
            "--debug needs [HOST:]PORT (a port from 0 to 65535), not '" + std::string(text) + "'";
        return false;
    }
    if (!host.empty()) options.host = std::string(host);
    options.port = value;
    return true;
}

// ---- the session ----

LuaDebugger::LuaDebugger(DebugOptions options) : m_Options(std::move(options)) {}

LuaDebugger::~LuaDebugger() {
    if (g_Current.load() == this) Finish(0);
    Detach();
    m_Server.Stop();
}

LuaDebugger* LuaDebugger::Current() {
    return g_Current.load();
}

bool LuaDebugger::Start(std::string& error) {
    auto wake = [this] {
        m_Wake = true;
        std::lock_guard lock(g_WakeMutex);
        if (g_WakeState) g_WakeState->WakeHooks();
    };
    if (!m_Server.Start(m_Options.host, m_Options.port, wake, error)) return false;
    g_Current = this;
    m_LogSink = std::make_shared<OutputSink>(*this);
    engine::Debug::AddSink(m_LogSink);
    static std::once_flag once;
    std::call_once(once, [] {
        engine::World::AddModuleFrameHook([] {
            if (LuaDebugger* d = Current()) d->Poll();
        });
    });
    return true;
}

void LuaDebugger::Finish(int exitCode) {
    if (g_Current.load() != this) return;
    if (m_Server.Connected()) {
        SendEvent("exited", {{"exitCode", exitCode}});
        SendEvent("terminated");
        m_Server.Flush(std::chrono::seconds(2));
    }
    if (m_LogSink) engine::Debug::RemoveSink(m_LogSink);
    m_LogSink.reset();
    m_Idle = nullptr;
    g_Current = nullptr;
    m_Server.Stop();
}

void LuaDebugger::AttachTo(LuaState& state) {
    LuaDebugger* d = Current();
    if (!d || d->m_State) return;
    d->Attach(state);
    if (!d->m_Options.wait) return;
    while (!d->m_Configured) {
        if (LuaState::InterruptRequested()) {
            state.Abort("interrupted", 130);
            break;
        }
        if (auto msg = d->m_Server.Next(std::chrono::milliseconds(20)))
            d->Dispatch(*msg);
        else if (d->m_Idle)
            d->m_Idle();
    }
    d->ApplyMasks();
}

void LuaDebugger::Attach(LuaState& state) {
    m_State = &state;
    m_L = state.L();
    LiftedLimit lift(state);
    lua_State* L = m_L;
    lua_State* scratch = lua_newthread(L);
    lua_sethook(scratch, nullptr, 0, 0);
    m_ScratchRef = luaL_ref(L, LUA_REGISTRYINDEX);
    m_Scratch = scratch;
    for (auto [ref, mode] : {std::pair{&m_ThreadIdsRef, "k"}, std::pair{&m_ThreadsRef, "v"}}) {
        lua_newtable(L);
        lua_createtable(L, 0, 1);
        lua_pushstring(L, mode);
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, -2);
        *ref = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    lua_newtable(L);
    m_AnchorsRef = luaL_ref(L, LUA_REGISTRYINDEX);
    InstallLibraryWrappers();
    m_SearchDirs.clear();
    if (!Custom::LuaManager::ScriptSourceDir.empty())
        m_SearchDirs.push_back(Custom::LuaManager::ScriptSourceDir);
    const std::string& pkg = engine::Platform::Instance().streamingAssetsPath;
    if (!pkg.empty()) {
        m_SearchDirs.push_back(pkg + "/Lua");
        m_SearchDirs.push_back(pkg + "/Lua/" + Custom::LuaConst::runtimeName);
    }
    std::error_code ec;
    m_SearchDirs.push_back(fs::current_path(ec).string());
    m_Chunks.clear();
    m_BySource.clear();
    m_LastSource = nullptr;
    m_LastChunk = nullptr;
    state.SetDebugger(this);
    state.SetErrorsWatched(m_BreakUncaught || m_BreakCaught);
    {
        std::lock_guard lock(g_WakeMutex);
        g_WakeState = &state;
    }
    ApplyMasks();
}

void LuaDebugger::InstallLibraryWrappers() {
    lua_State* L = m_L;
    Wrap(L, nullptr, "pcall", Pcall);
    Wrap(L, nullptr, "xpcall", Xpcall);
    Wrap(L, "coroutine", "create", CoCreate);
    Wrap(L, "coroutine", "wrap", CoWrap);
}

void LuaDebugger::Detach() {
    {
        std::lock_guard lock(g_WakeMutex);
        if (g_WakeState == m_State) g_WakeState = nullptr;
    }
    if (!m_State) return;
    LuaState* s = std::exchange(m_State, nullptr);
    if (s->Debugger() == this) s->SetDebugger(nullptr);
    for (int* ref : {&m_ScratchRef, &m_ThreadIdsRef, &m_ThreadsRef, &m_HandlesRef, &m_StepThreadRef,
                     &m_AnchorsRef}) {
        luaL_unref(m_L, LUA_REGISTRYINDEX, *ref);
        *ref = LUA_NOREF;
    }
    m_Scratch = nullptr;
    m_L = nullptr;
    m_StepThread = nullptr;
    m_Chunks.clear();
    m_BySource.clear();
    m_LastSource = nullptr;
    m_LastChunk = nullptr;
}

void LuaDebugger::Closing() {
    {
        std::lock_guard lock(g_WakeMutex);
        if (g_WakeState == m_State) g_WakeState = nullptr;
    }
    // The state clears its side itself; the references die with it.
    m_State = nullptr;
    m_L = nullptr;
    m_Scratch = nullptr;
    m_StepThread = nullptr;
    m_ScratchRef = m_ThreadIdsRef = m_ThreadsRef = m_HandlesRef = m_StepThreadRef = m_AnchorsRef =
        LUA_NOREF;
    m_Chunks.clear();
    m_BySource.clear();
    m_LastSource = nullptr;
    m_LastChunk = nullptr;
    m_Step = Step::None;
}

void LuaDebugger::Output(std::string_view text, std::string_view category) {
    if (!m_Server.Connected()) return;
    m_Server.Send({{"type", "event"},
                   {"event", "output"},
                   {"body", {{"category", category}, {"output", text}}}},
                  true);
}

// ---- messages ----

void LuaDebugger::Poll() {
    m_Wake = false;
    if (m_Polling || m_Stopped || !m_Server.HasMessages()) return;
    m_Polling = true;
    while (auto msg = m_Server.Next(std::chrono::milliseconds(0))) Dispatch(*msg);
    m_Polling = false;
    ApplyMasks();
}

void LuaDebugger::SendEvent(const char* event, json body) {
    m_Server.Send({{"type", "event"}, {"event", event}, {"body", std::move(body)}});
}

namespace {
// What a response repeats of its request, whatever the request's types.
int64_t SeqOf(const json& request) {
    auto it = request.find("seq");
    return it != request.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
}
std::string CommandOf(const json& request) {
    auto it = request.find("command");
    return it != request.end() && it->is_string() ? it->get<std::string>() : "";
}
}  // namespace

void LuaDebugger::Respond(const json& request, json body) {
    m_Server.Send({{"type", "response"},
                   {"request_seq", SeqOf(request)},
                   {"success", true},
                   {"command", CommandOf(request)},
                   {"body", std::move(body)}});
}

void LuaDebugger::Fail(const json& request, const std::string& message) {
    m_Server.Send({{"type", "response"},
                   {"request_seq", SeqOf(request)},
                   {"success", false},
                   {"command", CommandOf(request)},
                   {"message", message},
                   {"body", {{"error", {{"id", 1}, {"format", message}}}}}});
}

void LuaDebugger::OnConnection(bool connected, const std::string& error) {
    if (!error.empty())
        engine::Debug::LogWarningFormat("debugger: the client was dropped: {0}", error);
    if (connected) return;
    // The client went away: the game runs on as if never stopped.
    m_Initialized = false;
    m_Files.clear();
    m_BreakpointCount = 0;
    RelinkChunks();
    m_BreakUncaught = m_BreakCaught = false;
    if (m_State) m_State->SetErrorsWatched(false);
    m_PauseAsked = false;
    SetMode(Step::None, nullptr);
    if (m_Stopped) m_ResumeAsked = true;
}

void LuaDebugger::Dispatch(const json& msg) {
    // Nothing a client sends may throw out of here: this runs inside Lua's hooks.
    try {
        DispatchMessage(msg);
    } catch (const std::exception& e) {
        engine::Debug::LogWarningFormat("debugger: a message not understood: {0}", e.what());
    }
}

void LuaDebugger::DispatchMessage(const json& msg) {
    const std::string type = msg.value("type", "");
    if (type == "connection") {
        std::string error = msg.contains("error") ? msg["error"].get<std::string>() : "";
        return OnConnection(msg.value("connected", false), error);
    }
    if (type == "malformed") {
        engine::Debug::LogWarningFormat("debugger: a message that is not JSON: {0}",
                                        msg.value("error", ""));
        return;
    }
    if (type != "request") return;
    const std::string command = CommandOf(msg);
    try {
        if (command == "initialize") return Initialize(msg);
        if (command == "attach" || command == "launch") return Respond(msg);
        if (command == "setBreakpoints") return SetBreakpoints(msg);
        if (command == "setExceptionBreakpoints") return SetExceptionBreakpoints(msg);
        if (command == "configurationDone") {
            m_Configured = true;
            return Respond(msg);
        }
        if (command == "threads") return Threads(msg);
        if (command == "stackTrace") return StackTrace(msg);
        if (command == "scopes") return Scopes(msg);
        if (command == "variables") return Variables(msg);
        if (command == "evaluate") return Evaluate(msg);
        if (command == "setVariable") return SetVariable(msg);
        if (command == "continue") return Resume(msg, Step::None);
        if (command == "next") return Resume(msg, Step::Over);
        if (command == "stepIn") return Resume(msg, Step::In);
        if (command == "stepOut") return Resume(msg, Step::Out);
        if (command == "pause") {
            if (!m_Stopped) m_PauseAsked = true;
            ApplyMasks();
            return Respond(msg);
        }
        if (command == "exceptionInfo") {
            if (!m_Stopped || m_ExceptionText.empty()) return Fail(msg, "not stopped on an error");
            return Respond(msg, {{"exceptionId", "Lua error"},
                                 {"description", m_ExceptionText},
                                 {"breakMode", m_ExceptionCaught ? "always" : "unhandled"}});
        }
        if (command == "disconnect")
            return Disconnect(msg, msg.contains("arguments") &&
                                       msg["arguments"].value("terminateDebuggee", false));
        if (command == "terminate") return Disconnect(msg, true);
        Fail(msg, "unsupported request '" + command + "'");
    } catch (const std::exception& e) {
        Fail(msg, std::string("bad arguments: ") + e.what());
    }
}

void LuaDebugger::Initialize(const json& req) {
    m_Initialized = true;
    Respond(req,
            {{"supportsConfigurationDoneRequest", true},
             {"supportsConditionalBreakpoints", true},
             {"supportsHitConditionalBreakpoints", true},
             {"supportsLogPoints", true},
             {"supportsEvaluateForHovers", true},
             {"supportsSetVariable", true},
             {"supportsTerminateRequest", true},
             {"supportTerminateDebuggee", true},
             {"supportsExceptionInfoRequest", true},
             {"supportsDelayedStackTraceLoading", true},
             {"exceptionBreakpointFilters",
              json::array(
                  {{{"filter", "uncaught"}, {"label", "Uncaught Lua errors"}, {"default", true}},
                   {{"filter", "caught"},
                    {"label", "Caught Lua errors (pcall, coroutine.resume)"},
                    {"default", false}}})}});
    SendEvent("initialized");
}

void LuaDebugger::SetExceptionBreakpoints(const json& req) {
    m_BreakUncaught = m_BreakCaught = false;
    const json args = req.value("arguments", json::object());
    for (const auto& f : args.value("filters", json::array())) {
        const std::string name = f.get<std::string>();
        if (name == "uncaught") m_BreakUncaught = true;
        if (name == "caught") m_BreakCaught = true;
    }
    if (m_State) m_State->SetErrorsWatched(m_BreakUncaught || m_BreakCaught);
    Respond(req);
}

bool LuaDebugger::HitMatches(const Breakpoint& bp, bool& valid) const {
    std::string_view s = bp.hitCondition;
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    std::string_view op;
    for (std::string_view o : {"==", ">=", "<=", ">", "<", "%", "="})
        if (s.starts_with(o)) {
            op = o;
            break;
        }
    s.remove_prefix(op.size());
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    long n = 0;
    valid = !s.empty() && s.size() <= 9;
    for (char c : s) {
        if (c < '0' || c > '9') valid = false;
        n = n * 10 + (c - '0');
    }
    if (!valid) return true;
    const long h = bp.hits;
    if (op == "==" || op == "=") return h == n;
    if (op == ">") return h > n;
    if (op == "<") return h < n;
    if (op == "<=") return h <= n;
    if (op == "%") return n > 0 && h % n == 0;
    return h >= n;  // ">=" or a bare count: from the n-th hit on
}

void LuaDebugger::SetBreakpoints(const json& req) {
    const json args = req.value("arguments", json::object());
    const json source = args.value("source", json::object());
    const std::string given = source.value("path", "");
    json out = json::array();
    std::vector<json> wanted;
    if (args.contains("breakpoints")) {
        for (const auto& b : args["breakpoints"]) wanted.push_back(b);
    } else {
        for (const auto& line : args.value("lines", json::array()))
            wanted.push_back({{"line", line}});
    }
    if (given.empty()) {
        for (const auto& b : wanted)
            out.push_back({{"verified", false},
                           {"line", b.value("line", 0)},
                           {"message", "only files on disk take breakpoints"}});
        return Respond(req, {{"breakpoints", out}});
    }
    const std::string path = RealPath(given);
    m_ClientPaths[path] = given;
    std::vector<LuaFunctionLines> functions;
    std::string error;
    const bool analyzed = LuaChunkLines::ReadFile(path, functions, error);
    FileBreakpoints& file = m_Files[path];
    m_BreakpointCount -= static_cast<int>(file.lines.size());
    file.lines.clear();
    file.owners.clear();
    file.spanFallback = !analyzed;
    std::set<int> lines;
    for (const auto& b : wanted) {
        Breakpoint bp;
        bp.id = m_NextBreakpointId++;
        bp.line = b.value("line", 0);
        bp.condition = b.value("condition", "");
        bp.hitCondition = b.value("hitCondition", "");
        bp.logMessage = b.value("logMessage", "");
        std::string message;
        if (!analyzed) {
            message = error;
        } else {
            for (const auto& f : functions)
                if (std::binary_search(f.lines.begin(), f.lines.end(), bp.line)) bp.verified = true;
            if (!bp.verified) message = "no code on line " + std::to_string(bp.line);
        }
        bool valid = true;
        if (!bp.hitCondition.empty()) HitMatches(bp, valid);
        if (!valid) {
            bp.verified = false;
            message = "a hit count is a number, optionally after ==, >=, >, <=, < or %";
        }
        json entry = {{"id", bp.id},
                      {"verified", bp.verified},
                      {"line", bp.line},
                      {"source", {{"name", BaseName(path)}, {"path", given}}}};
        if (!message.empty()) entry["message"] = message;
        out.push_back(entry);
        lines.insert(bp.line);
        file.lines[bp.line] = std::move(bp);
    }
    for (const auto& f : functions)
        for (int line : lines)
            if (std::binary_search(f.lines.begin(), f.lines.end(), line)) {
                file.owners.emplace_back(f.firstLine, f.lastLine);
                break;
            }
    m_BreakpointCount += static_cast<int>(file.lines.size());
    RelinkChunks();
    Respond(req, {{"breakpoints", out}});
}

void LuaDebugger::Threads(const json& req) {
    json threads = json::array({{{"id", 1}, {"name", "main"}}});
    if (m_State && m_ThreadsRef != LUA_NOREF) {
        lua_State* S = Scratch();
        LiftedLimit lift(*m_State);
        lua_checkstack(S, 4);
        lua_rawgeti(S, LUA_REGISTRYINDEX, m_ThreadsRef);
        std::vector<std::pair<int, lua_State*>> found;
        lua_pushnil(S);
        while (lua_next(S, -2)) {
            if (lua_isinteger(S, -2) && lua_isthread(S, -1))
                found.emplace_back(static_cast<int>(lua_tointeger(S, -2)), lua_tothread(S, -1));
            lua_pop(S, 1);
        }
        lua_pop(S, 1);
        std::sort(found.begin(), found.end());
        for (auto [id, co] : found) {
            if (!IsAlive(co)) continue;
            threads.push_back({{"id", id}, {"name", ThreadName(co, id)}});
        }
    }
    Respond(req, {{"threads", threads}});
}

void LuaDebugger::Resume(const json& req, Step step) {
    const json args = req.value("arguments", json::object());
    if (!m_Stopped) {
        Respond(req, {{"allThreadsContinued", true}});
        return;
    }
    lua_State* thread = m_StopThread;
    if (args.contains("threadId"))
        if (lua_State* t = ThreadById(args["threadId"].get<int>())) thread = t;
    SetMode(step, thread);
    m_ResumeAsked = true;
    Respond(req, {{"allThreadsContinued", true}});
}

void LuaDebugger::Disconnect(const json& req, bool terminate) {
    Respond(req);
    OnConnection(false, "");
    if (terminate) {
        // As Ctrl-C: running scripts stop, the quit events run.
        engine::Platform::Instance().Quit();
        LuaState::InterruptAll();
    }
    m_Server.CloseClient();
}

// ---- breakpoints and chunks ----

std::string LuaDebugger::ResolveChunk(std::string_view source) const {
    if (source.empty() || source[0] != '@') return {};
    std::string name(source.substr(1));
    std::vector<std::string> names{name};
    // Byte code beside its source: the source is what the editor shows.
    for (std::string_view suffix : {".64.bytes", ".bytes"})
        if (name.ends_with(suffix)) {
            names.push_back(name.substr(0, name.size() - suffix.size()) + ".lua");
            break;
        }
    for (const auto& n : names) {
        if (!n.empty() && n[0] == '/') {
            if (IsRegularFile(n)) return RealPath(n);
            continue;
        }
        for (const auto& dir : m_SearchDirs) {
            fs::path p = fs::path(dir) / n;
            if (IsRegularFile(p)) return RealPath(p.string());
        }
    }
    return {};
}

LuaDebugger::Chunk* LuaDebugger::ChunkOf(const char* source) {
    if (!source) return nullptr;
    auto it = m_Chunks.find(std::string_view(source));
    if (it == m_Chunks.end()) {
        Chunk c;
        c.path = ResolveChunk(source);
        if (!c.path.empty())
            if (auto f = m_Files.find(c.path); f != m_Files.end()) c.file = &f->second;
        it = m_Chunks.emplace(source, std::move(c)).first;
    }
    return &it->second;
}

LuaDebugger::Chunk* LuaDebugger::ChunkAt(lua_State* L, lua_Debug* ar) {
    // Hooks ask for the chunk of the same few functions all the time: by the
    // source string's address, which stays that chunk's while one of its
    // functions is kept (anchored) here.
    const char* source = ar->source;
    if (source == m_LastSource) return m_LastChunk;
    if (auto it = m_BySource.find(source); it != m_BySource.end()) {
        m_LastSource = source;
        m_LastChunk = it->second;
        return m_LastChunk;
    }
    Chunk* c = ChunkOf(source);
    if (!c || m_AnchorsRef == LUA_NOREF || !lua_checkstack(L, 3)) return c;
    LiftedLimit lift(*m_State);
    lua_getinfo(L, "f", ar);
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_AnchorsRef);
    lua_insert(L, -2);
    lua_rawseti(L, -2, static_cast<lua_Integer>(lua_rawlen(L, -2)) + 1);
    lua_pop(L, 1);
    m_BySource.emplace(source, c);
    m_LastSource = source;
    m_LastChunk = c;
    return c;
}

void LuaDebugger::RelinkChunks() {
    for (auto& [name, chunk] : m_Chunks) {
        chunk.file = nullptr;
        if (chunk.path.empty()) continue;
        if (auto f = m_Files.find(chunk.path); f != m_Files.end()) chunk.file = &f->second;
    }
    if (m_Files.empty()) m_BreakpointCount = 0;
}

bool LuaDebugger::HoldsBreakpoint(lua_State* L, lua_Debug* ar) {
    Chunk* c = ChunkAt(L, ar);
    FileBreakpoints* f = c ? c->file : nullptr;
    if (!f || f->lines.empty()) return false;
    for (const auto& [first, last] : f->owners)
        if (first == ar->linedefined && last == ar->lastlinedefined) return true;
    if (!f->spanFallback) return false;
    if (ar->linedefined == 0) return true;  // a main chunk spans its file
    auto it = f->lines.lower_bound(ar->linedefined);
    return it != f->lines.end() && it->first <= ar->lastlinedefined;
}

// ---- hooks ----

void LuaDebugger::SetMode(Step step, lua_State* thread) {
    m_Step = step;
    m_StepThread = nullptr;
    if (m_StepThreadRef != LUA_NOREF && m_L) luaL_unref(m_L, LUA_REGISTRYINDEX, m_StepThreadRef);
    m_StepThreadRef = LUA_NOREF;
    if (step == Step::None || step == Step::Pause || !thread || !m_L) return;
    // The thread stays alive while the step waits for it.
    LiftedLimit lift(*m_State);
    lua_checkstack(thread, 1);
    lua_pushthread(thread);
    lua_xmove(thread, m_L, 1);
    m_StepThreadRef = luaL_ref(m_L, LUA_REGISTRYINDEX);
    m_StepThread = thread;
    m_StepDepth = StackDepth(thread);
}

void LuaDebugger::ApplyMasks() {
    int base = 0;
    if (m_Step != Step::None || m_PauseAsked) {
        base = LUA_MASKLINE;
    } else if (m_BreakpointCount > 0) {
        base = LUA_MASKCALL | LUA_MASKLINE | LUA_MASKRET;
    }
    baseMask = base;
    if (m_State) m_State->RefreshDebugMasks();
}

// A function holding a breakpoint takes line events, and its return is seen so
// that its caller gets what it needs; below one, returns are seen too.
int LuaDebugger::Mask(bool holds, bool below) {
    if (holds) return LUA_MASKCALL | LUA_MASKLINE | LUA_MASKRET;
    return LUA_MASKCALL | (below ? LUA_MASKRET : 0);
}

int LuaDebugger::MaskFor(lua_State* L) {
    if (!m_State || m_Busy || L == m_Scratch) return 0;
    if (m_Step != Step::None || m_PauseAsked.load() || m_Wake.load()) return LUA_MASKLINE;
    if (m_BreakpointCount == 0) return 0;
    // Line events in the innermost Lua function if it holds a breakpoint;
    // return events while one waits further down.
    bool first = true, line = false, below = false;
    lua_Debug ar;
    for (int level = 0; !below && lua_getstack(L, level, &ar); ++level) {
        lua_getinfo(L, "S", &ar);
        if (ar.what[0] == 'C') continue;
        const bool holds = HoldsBreakpoint(L, &ar);
        if (first)
            line = holds;
        else
            below = holds;
        first = false;
    }
    return Mask(line, below);
}

void LuaDebugger::Event(lua_State* L, lua_Debug* ar) {
    if (m_Busy || m_Stopped || !m_State || L == m_Scratch) return;
    if (m_Wake.load()) Poll();
    switch (ar->event) {
        case LUA_HOOKCALL:
        case LUA_HOOKTAILCALL:
            OnCall(L, ar);
            break;
        case LUA_HOOKRET:
            OnReturn(L);
            break;
        case LUA_HOOKLINE:
            OnLine(L, ar);
            break;
        default:
            break;
    }
}

void LuaDebugger::OnCall(lua_State* L, lua_Debug* ar) {
    if (m_Step != Step::None || m_PauseAsked) return;
    lua_getinfo(L, "S", ar);
    if (ar->what[0] == 'C') return;  // C functions keep what their caller had
    const int old = lua_gethookmask(L);
    const int mask = Mask(HoldsBreakpoint(L, ar), (old & LUA_MASKRET) != 0);
    if ((old & (LUA_MASKCALL | LUA_MASKLINE | LUA_MASKRET)) != mask) m_State->SetDebugMask(L, mask);
}

void LuaDebugger::OnReturn(lua_State* L) {
    if (m_Step != Step::None || m_PauseAsked) return;
    // Control goes back to level 1.
    bool line = false, below = false;
    lua_Debug ar;
    if (lua_getstack(L, 1, &ar)) {
        lua_getinfo(L, "S", &ar);
        line = ar.what[0] != 'C' && HoldsBreakpoint(L, &ar);
    }
    for (int level = 2; !below && lua_getstack(L, level, &ar); ++level) {
        lua_getinfo(L, "S", &ar);
        below = ar.what[0] != 'C' && HoldsBreakpoint(L, &ar);
    }
    const int mask = Mask(line, below);
    if ((lua_gethookmask(L) & (LUA_MASKCALL | LUA_MASKLINE | LUA_MASKRET)) != mask)
        m_State->SetDebugMask(L, mask);
}

bool LuaDebugger::StepDone(lua_State* L) {
    switch (m_Step) {
        case Step::None:
            return false;
        case Step::Pause:
        case Step::In:
            return true;
        case Step::Over:
        case Step::Out: {
            if (L == m_StepThread) {
                const int depth = StackDepth(L);
                return m_Step == Step::Over ? depth <= m_StepDepth : depth < m_StepDepth;
            }
            // Another thread runs: the step ends there once its own thread has
            // finished (a coroutine that returned, the host's call that ended).
            lua_State* t = m_StepThread;
            if (!t) return true;
            const int status = lua_status(t);
            if (status == LUA_YIELD) return false;
            if (status != LUA_OK) return true;
            lua_Debug ar;
            return !lua_getstack(t, 0, &ar);
        }
    }
    return false;
}

void LuaDebugger::OnLine(lua_State* L, lua_Debug* ar) {
    lua_getinfo(L, "S", ar);
    if (m_PauseAsked || m_Step != Step::None) {
        // Pauses and steps end in the game's own code, not in the host's
        // chunks ("=Looper"): there they go on as a step into the next line.
        const bool own = ar->source[0] != '=';
        if (m_PauseAsked && own) {
            m_PauseAsked = false;
            return Stop(L, "pause", {}, "");
        }
        if (m_Step != Step::None && StepDone(L)) {
            if (own) return Stop(L, "step", {}, "");
            m_Step = Step::In;
        }
    }
    if (m_BreakpointCount == 0) return;
    if (!HoldsBreakpoint(L, ar)) {
        // Line events this function does not need (set for a wake or an interrupt).
        if (m_Step == Step::None) m_State->SetDebugMask(L, MaskFor(L));
        return;
    }
    Chunk* c = ChunkAt(L, ar);
    auto it = c->file->lines.find(ar->currentline);
    if (it == c->file->lines.end()) return;
    const Breakpoint bp = it->second;
    if (!bp.condition.empty()) {
        int base = 0;
        auto error = EvaluateAt(L, 0, bp.condition, base);
        bool truthy = true;
        if (error) {
            Output("breakpoint condition '" + bp.condition + "' at " + BaseName(c->path) + ":" +
                       std::to_string(bp.line) + ": " + *error + "\n",
                   "stderr");
        } else {
            truthy = lua_gettop(m_Scratch) > base && lua_toboolean(m_Scratch, base + 1);
        }
        lua_settop(m_Scratch, base);
        if (!truthy) return;
    }
    auto now = c->file->lines.find(ar->currentline);  // the condition ran scripts: look again
    if (now == c->file->lines.end() || now->second.id != bp.id) return;
    const int hits = ++now->second.hits;
    if (!bp.hitCondition.empty()) {
        Breakpoint counted = bp;
        counted.hits = hits;
        bool valid = true;
        if (!HitMatches(counted, valid)) return;
    }
    if (!bp.logMessage.empty()) {
        json body = {{"category", "console"},
                     {"output", Interpolate(L, bp.logMessage) + "\n"},
                     {"source", {{"name", BaseName(c->path)}, {"path", c->path}}},
                     {"line", bp.line}};
        if (m_Server.Connected())
            m_Server.Send({{"type", "event"}, {"event", "output"}, {"body", body}}, true);
        return;
    }
    Stop(L, "breakpoint", {bp.id}, "");
}

void LuaDebugger::Error(lua_State* L, int msg, bool caught) {
    if (m_Busy || m_Stopped || !m_State || !(caught ? m_BreakCaught : m_BreakUncaught)) return;
    std::string text;
    msg = lua_absindex(L, msg);
    if (lua_type(L, msg) == LUA_TSTRING) {
        text = lua_tostring(L, msg);
    } else if (lua_type(L, msg) == LUA_TNUMBER) {
        lua_checkstack(L, 1);
        lua_pushvalue(L, msg);
        text = lua_tostring(L, -1);
        lua_pop(L, 1);
    } else {
        text = std::string("(error object is a ") + luaL_typename(L, msg) + " value)";
    }
    m_ExceptionCaught = caught;
    Stop(L, "exception", {}, text);
}

// ---- threads ----

int LuaDebugger::ThreadIdOf(lua_State* co) {
    if (co == m_L || !co) return 1;
    if (!m_State || m_ThreadIdsRef == LUA_NOREF) return 0;
    lua_State* S = Scratch();
    LiftedLimit lift(*m_State);
    if (!lua_checkstack(S, 4) || !lua_checkstack(co, 1)) return 0;
    lua_rawgeti(S, LUA_REGISTRYINDEX, m_ThreadIdsRef);
    lua_pushthread(co);
    lua_xmove(co, S, 1);
    lua_pushvalue(S, -1);
    int id = 0;
    if (lua_rawget(S, -3) == LUA_TNUMBER) {
        id = static_cast<int>(lua_tointeger(S, -1));
        lua_pop(S, 3);
        return id;
    }
    lua_pop(S, 1);
    id = m_NextThreadId++;
    lua_pushvalue(S, -1);
    lua_pushinteger(S, id);
    lua_rawset(S, -4);  // ids[co] = id
    lua_rawgeti(S, LUA_REGISTRYINDEX, m_ThreadsRef);
    lua_insert(S, -2);
    lua_rawseti(S, -2, id);  // threads[id] = co
    lua_pop(S, 2);
    if (m_Server.Connected()) SendEvent("thread", {{"reason", "started"}, {"threadId", id}});
    return id;
}

lua_State* LuaDebugger::ThreadById(int id) {
    if (id == 1) return m_L;
    if (!m_State || m_ThreadsRef == LUA_NOREF) return nullptr;
    lua_State* S = Scratch();
    lua_checkstack(S, 2);
    lua_rawgeti(S, LUA_REGISTRYINDEX, m_ThreadsRef);
    lua_rawgeti(S, -1, id);
    lua_State* t = lua_tothread(S, -1);
    lua_pop(S, 2);
    return t;
}

void LuaDebugger::ForgetThread(lua_State* co) {
    lua_State* S = Scratch();
    if (!lua_checkstack(S, 4) || !lua_checkstack(co, 1)) return;
    lua_rawgeti(S, LUA_REGISTRYINDEX, m_ThreadIdsRef);
    lua_pushthread(co);
    lua_xmove(co, S, 1);
    if (lua_rawget(S, -2) != LUA_TNUMBER) {
        lua_pop(S, 2);
        return;
    }
    const int id = static_cast<int>(lua_tointeger(S, -1));
    lua_pop(S, 1);
    lua_pushthread(co);
    lua_xmove(co, S, 1);
    lua_pushnil(S);
    lua_rawset(S, -3);
    lua_pop(S, 1);
    lua_rawgeti(S, LUA_REGISTRYINDEX, m_ThreadsRef);
    lua_pushnil(S);
    lua_rawseti(S, -2, id);
    lua_pop(S, 1);
    if (m_Server.Connected()) SendEvent("thread", {{"reason", "exited"}, {"threadId", id}});
}

void LuaDebugger::ThreadEntered(lua_State* co) {
    if (m_Busy || !m_State || co == m_Scratch) return;
    ThreadIdOf(co);
}

void LuaDebugger::ThreadLeft(lua_State* co) {
    if (m_Busy || !m_State || co == m_Scratch || IsAlive(co)) return;
    LiftedLimit lift(*m_State);
    ForgetThread(co);
}

// ---- stopping ----

void LuaDebugger::Stop(lua_State* L, const char* reason, const std::vector<int>& hitIds,
                       const std::string& text) {
    m_PauseAsked = false;
    SetMode(Step::None, nullptr);
    if (!m_Server.Connected()) return;  // nobody to resume it
    m_Stopped = true;
    m_ResumeAsked = false;
    m_StopThread = L;
    m_ExceptionText = text;
    // Frames of the hook's own C functions (a message handler, error) are not shown.
    m_StopLevelBase = 0;
    lua_Debug ar;
    for (int level = 0; lua_getstack(L, level, &ar); ++level) {
        lua_getinfo(L, "S", &ar);
        if (ar.what[0] != 'C') {
            m_StopLevelBase = level;
            break;
        }
    }
    {
        LiftedLimit lift(*m_State);
        lua_newtable(m_L);
        m_HandlesRef = luaL_ref(m_L, LUA_REGISTRYINDEX);
    }
    // The user is thinking: the call's time limit waits.
    LuaState::TopLevelScope clock(*m_State);
    json body = {{"reason", reason}, {"threadId", ThreadIdOf(L)}, {"allThreadsStopped", true}};
    if (!hitIds.empty()) body["hitBreakpointIds"] = hitIds;
    if (!text.empty()) {
        body["description"] = "Paused on a Lua error";
        body["text"] = text;
    }
    SendEvent("stopped", body);
    while (!m_ResumeAsked) {
        if (LuaState::InterruptRequested() || !m_State || m_State->IsAborting() ||
            engine::Platform::Instance().QuitRequested())
            break;
        if (auto msg = m_Server.Next(std::chrono::milliseconds(15)))
            Dispatch(*msg);
        else if (m_Idle)
            m_Idle();
    }
    ClearStop();
    ApplyMasks();
}

void LuaDebugger::ClearStop() {
    m_Stopped = false;
    m_ResumeAsked = false;
    m_StopThread = nullptr;
    m_ExceptionText.clear();
    m_Frames.clear();
    m_Handles.clear();
    if (m_HandlesRef != LUA_NOREF && m_L) luaL_unref(m_L, LUA_REGISTRYINDEX, m_HandlesRef);
    m_HandlesRef = LUA_NOREF;
    if (m_Scratch) lua_settop(m_Scratch, 0);
}

}  // namespace brio::lua
