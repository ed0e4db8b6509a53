#pragma once
// One Lua 5.4 state with the host's conventions: every script file comes
// through the state's file loader, protected calls carry a traceback with file
// and line, look-ups accept global names and dotted paths, and text chunks are
// loaded as text only (byte code comes only from the loader). Main thread only.
//
// Limits: the heap has a cap (a memory error with a traceback past it); a host
// call into Lua that runs longer than its time limit is stopped with an error
// naming the function; InterruptAll (safe in signal handlers) stops every
// running script. Both reach running coroutines too: the state keeps the Lua
// threads that run right now (the coroutine library is the state's own).
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Variant.h"
#include "script/LuaApi.h"
#include "script/LuaError.h"
#include "script/LuaFileLoader.h"

namespace brio::lua {

class LuaBinding;
class LuaFunction;
class LuaState;
using LuaFunctionPtr = std::shared_ptr<LuaFunction>;

// A debugger attached to a state (script/debug/LuaDebugger.h). Its line, call
// and return events ride along with the state's own count hooks (interrupts,
// aborts, the instruction budget), so neither loses the other. Main thread
// only, except BaseMask, which signal handlers read.
class LuaDebugHooks {
public:
    virtual ~LuaDebugHooks() = default;
    // A line, call or return event of thread L.
    virtual void Event(lua_State* L, lua_Debug* ar) = 0;
    // The events thread L needs now (LUA_MASKLINE, LUA_MASKCALL, LUA_MASKRET).
    virtual int MaskFor(lua_State* L) = 0;
    // A coroutine starts or resumes, and gives control back.
    virtual void ThreadEntered(lua_State* co) = 0;
    virtual void ThreadLeft(lua_State* co) = 0;
    // An error is being raised in L (its stack still stands; the message is at
    // `msg`); `caught`: a script's pcall or coroutine.resume takes it.
    virtual void Error(lua_State* L, int msg, bool caught) = 0;
    // The state is about to close.
    virtual void Closing() = 0;
    // The events a thread may need at all: what a signal handler keeps on.
    std::atomic<int> baseMask{0};
};

// Shared with every function reference: whether the state still lives, and
// references dropped on other threads, released on the main thread later.
struct LuaStateLife {
    LuaState* state = nullptr;  // null once the state is closed
    std::mutex pendingMutex;
    std::vector<int> pendingUnrefs;
    std::atomic<bool> hasPending{false};
};

// A script file as the state ran it: what the loader was asked for, the
// chunk's name and a digest of the bytes (a reload reads it again and tells
// whether it changed).
struct LoadedScript {
    std::string file;       // the loader's name: "Demo/Game" (a module), "Framework/Main.lua"
    std::string chunkName;  // "@Demo/Game.lua"
    uint64_t digest = 0;
    static uint64_t Digest(std::string_view bytes);
};

struct LuaStateOptions {
    // Upper bound of the state's memory in bytes (0: none).
    size_t memoryLimit = 0;
    // Longest run of one host call into Lua, in seconds (0: none).
    double callTimeLimit = 0;
    // The whole debug library (for debuggers); else only traceback and getinfo.
    bool fullDebugLibrary = false;
    // Folders that the file functions of io and os may touch; empty:
    // the package, cache and data folders of engine::Platform when the libraries open.
    std::vector<std::string> fileRoots;
    // Where print() writes; unset: the engine's log at info level.
    std::function<void(std::string_view)> print;
    // The collector's mode: generational (Lua's young objects, the temporaries
    // of a frame, go in small collections that also run their finalizers) or
    // Lua's own default, incremental.
    bool generationalGC = true;

    // The settings "lua.MemoryLimitMB" (1024), "lua.CallTimeLimitSeconds" (10),
    // "lua.Debug" (false) and "lua.GCMode" ("generational" or "incremental"),
    // with the platform's folders as file roots.
    static LuaStateOptions FromSettings();
};

class LuaState {
public:
    explicit LuaState(LuaStateOptions options = {});
    ~LuaState();
    LuaState(const LuaState&) = delete;
    LuaState& operator=(const LuaState&) = delete;

