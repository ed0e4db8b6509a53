#pragma once
// Filling the platform facts and settings from the command line, shared by the
// host's commands.
#include <functional>
#include <string>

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
};

// Handles one host flag: 1 consumed, 0 not a host flag, 2 usage error (printed).
int ParseHostFlag(HostOptions& opt, const std::string& arg,
                  const std::function<const char*(const char*)>& value);

// Fills engine::Platform, engine::Settings and the resource store; registers
// the shell's types, installs the boot stages and opens the sound output (the
// silent one with --mute or when there is none). False with `error` set.
bool SetUpHost(HostOptions& opt, std::string& error);

}  // namespace brio::app
