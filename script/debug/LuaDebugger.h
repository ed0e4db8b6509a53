#pragma once
// The debugger: `brio run|script ... --debug [HOST:]PORT` serves the Debug
// Adapter Protocol to one client. A thread owns the socket and queues the
// requests (DapServer); the main thread answers them from the state's hooks,
// once a frame, and, while a script is stopped, from a loop that keeps the
// socket served and the window alive.
//
// Hooks cost only what the client asks for: without breakpoints, steps or a
// pause no hook is set; with breakpoints a call hook looks at each function
// called and turns line events on only inside functions that hold a
// breakpoint line (LuaChunkLines tells which), with return events while such
// a function waits below. Steps and pauses take line events everywhere
// until they stop.
//
// Source paths: chunk names ("@Demo/Login.lua") are looked up below the
// script's folder (`brio script`), the package's Lua folders and the current
// directory; the client's paths and these meet as real paths.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/Debug.h"
#include "script/LuaState.h"
#include "script/debug/DapServer.h"
#include "script/debug/LuaChunkLines.h"

namespace brio::lua {

struct DebugOptions {
    std::string host = "127.0.0.1";
    int port = 0;
    // Wait for the client's configurationDone before the first script runs.
    bool wait = true;
};

// "[HOST:]PORT" into `options`; false with `error` set.
bool ParseDebugAddress(std::string_view text, DebugOptions& options, std::string& error);

class LuaDebugger final : public LuaDebugHooks {
public:
    explicit LuaDebugger(DebugOptions options);
    ~LuaDebugger() override;
    LuaDebugger(const LuaDebugger&) = delete;
    LuaDebugger& operator=(const LuaDebugger&) = delete;

    // The running debugger, if any.
    static LuaDebugger* Current();
    // Listens and becomes Current; false with `error` set.
    bool Start(std::string& error);
    int Port() const { return m_Server.Port(); }
    const DebugOptions& Options() const { return m_Options; }

    // A script host's state opened (its scripts have not run yet): the
    // debugger attaches to it and, unless told not to wait, serves the client
    // until its configurationDone. Nothing without a running debugger.
    static void AttachTo(LuaState& state);
    // Runs while a script is stopped, every few milliseconds (the window's events).
    void SetIdle(std::function<void()> idle) { m_Idle = std::move(idle); }
    // Text for the client's console ("stdout", "stderr", "console").
    void Output(std::string_view text, std::string_view category);
    // Answers what the client sent (main thread; the frame loop calls it).
    void Poll();
    // The debuggee's end: "exited" with its status and "terminated", then the
    // connection closes. No longer Current.
    void Finish(int exitCode);

    // ---- LuaDebugHooks ----
    void Event(lua_State* L, lua_Debug* ar) override;
    int MaskFor(lua_State* L) override;
    void ThreadEntered(lua_State* co) override;
    void ThreadLeft(lua_State* co) override;
    void Error(lua_State* L, int msg, bool caught) override;
    void Closing() override;

    struct Breakpoint {
        int id = 0;
        int line = 0;
        std::string condition, hitCondition, logMessage;
        int hits = 0;
        bool verified = false;
    };
    struct FileBreakpoints {
        std::map<int, Breakpoint> lines;
        // The functions (first line, last line) that hold a breakpoint line.
        std::vector<std::pair<int, int>> owners;
        // The file could not be read as a chunk: any function whose lines
        // span a breakpoint counts.
        bool spanFallback = false;
    };

private:
    enum class Step { None, Pause, In, Over, Out };
    struct Chunk {
        std::string path;  // real path on disk; empty: none
        FileBreakpoints* file = nullptr;
    };
    struct Frame {
        int threadId;
        int level;
    };
    struct Handle {
        enum class Kind { Locals, Upvalues, Globals, Value } kind;
        int frame = 0;             // Locals, Upvalues: index into m_Frames
        std::string evaluateName;  // Value: the expression that reads it
    };

    void Attach(LuaState& state);
    void Detach();
    // Messages.
    void Dispatch(const nlohmann::json& msg);
    void DispatchMessage(const nlohmann::json& msg);
    void Respond(const nlohmann::json& request, nlohmann::json body = nlohmann::json::object());
    void Fail(const nlohmann::json& request, const std::string& message);
    void SendEvent(const char* event, nlohmann::json body = nlohmann::json::object());
    void OnConnection(bool connected, const std::string& error);
    void Initialize(const nlohmann::json& req);
    void SetBreakpoints(const nlohmann::json& req);
    void SetExceptionBreakpoints(const nlohmann::json& req);
    void Threads(const nlohmann::json& req);
    void StackTrace(const nlohmann::json& req);
    void Scopes(const nlohmann::json& req);
    void Variables(const nlohmann::json& req);
    void Evaluate(const nlohmann::json& req);
    void SetVariable(const nlohmann::json& req);
    void Resume(const nlohmann::json& req, Step step);
    void Disconnect(const nlohmann::json& req, bool terminate);

