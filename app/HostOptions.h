#pragma once
// The flags of the host's commands that run a package (brio run, brio script):
// the package, platform facts, settings and sound, and what the console shows
// of the log.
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

}  // namespace brio::app