    // The state a lua_State (or one of its coroutines) belongs to.
    static LuaState* From(lua_State* L) { return *static_cast<LuaState**>(lua_getextraspace(L)); }

    lua_State* L() const { return m_L; }
    LuaBinding& Binding() { return *m_Binding; }
    const std::shared_ptr<LuaStateLife>& Life() const { return m_Life; }

    // The file loader; not owned. Null restores the default loader.
    void SetLoader(LuaFileLoader* loader) { m_Loader = loader ? loader : &m_DefaultLoader; }
    LuaFileLoader& Loader() { return *m_Loader; }

    // The standard libraries, with print going to the host, `require`,
    // `dofile` and `loadfile` reading through the loader, native modules
    // switched off and `load` restricted to text.
    void OpenStandardLibs();
    // The JSON module as "cjson" and "cjson.safe".
    void OpenJson();
    // The binding of the type registry: class tables, IsNull, typeof.
    void OpenBinding();

    // Running. Errors throw LuaError with the message (file and line) and the
    // traceback; a file the loader does not have throws LuaFileMissing.
    void DoFile(const std::string& fileName);
    void DoString(std::string_view text, const std::string& chunkName);
    // Loading without running: pushes the chunk's function.
    void LoadFile(const std::string& fileName);
    void LoadString(std::string_view text, const std::string& chunkName);
    // Pushes the chunk of `fileName` from the loader; on failure pushes the
    // message and returns the status (`missing` set when the loader has no
    // such file). Never raises. On `L` (a thread of the state), `loaded`
    // receives what was read.
    int LoadFromLoader(const std::string& fileName, const char* mode = nullptr,
                       bool* missing = nullptr);
    int LoadFromLoader(lua_State* L, const std::string& fileName, const char* mode,
                       LoadedScript* loaded, bool* missing = nullptr);
    // Pushes the chunk of a script file's source onto L (byte code only where
    // the source allows it), or the message; returns the status. Never raises.
    static int LoadSource(lua_State* L, const LuaChunkSource& src, const char* mode = nullptr);

    // What ran, for reloading: modules by the name `require` was given, and
    // files run as plain scripts (DoFile, dofile) by chunk name. A module is
    // noted when its chunk loads; whether it ran, package.loaded tells.
    using LoadedScripts = std::map<std::string, LoadedScript, std::less<>>;
    const LoadedScripts& Modules() const { return m_Modules; }
    const LoadedScripts& Scripts() const { return m_Scripts; }
    void NoteModule(std::string_view name, LoadedScript loaded);
    void NoteScript(LoadedScript loaded);

    // A function's identity for the C++ side (listeners told apart by the
    // function they were given): its address, or once a reload has given it
    // a new version, the address of its first version, so that the new one
    // still finds what the old one registered.
    const void* FunctionIdentity(lua_State* L, int idx) const;
    // The registry key (its address) of the table mapping new versions of
    // functions to their first versions; HasFunctionAliases once it exists.
    static const char kFunctionAliases;
    void NoteFunctionAliases() { m_HasFunctionAliases = true; }

    // Look-ups by global name or dotted path ("MsgManager.DispatchMsg"). Push:
    // pushes the function and returns true, or pushes nothing. A value with a
    // __call metamethod counts as a function.
    bool PushFunction(std::string_view path);
    // A reference to the function; none when there is none (the miss is logged
    // as "Lua function '{0}' not found" when logMiss).
    LuaFunctionPtr GetFunction(std::string_view path, bool logMiss = true);
    static void LogMiss(std::string_view path);

    // Protected call of the function below the `nargs` values on top; leaves
    // `nresults` results (LUA_MULTRET: all). On error the function and its
    // arguments are gone and LuaError is thrown (LuaAbort once aborting).
    void Call(int nargs, int nresults);
    // The same; an error is logged with its traceback and false returned.
    bool CallLogged(int nargs, int nresults);

