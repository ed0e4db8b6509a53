// brio run [PACKAGE]: boots a game package's first scene and runs the frame loop.
// The options (RunOptions), the host's set-up (RunSetup) and the frame loop
// (RunLoop) have files of their own; here is their course, what the run prints
// at exit and its exit status.

#include <cstdio>
#include <optional>
#include <string>

#include "app/Commands.h"
#include "app/DebugSession.h"
#include "app/RunLoop.h"
#include "app/RunOptions.h"
#include "app/RunSetup.h"
#include "app/StopSignals.h"
#include "engine/Debug.h"
#include "engine/Scene.h"
#include "engine/TypeRegistry.h"
#include "engine/World.h"
#include "resources/ResourcesManager.h"
#include "script/LuaState.h"
#include "update/VersionManager2.h"

namespace {

void DumpNode(const engine::Node* n, int depth) {
    std::string comps;
    for (auto& c : n->Components()) {
        const engine::TypeInfo* t = engine::TypeRegistry::Instance().FindByObject(*c);
        if (!comps.empty()) comps += ", ";
        comps += t ? t->fullName : c->TypeName();
        if (!c->GetEnabled()) comps += " (disabled)";
    }
    std::printf("%*s%s [%s%s]%s%s%s\n", depth * 2, "", n->GetName().c_str(),
                n->GetActiveSelf() ? "active" : "inactive",
                n->GetActiveSelf() && !n->GetActiveInHierarchy() ? ", hidden by parent" : "",
                comps.empty() ? "" : " {", comps.c_str(), comps.empty() ? "" : "}");
    for (auto& ch : n->Children()) DumpNode(ch.get(), depth + 1);
}

void DumpTree() {
    auto& w = engine::World::Instance();
    for (engine::Scene* s : w.LoadedScenes()) {
        std::printf("scene \"%s\" (build index %d)\n", s->name.c_str(), s->buildIndex);
        for (auto* r : s->GetRootNodes()) DumpNode(r, 1);
    }
    engine::Scene* dd = w.DontDestroyScene();
    std::printf("scene \"%s\"\n", dd->name.c_str());
    for (auto* r : dd->GetRootNodes()) DumpNode(r, 1);
}

int RunGame(int argc, char** argv) {
    // Ctrl-C and SIGTERM from here on end the frame loop and stop the scripts that
    // run: the quit events still run.
    brio::app::InstallStopSignals("brio: stopped again, exiting\n");
    brio::app::RunOptions opt;
    if (const int status = brio::app::ParseRunOptions(argc, argv, opt); status >= 0) return status;
    brio::app::RunSetup setup;
    if (const int status = setup.Start(opt); status >= 0) return status;
    brio::app::Display& screen = setup.Screen();
    auto& world = engine::World::Instance();

    brio::app::Deadline deadline(opt.seconds);
    std::optional<std::string> startFailure = brio::app::RunFrames(opt, screen, deadline);
    if (brio::app::StopRequested()) engine::Debug::Log("brio: interrupted, quitting");
    bool shot = screen.Finish();
    if (deadline.Passed()) engine::Debug::Log("brio: --seconds passed inside a frame, quitting");
    // The quit events run scripts again (a second Ctrl-C stops those too).
    brio::lua::LuaState::CancelInterrupts();
    world.Quit();
    if (opt.dumpTree) DumpTree();
    if (opt.resourcesReport) {
        std::string report = Custom::ResourcesManager::HasInstance()
                                 ? Custom::ResourcesManager::Instance()->ResourcesReport()
                                 : std::string("Asset bundles still loaded: 0\n");
        std::fputs(report.c_str(), stdout);
    }
    // The repeats still counted go to the console and the log file before the verdict.
    engine::Debug::SummariseRepeats();
    setup.CloseLogFile();
    if (startFailure) {
        std::fprintf(stderr, "brio: %s\n", startFailure->c_str());
        return 1;
    }
    if (Custom::VersionManager2::UpdateRefused()) {
        std::fprintf(stderr, "brio: the update was refused, so the game did not start\n");
        return 1;
    }
    if (!shot) return 1;
    if (auto code = brio::lua::LuaState::RequestedExit()) return *code;
    if (opt.failOnError && setup.ErrorCount() > 0) {
        std::fprintf(stderr, "brio: %d error record(s) logged (--fail-on-error)\n",
                     setup.ErrorCount());
        return 1;
    }
    return 0;
}

int RunCommand(int argc, char** argv) {
    return brio::app::WithDebugger(argc, argv, RunGame);
}

brio::app::CommandRegistrar reg{"run", "boot a game package and run it", RunCommand};

}  // namespace
