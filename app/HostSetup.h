#pragma once
// Filling the platform facts and settings from the command line, stopping on
// Ctrl-C and counting logged errors: shared by the host's commands.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "engine/Debug.h"

namespace brio::app {

struct HostOptions {
    std::string package;   // package root
    std::string dataDir;   // persistent data directory; empty: the default
    std::string platform;  // platform kind name; empty: the desktop one
    std::string language;  // device language name
    std::string reach;     // "offline", "carrier" or "" (local network)
    std::string settingsFile;
    std::vector<std::string> assignments;  // --set NAME=VALUE
    bool mute = false;                     // --mute: no sound device
    // What the console shows of the log: -q / --log-level, --log-filter TEXT.
    engine::LogLevel logLevel = engine::LogLevel::Info;
    std::vector<std::string> logFilters;
};

// The help lines of the log flags (-q, --log-level, --log-filter).
extern const char* const kLogHelp;

// Handles one host flag: 1 consumed, 0 not a host flag, 2 usage error (printed).
int ParseHostFlag(HostOptions& opt, const std::string& arg,
                  const std::function<const char*(const char*)>& value);

// Fills engine::Platform, engine::Settings and the resource store (the console
// shows the log as the log flags say from here on); registers
// the shell's types, installs the boot stages and opens the sound output (the
// silent one with --mute or when there is none). False with `error` set.
bool SetUpHost(HostOptions& opt, std::string& error);

// Ctrl-C and SIGTERM stop the running scripts (the quit events still run) and
// make StopRequested() true. Another one a second later (a first one may be
// sent twice, as timeout(1) does to its process group), or one while the
// scripts' finalizers run at close (nothing can interrupt those), writes
// `againMessage` (a literal) to stderr and ends the process at once with 130.
void InstallStopSignals(const char* againMessage);
// The default handlers again.
void RemoveStopSignals();
bool StopRequested();

// Counts exception records (Lua errors among them), or entries of another
// lowest level, while it is a log sink; records of events the game was told
// about (LogEntry::reportedToGame) are no fault and not counted.
class ErrorCounter : public engine::LogSink {
public:
    explicit ErrorCounter(engine::LogLevel lowest = engine::LogLevel::Exception)
        : m_Lowest(lowest) {}
    void Write(const engine::LogEntry& entry) override {
        if (entry.level >= m_Lowest && !entry.reportedToGame) ++count;
    }
    std::atomic<int> count{0};

private:
    engine::LogLevel m_Lowest;
};

}  // namespace brio::app