    // Call frames for hot paths, without moving values: PushHandler, then
    // the function (PushFunctionFrame), then the arguments; CallTop runs it and
    // leaves the handler with the results above it (the caller pops them all).
    // On error the handler is gone too.
    void PushHandler() { lua_pushcfunction(m_L, &LuaState::MessageHandler); }
    bool PushFunctionFrame(std::string_view path) { return PushRawPath(m_L, path); }
    bool PushFunctionFrame(const char* path) { return PushGlobalFrame(m_L, path); }
    // The same on `L`, one of the state's threads (the one running now).
    void PushHandler(lua_State* L) { lua_pushcfunction(L, &LuaState::MessageHandler); }
    bool PushFunctionFrame(lua_State* L, std::string_view path) { return PushRawPath(L, path); }
    bool PushFunctionFrame(lua_State* L, const char* path) { return PushGlobalFrame(L, path); }
    void CallTop(int nargs, int nresults) { CallTop(m_L, nargs, nresults); }
    bool CallTopLogged(int nargs, int nresults) { return CallTopLogged(m_L, nargs, nresults); }
    // The same on `L`, one of the state's threads (the one running now).
    void CallTop(lua_State* L, int nargs, int nresults);
    bool CallTopLogged(lua_State* L, int nargs, int nresults);

    // The thread (the main one or a coroutine) whose call into C++ is running
    // now; host calls back into Lua run there. The main thread outside calls.
    lua_State* Running() const { return m_Running ? m_Running : m_L; }
    // Marks `L` as the running thread for the scope of a call made from it.
    class RunningScope {
    public:
        explicit RunningScope(lua_State* L)
            : m_State(From(L)), m_Saved(m_State->m_Running), m_SavedActive(t_Active) {
            m_State->m_Running = L;
            t_Active = m_State;
        }
        ~RunningScope() {
            m_State->m_Running = m_Saved;
            t_Active = m_SavedActive;
        }
        RunningScope(const RunningScope&) = delete;
        RunningScope& operator=(const RunningScope&) = delete;

    private:
        LuaState* m_State;
        lua_State* m_Saved;
        LuaState* m_SavedActive;
    };
    // The thread of the innermost call from Lua into C++ running now, or null
    // outside one: lets C++ name the script line that called it.
    static lua_State* CallingThread() { return t_Active ? t_Active->m_Running : nullptr; }
    // Scripts gave the globals table a metatable (seen by setmetatable).
    void NoteGlobalsMetatable() { m_GlobalsHaveMetatable = true; }

    // Host calls into Lua in progress. While one runs, a Lua function called
    // back from C++ raises its errors to the calling script; outside, they are
    // logged where they happen.
    int RunDepth() const { return m_RunDepth; }
    // Calls into Lua on the C stack right now (TopLevelScope does not reset it).
    int ActiveCalls() const { return m_ActiveCalls; }
    // Runs engine frames from a script: callbacks inside count as top level
    // (each has its own time limit; the script's own clock restarts after).
    class TopLevelScope {
    public:
        explicit TopLevelScope(LuaState& s)
            : m_State(s), m_Saved(s.m_RunDepth), m_SavedTimed(s.m_TimedDepth) {
            s.m_RunDepth = 0;
            s.m_TimedDepth = 0;
            if (m_SavedTimed > 0) s.BumpCallMark();
        }
        ~TopLevelScope() {
            m_State.m_RunDepth = m_Saved;
            m_State.m_TimedDepth = m_SavedTimed;
            if (m_SavedTimed > 0) m_State.BumpCallMark();
        }
        TopLevelScope(const TopLevelScope&) = delete;
        TopLevelScope& operator=(const TopLevelScope&) = delete;

    private:
        LuaState& m_State;
        int m_Saved;
        int m_SavedTimed;
    };

