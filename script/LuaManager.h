#pragma once
// The script host: added to the boot node by the boot sequence, it creates the
// Lua state with the program's script loader, runs the entry script
// "Framework/Main.lua", looks up the script functions the shell calls (window
// shown and hidden, socket message, scene loaded) and calls the global "Main".
// Afterwards it offers by-name calls into Lua and delivers received packets.
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Debug.h"
#include "engine/Variant.h"
#include "script/LuaClient.h"
#include "script/LuaPush.h"
#include "script/MyLuaResLoader.h"

namespace net {
class NetManager;
class TCP_Buffer;
}  // namespace net

namespace Custom {

class LuaManager : public brio::lua::LuaClient<LuaManager> {
public:
    // Called once the entry script and "Main" have run; set before the host is created.
    static inline std::function<void()> m_InitFinishCB;
    // The script function "MsgManager.DispatchMsg".
    static inline engine::FunctionPtr DispatchSocketMsgAction;

    static constexpr const char* CreateWindowFunctionName = "UIMgr.CreateWindowEvent";
    static constexpr const char* DestroyWindowFunctionName = "UIMgr.DestroyWindowEvent";
    static constexpr const char* ShowWindowFunctionName = "UIMgr.ShowWindowEvent";
    static constexpr const char* HideWindowFunctionName = "UIMgr.HideWindowEvent";
    static constexpr const char* EntryScriptName = "Framework/Main.lua";

    // For `brio script`: the host starts without running the entry script
    // (StartMainNow runs it on demand), and sources beside the script come first.
    static inline bool DeferStartMain = false;
    static inline std::string ScriptSourceDir;
    // Where print() goes (unset: the engine's log).
    static inline std::function<void(std::string_view)> PrintSink;

    // The boot's script stage: sets m_InitFinishCB and adds the host to `node`;
    // the entry script has run when it returns.
    static LuaManager* AddTo(engine::Node& node, std::function<void()> initFinish);

    std::unique_ptr<brio::lua::LuaFileLoader> InitLoader() override;
    void OpenLibs() override;
    void StartMain() override;
    void OnLoadFinished() override;
    void Awake() override;

    lua_State* GetLuaState() const { return m_LuaState ? m_LuaState->L() : nullptr; }

    // Runs a script file through the loader / a text chunk; errors are logged.
    bool LoadLuaScriptFile(const std::string& fileName);
    bool LoadLuaScriptText(std::string_view scriptText, const std::string& scriptableName);

    // Calls the Lua function (global name or dotted path) with up to nine
    // arguments of any type; errors are logged with their traceback.
    template <typename... A>
    void Call(std::string_view functionName, const A&... args) {
        char name[64];
        if (functionName.size() < sizeof(name) &&
            functionName.find('\0') == std::string_view::npos) {
            std::memcpy(name, functionName.data(), functionName.size());
            name[functionName.size()] = '\0';
            return CallImpl(static_cast<const char*>(name), functionName, args...);
        }
        CallImpl(functionName, functionName, args...);
    }
    template <typename... A>
    void Call(const char* functionName, const A&... args) {
        CallImpl(functionName, functionName, args...);
    }
    template <typename Name, typename... A>
    void CallImpl(Name name, std::string_view functionName, const A&... args) {
        static_assert(sizeof...(A) <= 9, "LuaManager.Call takes up to nine arguments");
        brio::lua::LuaState* s = m_LuaState.get();
        if (!s) return LogCallMiss(functionName);
        // The thread of the script call under way, if any (a coroutine's, say).
        lua_State* L = s->Running();
        // Lua leaves LUA_MINSTACK free slots above where a C entry began: a
        // stack that has used fewer needs no growing.
        constexpr int kNeed = static_cast<int>(sizeof...(A)) + 4;
        if (lua_gettop(L) + kNeed > LUA_MINSTACK && !lua_checkstack(L, kNeed))
            return LogCallFailure(functionName, "the Lua stack is full");
        s->PushHandler(L);
        if (!s->PushFunctionFrame(L, name)) {
            lua_pop(L, 1);
            return LogCallMiss(functionName);
        }
        if constexpr ((brio::lua::kPushesDirectly<A> && ...)) {
            (brio::lua::PushArg(L, args), ...);
        } else {
            const int top = lua_gettop(L) - 2;  // below the handler and the function
            try {
                (brio::lua::PushArg(L, args), ...);
            } catch (const std::exception& e) {
                lua_settop(L, top);
                return LogCallFailure(functionName, e.what());
            }
        }
        if (s->CallTopLogged(L, static_cast<int>(sizeof...(A)), 0)) lua_pop(L, 1);
    }
    // Calls with an array of arguments; the results as an array, or none.
    std::optional<engine::VariantList> LazyCall(std::string_view functionName,
                                                const engine::VariantList& args);

    // Sets / disposes and clears UIManager's m_ShowWindow and m_HideWindow
    // ("UIMgr.ShowWindowEvent", "UIMgr.HideWindowEvent").
    void InitUI();
    void ReleaseUI();

    // Calls "MsgManager.DispatchMsg" with the connection manager and the packet;
    // dropped silently while the function is not there.
    static void DispatchSocketMsg(const engine::Variant& netManager, const engine::Variant& buffer);
    // The same for each packet of NetManager.Dispatch (the hook StartMain
    // installs), with the two arguments pushed straight onto the stack: the
    // packet becomes the scripts' own (a copy of its header and body that
    // needs no finalizer, see LuaBinding::PushPacket). While the function is
    // not there, the first packet dropped is reported (NetManager::NoteUndelivered).
    static void DispatchSocketMsg(const std::shared_ptr<net::NetManager>& netManager,
                                  const net::TCP_Buffer& buffer);
    template <typename M, typename B>
    requires(!std::is_same_v<M, engine::Variant> ||
             !std::is_same_v<B, engine::Variant>) static void DispatchSocketMsg(const M& netManager,
                                                                                const B& buffer) {
        if (!DispatchSocketMsgAction || DispatchSocketMsgAction->IsDisposed()) return;
        DispatchSocketMsg(engine::reflect::ToVariant(netManager),
                          engine::reflect::ToVariant(buffer));
    }

    static void LogCallMiss(std::string_view functionName);
    // "LuaManager.Call:调用Lua函数{0}失败" followed by why.
    static void LogCallFailure(std::string_view functionName, std::string_view why);

    // Runs the deferred StartMain once (`brio script`); false when it already ran.
    bool StartMainNow();
    bool HasRunMain() const { return m_MainStarted; }
    // The loader had no entry script (the start stopped there).
    bool EntryScriptMissing() const { return m_EntryScriptMissing; }

protected:
    brio::lua::LuaStateOptions StateOptions() override {
        brio::lua::LuaStateOptions o = brio::lua::LuaStateOptions::FromSettings();
        o.print = PrintSink;
        // `brio script`: the script's own folder is open to the file functions too.
        if (!ScriptSourceDir.empty()) o.fileRoots.push_back(ScriptSourceDir);
        return o;
    }

private:
    bool m_Deferred = false;
    bool m_MainStarted = false;
    bool m_EntryScriptMissing = false;
};

}  // namespace Custom
