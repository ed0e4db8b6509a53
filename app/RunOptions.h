#pragma once
// The options of `brio run`: the host, log and display flags and the run's own
// (frame limits, pacing, checks and reports at exit), and its help.
#include <optional>
#include <string>

#include "app/HostOptions.h"
#include "app/window/Display.h"

namespace brio::app {

struct RunOptions {
    HostOptions host;
    DisplayOptions display;
    std::optional<long> frames;     // --frames N
    std::optional<double> seconds;  // --seconds S
    double fps = 60;
    bool fpsGiven = false;
    bool sleep = true;  // false with --no-sleep: fixed steps of 1/fps, no waiting
    bool failOnError = false;
    bool watch = false;
    bool dumpTree = false;
    bool resourcesReport = false;
    std::string logFile;  // --log FILE
};

// Reads the arguments of `brio run` (the debug flags already taken out): -1
// when the game is to run, else the exit status, 0 after printing the help and
// 2 on a usage error (printed).
int ParseRunOptions(int argc, char** argv, RunOptions& opt);

}  // namespace brio::app