    // Stops every script of the state: from the next Lua instruction on, each
    // one raises until the host's outermost call returns (LuaAbort there).
    void Abort(std::string message, int exitCode);
    bool IsAborting() const { return m_Aborting; }
    int AbortExitCode() const { return m_AbortCode; }
    const std::string& AbortMessage() const { return m_AbortMessage; }
    void ClearAbort();
    // Lua instructions allowed from now on (0: no limit); past it the state aborts.
    void SetInstructionLimit(int64_t instructions);

    // Stops every script of every state, as Abort("interrupted", 130) does, from
    // the next Lua instruction of whatever thread runs. Async-signal-safe: for the
    // host's handlers of SIGINT and SIGTERM. It stays in force until
    // CancelInterrupts, so the rest of a frame's scripts stop too.
    static void InterruptAll() noexcept;
    // Ends an interrupt (and any abort of a state of this thread that no call is
    // in), so that quit events can run scripts again; a later InterruptAll stops
    // those in turn.
    static void CancelInterrupts();
    static bool InterruptRequested();
    // A state is being closed (its finalizers run; Lua runs them with hooks off,
    // so nothing can interrupt them): the host's second stop ends the process.
    static bool AnyClosing();
    // os.exit: records the code, asks the platform to quit and aborts the scripts;
    // the host ends after its quit events.
    void RequestExit(int code);
    static std::optional<int> RequestedExit();
    static void ClearRequestedExit();

    // Kept by the state's coroutine library around each resume: the threads
    // running right now, so that interrupts reach the innermost one.
    void EnterThread(lua_State* co);
    void LeaveThread();
    // lua_resume with the state's bookkeeping: the thread is tracked while it
    // runs (interrupts reach it) and, outside a timed call, runs on the per-call
    // clock; a time limit passed in it ends only the coroutine (its error).
    // `caught`: the script resuming it takes its errors (coroutine.resume).
    int Resume(lua_State* co, lua_State* from, int nargs, int* nres, bool caught);

    // ---- debugger ----
    // Attaches (null: detaches) a debugger; not owned.
    void SetDebugger(LuaDebugHooks* debugger);
    LuaDebugHooks* Debugger() const { return m_Debugger; }
    // Sets thread L's events to `mask` beside the state's own count hook.
    void SetDebugMask(lua_State* L, int mask);
    // Every running thread gets the events the debugger asks for (MaskFor).
    void RefreshDebugMasks();
    // From any thread: the state's running threads call the debugger's
    // MaskFor at their next instruction (a debugger woke up to pause).
    void WakeHooks();
    // Whether a script's error raised now reaches the debugger.
    void SetErrorsWatched(bool watched) { m_WatchErrors = watched; }

    // Folders the file functions of the libraries may touch (see LuaStateOptions).
    const std::vector<std::string>& FileRoots() const { return m_FileRoots; }

    size_t MemoryUsed() const { return m_MemoryUsed; }
    // The heap cap in bytes (0: none), from the options; it may be moved while
    // the state runs (a growth past it fails as a memory error).
    size_t MemoryLimit() const { return m_Options.memoryLimit; }
    void SetMemoryLimit(size_t bytes) { m_Options.memoryLimit = bytes; }
    // Releases references that other threads dropped (on the running thread, or on L).
    void ReleasePendingReferences();
    void ReleasePendingReferences(lua_State* L);

    // Logs a script error as an exception record with its traceback; an abort
    // (os.exit, a stop) is no error and leaves none.
    static void LogError(const LuaError& e);
    // Splits luaL_traceback output into the message and the traceback.
    static LuaError MakeError(std::string_view text);
    // The same for an error of this state: a memory error from the heap cap says so
    // and carries the traceback of where the heap ran out.
    LuaError MakeStateError(std::string_view text);

