// Cost of one log call with a reader attached (what the console and the log
// file see, without their output).
//
// BM_RepeatedLine: the same error line again and again, as a loop of refused
// sends logs it: counted, not written. Run with threads to see the lock shared.
//
// BM_DistinctLines: a new text each call (a counter in it): watched, written.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/Debug.h"

namespace {

// Counts what reaches a reader.
class CountingReader : public engine::LogSink {
public:
    void Write(const engine::LogEntry&) override { ++lines; }
    bool Summarises() const override { return true; }
    long lines = 0;
};

void WithReader(benchmark::State& state, void (*body)(benchmark::State&)) {
    static std::shared_ptr<CountingReader> reader;
    if (state.thread_index() == 0) {
        engine::Debug::SetConsoleEnabled(false);
        reader = std::make_shared<CountingReader>();
        engine::Debug::AddSink(reader);
    }
    body(state);
    if (state.thread_index() == 0) {
        engine::Debug::SummariseRepeats();
        state.counters["written"] = static_cast<double>(reader->lines);
        engine::Debug::RemoveSink(reader);
    }
}

void BM_RepeatedLine(benchmark::State& state) {
    WithReader(state, [](benchmark::State& s) {
        for (auto _ : s)
            engine::Debug::LogError(
                "TCPClientWorker.Send: 1048576 bytes wait to be sent (setting net.SendQueueMB); "
                "a packet of 20 bytes was refused");
    });
}
BENCHMARK(BM_RepeatedLine)->Threads(1)->Threads(4);

void BM_DistinctLines(benchmark::State& state) {
    WithReader(state, [](benchmark::State& s) {
        long n = 0;
        for (auto _ : s) engine::Debug::Log("Ping:" + std::to_string(++n) + "ms");
    });
}
BENCHMARK(BM_DistinctLines);

}  // namespace

BENCHMARK_MAIN();
