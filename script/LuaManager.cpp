#include "script/LuaManager.h"

#include "net/NetManager.h"
#include "net/ThreadCommunicationEventServer.h"
#include "script/LuaConst.h"
#include "ui/UIManager.h"

namespace Custom {

LuaManager* LuaManager::AddTo(engine::Node& node, std::function<void()> initFinish) {
    // Stored before the component is added, because StartMain reads it while the host is starting.
    m_InitFinishCB = std::move(initFinish);
    return node.AddComponent<LuaManager>();
}

void LuaManager::Awake() {
    // The thread bridge lives from the host's start on the host's node (which
    // survives scene changes), so work posted by other threads runs without a
    // script asking for it first.
    if (!net::ThreadCommunicationEventServer::HasInstance())
        GetNode()->AddComponent<net::ThreadCommunicationEventServer>();
    LuaManager* existing = m_Instance.Get();
    // A deferred host already owns a state, so this second component borrows it and skips the base
    // Awake. Once the entry has run, m_Deferred is false and a later component takes the normal
    // path below.
    if (existing && existing != this && existing->m_Deferred) {
        // The boot's script stage inside `brio script`: the running host runs the entry.
        m_LuaState = existing->m_LuaState;
        existing->StartMainNow();
        return;
    }
    SingletonComponent<LuaManager>::Awake();
}

std::unique_ptr<brio::lua::LuaFileLoader> LuaManager::InitLoader() {
    LuaConst::Refresh();
    auto loader = std::make_unique<MyLuaResLoader>();
    // ScriptSourceDir is read here and in StateOptions, so it has to be set before the host is
    // created.
    loader->m_SourceDir = ScriptSourceDir;
    return loader;
}

void LuaManager::OpenLibs() {
    LuaClient::OpenLibs();
    m_LuaState->OpenJson();
    // Native modules stay off: a socket module is there only when preloaded.
    lua_State* L = m_LuaState->L();
    lua_getglobal(L, "package");
    bool socket = false;
    if (lua_istable(L, -1)) {
        for (const char* table : {"preload", "loaded"}) {
            // lua_getfield pushes one value, and a second follows if that was a table; cutting
            // back to slot 1 leaves just "package" in either case. The fixed slot numbers rely on
            // an empty stack on entry.
            if (lua_getfield(L, -1, table) == LUA_TTABLE)
                socket = socket || lua_getfield(L, -1, "socket") != LUA_TNIL;
            lua_settop(L, 1);
        }
    }
    lua_settop(L, 0);
    LuaConst::openLuaSocket = socket;
}

void LuaManager::OnLoadFinished() {
    LuaClient::OnLoadFinished();
    engine::Debug::Log("LuaManager.OnLoadFinished");
}

void LuaManager::StartMain() {
    if (DeferStartMain && !m_MainStarted) {
        m_Deferred = true;
        return;
    }
    m_Deferred = false;
    m_MainStarted = true;
    try {
        m_LuaState->DoFile(EntryScriptName);
    } catch (const brio::lua::LuaFileMissing&) {
        m_EntryScriptMissing = true;
        throw;
    }
    InitUI();
    m_LevelLoaded = m_LuaState->GetFunction("OnLevelWasLoaded");
    DispatchSocketMsgAction = m_LuaState->GetFunction("MsgManager.DispatchMsg");
    net::NetManager::DispatchSocketMsg = [](const std::shared_ptr<net::NetManager>& netManager,
                                            const net::TCP_Buffer& buffer) {
        DispatchSocketMsg(netManager, buffer);
    };
    CallMain();
    if (auto finish = m_InitFinishCB) finish();
    engine::Debug::Log("LuaManager.StartMain");
}

bool LuaManager::StartMainNow() {
    if (m_MainStarted || !m_LuaState) return false;
    // Set before StartMain, which would otherwise defer again. It also stays set after an error,
    // so the entry script is not retried.
    m_MainStarted = true;
    try {
        StartMain();
    } catch (const brio::lua::LuaAbort&) {
        throw;
    } catch (const brio::lua::LuaError& e) {
        brio::lua::LuaState::LogError(e);
    }
    // True means the entry was attempted, even if its error was logged above.
    return true;
}

bool LuaManager::LoadLuaScriptFile(const std::string& fileName) {
    if (!m_LuaState) return false;
    try {
        m_LuaState->DoFile(fileName);
        return true;
    } catch (const brio::lua::LuaAbort&) {
        return false;
    } catch (const brio::lua::LuaError& e) {
        brio::lua::LuaState::LogError(e);
        return false;
    }
}

bool LuaManager::LoadLuaScriptText(std::string_view scriptText, const std::string& scriptableName) {
    if (!m_LuaState) return false;
    try {
        // The leading "@" makes Lua treat the name as a file name, so messages read like "name:3:"
        // instead of quoting the source text.
        m_LuaState->DoString(scriptText, "@" + scriptableName);
        return true;
    } catch (const brio::lua::LuaAbort&) {
        return false;
    } catch (const brio::lua::LuaError& e) {
        brio::lua::LuaState::LogError(e);
        return false;
    }
}

void LuaManager::LogCallMiss(std::string_view functionName) {
    brio::lua::LuaState::LogMiss(functionName);
    engine::Debug::LogErrorFormat("LuaManager.Call:调用Lua函数{0}失败", functionName);
}

void LuaManager::LogCallFailure(std::string_view functionName, std::string_view why) {
    engine::Debug::LogErrorFormat("LuaManager.Call:调用Lua函数{0}失败: {1}", functionName, why);
}

std::optional<engine::VariantList> LuaManager::LazyCall(std::string_view functionName,
                                                        const engine::VariantList& args) {
    brio::lua::LuaState* s = m_LuaState.get();
    if (!s) return std::nullopt;
    lua_State* L = s->Running();
    // Each return below leaves the stack as it was on entry, whatever had been pushed by then.
    brio::lua::LuaStackRestore restore(L);
    if (!lua_checkstack(L, static_cast<int>(args.size()) + 4)) {
        engine::Debug::LogErrorFormat("LuaManager.LazyCall:调用Lua函数{0}失败: {1}", functionName,
                                      "the Lua stack is full");
        return std::nullopt;
    }
    s->PushHandler(L);
    if (!s->PushFunctionFrame(L, functionName)) {
        brio::lua::LuaState::LogMiss(functionName);
        engine::Debug::LogErrorFormat("LuaManager.LazyCall:调用Lua函数{0}失败", functionName);
        return std::nullopt;
    }
    // With two values on entry, the handler is in slot 3 and the results start at slot 4, where
    // the function was.
    const int base = restore.Top() + 1;  // the handler
    try {
        // These pushes happen outside the protected call, so a value that cannot be converted is
        // caught here and reported as a failed call.
        for (const auto& a : args) s->Binding().Push(L, a);
    } catch (const std::exception& e) {
        engine::Debug::LogErrorFormat("LuaManager.LazyCall:调用Lua函数{0}失败: {1}", functionName,
                                      e.what());
        return std::nullopt;
    }
    if (!s->CallTopLogged(L, static_cast<int>(args.size()), LUA_MULTRET)) return std::nullopt;
    engine::VariantList out;
    for (int i = base + 1; i <= lua_gettop(L); ++i) out.push_back(s->Binding().ToVariant(L, i));
    // A function that returned nothing gives an empty list; none is kept for calls that failed.
    return out;
}

void LuaManager::InitUI() {
    if (!m_LuaState) return;
    UIManager& ui = UIManager::Instance();
    ui.m_ShowWindow = m_LuaState->GetFunction(ShowWindowFunctionName);
    ui.m_HideWindow = m_LuaState->GetFunction(HideWindowFunctionName);
}

void LuaManager::ReleaseUI() {
    UIManager& ui = UIManager::Instance();
    for (engine::FunctionPtr* hook : {&ui.m_ShowWindow, &ui.m_HideWindow}) {
        // Skipping empty hooks lets this run twice, or without InitUI before it.
        if (!*hook) continue;
        (*hook)->Dispose();
        // Dispose came first because other owners may still hold the function object; resetting
        // the pointer alone would leave its Lua reference in place.
        hook->reset();
    }
}

void LuaManager::DispatchSocketMsg(const engine::Variant& netManager,
                                   const engine::Variant& buffer) {
    const engine::FunctionPtr& f = DispatchSocketMsgAction;
    if (!f || f->IsDisposed()) return;
    engine::Variant args[] = {netManager, buffer};
    try {
        f->Invoke(args);
    } catch (const brio::lua::LuaError& e) {
        brio::lua::LuaState::LogError(e);
    }
}

void LuaManager::DispatchSocketMsg(const std::shared_ptr<net::NetManager>& netManager,
                                   const net::TCP_Buffer& buffer) {
    const engine::FunctionPtr& f = DispatchSocketMsgAction;
    if (!f || f->IsDisposed()) return net::NetManager::NoteUndelivered(buffer.Head);
    // The script function's Lua side, looked up once per function (the weak
    // handle keeps its control block, so another function cannot compare equal).
    static std::weak_ptr<engine::Function> seen;
    static brio::lua::LuaFunction* seenLua = nullptr;
    if (seen.owner_before(f) || f.owner_before(seen)) {
        seen = f;
        seenLua = dynamic_cast<brio::lua::LuaFunction*>(f.get());
    }
    brio::lua::LuaState* s = seenLua ? seenLua->State() : nullptr;
    if (!s) {
        DispatchSocketMsg(engine::reflect::ToVariant(netManager),
                          engine::reflect::ToVariant(buffer));
        return;
    }
    // On the thread running now: a coroutine that runs frames (or Dispatch) gets
    // the packets on its own stack.
    lua_State* L = s->Running();
    if (!lua_checkstack(L, 4)) {
        engine::Debug::LogError("LuaManager.DispatchSocketMsg: the Lua stack is full");
        return;
    }
    s->ReleasePendingReferences(L);
    static const engine::TypeInfo* managerType = &engine::TypeRegistry::Get<net::NetManager>();
    const int top = lua_gettop(L);
    s->PushHandler(L);
    seenLua->Push(L);
    try {
        s->Binding().PushPacket(L, {netManager, managerType}, buffer);
    } catch (const std::exception& e) {
        engine::Debug::LogErrorFormat("LuaManager.DispatchSocketMsg: {0}", e.what());
        lua_settop(L, top);
        return;
    }
    // A handler's error is logged with its traceback; the next packet goes on.
    if (s->CallTopLogged(L, 2, 0)) lua_pop(L, 1);
}

}  // namespace Custom