    // The message handler used by every protected call (adds the traceback).
    static int MessageHandler(lua_State* L);

private:
    static void* Allocate(void* ud, void* ptr, size_t osize, size_t nsize);
    static int Panic(lua_State* L);
    static void Warn(void* ud, const char* msg, int tocont);
    static void AbortHook(lua_State* L, lua_Debug* ar);
    static void BudgetHook(lua_State* L, lua_Debug* ar);
    static void InterruptHook(lua_State* L, lua_Debug* ar);
    static void DebugHook(lua_State* L, lua_Debug* ar);
    // Line, call and return events go to the debugger, if one is attached.
    static bool ForwardDebugEvent(lua_State* L, lua_Debug* ar);
    static void HookRunningThreads(LuaState* s) noexcept;
    static void OnInterruptSignal(int) noexcept;
    static void WatchCalls();
    enum class AbortKind { Stop, TimeLimit };
    void BeginAbort(AbortKind kind, std::string message, int exitCode, lua_State* running);
    void RestoreHook(lua_State* L);
    // The per-call clock: odd while a timed call runs (read by the watchdog).
    void BumpCallMark() {
        m_CallMark.store(m_CallMark.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    void NoteMemoryLimit();
    void InstallLoaderFunctions();
    bool PushRawPath(lua_State* L, std::string_view path, const char* cstr = nullptr);
    bool PushPathKeep(lua_State* L, std::string_view path, const char* cstr);
    bool PushGlobalFrame(lua_State* L, const char* name);
    bool PushPathProtected(lua_State* L, std::string_view path);

    lua_State* m_L = nullptr;
    lua_State* m_Running = nullptr;
    static inline thread_local LuaState* t_Active = nullptr;
    LuaStateOptions m_Options;
    std::shared_ptr<LuaStateLife> m_Life;
    std::unique_ptr<LuaBinding> m_Binding;
    LuaFileLoader m_DefaultLoader;
    LuaFileLoader* m_Loader = &m_DefaultLoader;
    size_t m_MemoryUsed = 0;
    int m_RunDepth = 0;
    int m_ActiveCalls = 0;
    bool m_GlobalsHaveMetatable = false;
    bool m_HasFunctionAliases = false;
    LoadedScripts m_Modules;
    LoadedScripts m_Scripts;
    bool m_Aborting = false;
    AbortKind m_AbortKind = AbortKind::Stop;
    int m_AbortCode = 0;
    std::string m_AbortMessage;
    std::string m_AbortTraceback;
    std::vector<std::string> m_FileRoots;
    // Running threads, outermost (the main thread) first; read by signal handlers.
    static constexpr int kMaxThreads = 256;
    std::atomic<lua_State*> m_Threads[kMaxThreads] = {};
    std::atomic<int> m_ThreadDepth{0};
    int m_Untracked = 0;  // resumes nested deeper than kMaxThreads
    // Timed calls: depth, and the mark the watchdog reads.
    int m_TimedDepth = 0;
    std::atomic<uint64_t> m_CallMark{0};
    // The call mark the watchdog found over the limit (0: none).
    std::atomic<uint64_t> m_TimeLimitPending{0};
    bool m_MemoryLimitHit = false;
    std::string m_MemoryTraceback;
    // Look-ups by name run unprotected (the hot path of host calls): the string
    // an absent name makes may pass the heap cap by this many bytes, so that on
    // a full heap the look-up still answers (a miss) instead of raising outside
    // a protected call.
    size_t m_LookupGrace = 0;
    int64_t m_Budget = 0;
    int64_t m_Spent = 0;
    std::string m_WarnBuffer;
    LuaDebugHooks* m_Debugger = nullptr;
    bool m_WatchErrors = false;
    std::atomic<bool> m_HookWake{false};
};

// Restores the stack top on scope exit (also when an exception leaves).
class LuaStackRestore {
public:
    explicit LuaStackRestore(lua_State* L) : m_L(L), m_Top(lua_gettop(L)) {}
    // Restores to `top` instead of the top at construction.
    LuaStackRestore(lua_State* L, int top) : m_L(L), m_Top(top) {}
    ~LuaStackRestore() { lua_settop(m_L, m_Top); }
    LuaStackRestore(const LuaStackRestore&) = delete;
    LuaStackRestore& operator=(const LuaStackRestore&) = delete;
    int Top() const { return m_Top; }

private:
    lua_State* m_L;
    int m_Top;
};

}  // namespace brio::lua
