#pragma once
// Switches the engine's scene for the scripts: at once, or across frames with
// a completion callback (a C++ callback or a script function).
#include <functional>
#include <string>

#include "engine/Routine.h"
#include "engine/Variant.h"
#include "shell/Singleton.h"

namespace Custom {

class ScenesManager : public SingletonComponent<ScenesManager> {
public:
    void LoadScene(const std::string& sceneName);
    void LoadSceneAsync(const std::string& sceneName, std::function<void()> OnLoaded = nullptr);
    // A script function: called once without arguments, then disposed.
    void LoadSceneAsync(const std::string& sceneName, engine::FunctionPtr OnLoaded);
    void Init() override {}

    static void Reflect(engine::TypeBuilder<ScenesManager>& t);

    engine::RoutinePtr m_loadRoutine;

private:
    void Begin(const std::string& sceneName, engine::Routine routine);
};

}  // namespace Custom
