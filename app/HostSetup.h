#pragma once
// Setting the host up from its flags: the platform facts, settings, resource
// store, types, boot stages and sound output of a command that runs a package.
#include <string>

#include "app/HostOptions.h"

namespace brio::app {

// Fills engine::Platform, engine::Settings and the resource store (the console
// shows the log as the log flags say from here on); registers
// the shell's types, installs the boot stages and opens the sound output (the
// silent one with --mute or when there is none). False with `error` set.
bool SetUpHost(HostOptions& opt, std::string& error);

}  // namespace brio::app
