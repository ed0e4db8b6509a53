// Frame cost of the engine loop and of routine waits.
//
// BM_Frame/nodes/receivers/idleComponents: one frame of a scene of `nodes`
// nodes, of which `receivers` carry a component that receives the frame event
// and `idleComponents` carry one that receives none. Compare rows to get the
// cost per receiving component and per idle node.
//
// BM_DestroyScene/nodes: destroying a scene whose every node has a receiver.
//
// BM_RoutineWaits/routines/waits: `routines` routines each waiting one frame
// `waits` times (routines x waits waits per iteration).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "engine/Node.h"
#include "engine/Routine.h"
#include "engine/World.h"

namespace {

using engine::Node;
using engine::World;

class Receiver : public engine::Component {
public:
    uint64_t frames = 0;
    void Update() override { ++frames; }
};

class Quiet : public engine::Component {};

class Host : public engine::Component {};

// `nodes` nodes under 10 roots; every k-th one gets a receiver.
void BuildScene(int nodes, int receivers, int idleComponents) {
    World::Reset();
    const int roots = nodes >= 10 ? 10 : nodes;
    std::vector<Node*> top;
    for (int i = 0; i < roots; ++i) top.push_back(Node::Create("root" + std::to_string(i)));
    int made = roots;
    for (int i = 0; made < nodes; ++i, ++made)
        Node::Create("n", top[static_cast<size_t>(i % roots)]);
    // Spread the components over the scene.
    std::vector<Node*> all;
    World::Instance().ForEachRoot([&](Node* r) {
        all.push_back(r);
        for (auto& ch : r->Children()) all.push_back(ch.get());
        return false;
    });
    for (int i = 0; i < receivers; ++i)
        all[static_cast<size_t>(i) * all.size() / static_cast<size_t>(receivers)]
            ->AddComponent<Receiver>();
    for (int i = 0; i < idleComponents; ++i)
        all[static_cast<size_t>(i) * all.size() / static_cast<size_t>(idleComponents)]
            ->AddComponent<Quiet>();
    // The first frames run Start and drop components from hooks they lack.
    World::Instance().RunFrames(2, 0.02);
}

void BM_Frame(benchmark::State& state) {
    const int nodes = static_cast<int>(state.range(0));
    const int receivers = static_cast<int>(state.range(1));
    const int idle = static_cast<int>(state.range(2));
    BuildScene(nodes, receivers, idle);
    World& w = World::Instance();
    for (auto _ : state) w.RunFrame(0.02);
    state.counters["nodes"] = nodes;
    state.counters["receivers"] = receivers;
    if (receivers > 0)
        state.counters["ns_per_receiver"] = benchmark::Counter(
            static_cast<double>(receivers),
            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    World::Reset();
}
BENCHMARK(BM_Frame)
    ->ArgNames({"nodes", "receivers", "idle_components"})
    ->Args({0, 0, 0})
    ->Args({10000, 0, 0})
    ->Args({10000, 0, 9000})
    ->Args({10000, 1000, 0})
    ->Args({10000, 10000, 0})
    ->Args({1000, 1000, 0})
    ->Args({100000, 100000, 0})
    ->Unit(benchmark::kMicrosecond);

// Destroying a whole scene: every receiver leaves the frame lists.
void BM_DestroyScene(benchmark::State& state) {
    const int nodes = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        BuildScene(nodes, nodes, 0);
        std::vector<engine::Ref<Node>> roots;
        World::Instance().ForEachRoot([&](Node* r) {
            roots.emplace_back(r);
            return false;
        });
        state.ResumeTiming();
        for (auto& r : roots) engine::DestroyImmediate(r.Get());
    }
    state.counters["ns_per_node"] = benchmark::Counter(
        nodes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    World::Reset();
}
BENCHMARK(BM_DestroyScene)->ArgName("nodes")->Arg(10000)->Unit(benchmark::kMillisecond);

engine::Routine WaitFrames(int waits) {
    for (int i = 0; i < waits; ++i) co_await engine::NextFrame();
}

void BM_RoutineWaits(benchmark::State& state) {
    const int routines = static_cast<int>(state.range(0));
    const int waits = static_cast<int>(state.range(1));
    for (auto _ : state) {
        state.PauseTiming();
        World::Reset();
        Host* host = Node::Create("host")->AddComponent<Host>();
        state.ResumeTiming();
        // Starting runs each to its first wait; then one wait resumes per frame.
        for (int i = 0; i < routines; ++i) host->StartCoroutine(WaitFrames(waits));
        World& w = World::Instance();
        for (int f = 0; f < waits; ++f) w.RunFrame(0.02);
        if (w.RoutineCount() != 0) state.SkipWithError("routines still running");
    }
    state.counters["ns_per_wait"] = benchmark::Counter(
        static_cast<double>(routines) * waits,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    World::Reset();
}
BENCHMARK(BM_RoutineWaits)
    ->ArgNames({"routines", "waits"})
    ->Args({1000, 1000})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