    // Hooks.
    void OnCall(lua_State* L, lua_Debug* ar);
    void OnReturn(lua_State* L);
    void OnLine(lua_State* L, lua_Debug* ar);
    bool StepDone(lua_State* L);
    bool HoldsBreakpoint(lua_State* L, lua_Debug* ar);
    Chunk* ChunkOf(const char* source);
    Chunk* ChunkAt(lua_State* L, lua_Debug* ar);
    std::string ResolveChunk(std::string_view source) const;
    void RelinkChunks();
    static int Mask(bool holds, bool below);
    void SetMode(Step step, lua_State* thread);
    void ApplyMasks();
    bool HitMatches(const Breakpoint& bp, bool& valid) const;

    // Stopping: the loop that answers the client until it resumes.
    void Stop(lua_State* L, const char* reason, const std::vector<int>& hitIds,
              const std::string& text);
    void ClearStop();

    // Threads: the main one is 1, each coroutine gets the next id.
    int ThreadIdOf(lua_State* co);
    std::string ThreadName(lua_State* co, int id);
    lua_State* ThreadById(int id);
    void ForgetThread(lua_State* co);
    void InstallLibraryWrappers();

    // Values (LuaDebuggerValues.cpp).
    lua_State* Scratch();
    int NewHandle(Handle h, int valueIndex, lua_State* from);
    bool PushHandleValue(int id, lua_State* to);
    nlohmann::json Describe(lua_State* L, int idx, const std::string& name,
                            const std::string& evaluateName);
    std::string Preview(lua_State* L, int idx, int depth);
    void ListLocals(const Frame& f, nlohmann::json& out);
    void ListUpvalues(const Frame& f, nlohmann::json& out);
    void ListTable(int handle, lua_State* S, int idx, const nlohmann::json& args,
                   nlohmann::json& out);
    void ListUserdata(int handle, lua_State* S, int idx, nlohmann::json& out);
    // Evaluates `expression` in frame `frame` (-1: the globals); the results
    // stay on the scratch thread above `base`, or the error text is returned.
    std::optional<std::string> EvaluateIn(int frame, const std::string& expression, int& base);
    // The same for a frame given by thread and level (conditions, log points).
    std::optional<std::string> EvaluateAt(lua_State* T, int level, const std::string& expression,
                                          int& base);
    std::string Interpolate(lua_State* T, const std::string& message);
    bool Assign(const Handle& h, int handleId, const std::string& name, lua_State* S, int value,
                std::string& error);
    int FrameIndex(int threadId, int level);

    DebugOptions m_Options;
    DapServer m_Server;
    std::shared_ptr<engine::LogSink> m_LogSink;
    std::function<void()> m_Idle;
    LuaState* m_State = nullptr;
    lua_State* m_L = nullptr;
    lua_State* m_Scratch = nullptr;
    int m_ScratchRef = LUA_NOREF;    // the thread the debugger's own Lua work runs on
    int m_ThreadIdsRef = LUA_NOREF;  // coroutine -> id (weak keys)
    int m_ThreadsRef = LUA_NOREF;    // id -> coroutine (weak values)
    int m_HandlesRef = LUA_NOREF;    // handle id -> value, for the stop under way
    int m_NextThreadId = 2;

    bool m_Initialized = false;
    bool m_Configured = false;
    std::atomic<bool> m_Wake{false};
    std::atomic<bool> m_PauseAsked{false};
    bool m_Busy = false;  // the debugger's own Lua runs
    bool m_Polling = false;
    bool m_BreakUncaught = false, m_BreakCaught = false;

    std::map<std::string, FileBreakpoints> m_Files;    // by real path
    std::map<std::string, std::string> m_ClientPaths;  // real path -> as the client names it
    int m_BreakpointCount = 0;
    int m_NextBreakpointId = 1;
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, Chunk, NameHash, std::equal_to<>> m_Chunks;  // by chunk name
    std::unordered_map<const char*, Chunk*> m_BySource;  // by the source string's address
    int m_AnchorsRef = LUA_NOREF;                        // a function of each chunk in m_BySource
    const char* m_LastSource = nullptr;
    Chunk* m_LastChunk = nullptr;
    std::vector<std::string> m_SearchDirs;

    Step m_Step = Step::None;
    lua_State* m_StepThread = nullptr;
    int m_StepThreadRef = LUA_NOREF;
    int m_StepDepth = 0;

    bool m_Stopped = false;
    bool m_ResumeAsked = false;
    lua_State* m_StopThread = nullptr;
    int m_StopLevelBase = 0;  // leading C frames of the stopped thread, not shown
    std::string m_ExceptionText;
    bool m_ExceptionCaught = false;
    std::vector<Frame> m_Frames;
    std::vector<Handle> m_Handles;
};

}  // namespace brio::lua
