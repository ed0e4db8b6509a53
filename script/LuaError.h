#pragma once
// A Lua error carried through C++: the message (with file and line) and the
// traceback, kept apart so logs and the command line can show both.
#include <stdexcept>
#include <string>

#include "engine/Debug.h"

namespace brio::lua {

class LuaError : public std::runtime_error {
public:
    explicit LuaError(std::string message, std::string traceback = {})
        : std::runtime_error(traceback.empty() ? message : message + "\n" + traceback),
          m_Message(std::move(message)),
          m_Traceback(std::move(traceback)) {}
    const std::string& Message() const { return m_Message; }
    const std::string& Traceback() const { return m_Traceback; }

private:
    std::string m_Message;
    std::string m_Traceback;
};

// Raised when the loader has no file of that name (LuaState::LoadFile, DoFile).
class LuaFileMissing : public LuaError {
public:
    using LuaError::LuaError;
};

// Raised when a script asked the host to end (os.exit), was interrupted or ran
// past its instruction budget: it unwinds every Lua call up to the host. No
// error of the scripts: it is logged nowhere on its way.
class LuaAbort : public LuaError, public engine::DeliberateStop {
public:
    LuaAbort(std::string message, int exitCode)
        : LuaError(std::move(message)), m_ExitCode(exitCode) {}
    int ExitCode() const { return m_ExitCode; }

private:
    int m_ExitCode;
};

}  // namespace brio::lua
