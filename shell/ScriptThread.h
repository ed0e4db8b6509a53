#pragma once
// The host of routines that resume each frame on the main thread: other parts'
// multi-frame work, and delayed, next-frame and repeating actions.
#include <functional>
#include <type_traits>

#include "engine/Component.h"
#include "engine/Node.h"
#include "engine/Routine.h"
#include "engine/TypeRegistry.h"

namespace Custom {

class ScriptThread : public engine::Component {
public:
    static ScriptThread* Instance();
    static ScriptThread* CreateInstance();

    static engine::RoutinePtr Start(engine::Routine routine);
    static void Stop(const engine::RoutinePtr& routine);
    static void StopAll();

    // Runs `action` once after `time` seconds of game time (never in the frame it was scheduled).
    static void DoAction(std::function<void()> action, float time);
    static void DoActionInNextFrame(std::function<void()> action);
    // Calls `func` every second until it returns true.
    static void DoActionEverySecond(std::function<bool()> func);
    // Calls `func` every `time` seconds: until it returns true (boolean form), or for ever.
    template <typename F>
    static void RepeatDoAction(F func, float time) {
        if constexpr (std::is_same_v<std::invoke_result_t<F>, bool>)
            RepeatUntil(std::function<bool()>(std::move(func)), time);
        else
            RepeatForever(std::function<void()>(std::move(func)), time);
    }
    static void RepeatUntil(std::function<bool()> func, float time);
    static void RepeatForever(std::function<void()> action, float time);

    void Awake() override;
    void OnDestroy() override;

    static void Reflect(engine::TypeBuilder<ScriptThread>& t);

    static inline engine::Ref<engine::Node> mInstanceNode;
    static inline engine::Ref<ScriptThread> mInstance;
};

}  // namespace Custom
