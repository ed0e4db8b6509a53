#pragma once
// The host's set-up for `brio run`: the log file, the platform facts and
// settings (SetUpHost), the error count of --fail-on-error, the window, the
// package's first scene and --watch. What it makes lives as long as the
// RunSetup and is undone in the reverse order.
#include <memory>
#include <optional>

#include "app/ErrorCounter.h"
#include "app/RunOptions.h"
#include "app/window/Display.h"

namespace brio::app {

class RunSetup {
public:
    RunSetup() = default;
    ~RunSetup();
    RunSetup(const RunSetup&) = delete;
    RunSetup& operator=(const RunSetup&) = delete;

    // Sets the host up for the game `opt` names (its package becomes an
    // absolute path): -1 when the frames may run, else the exit status (the
    // message printed).
    int Start(RunOptions& opt);

    Display& Screen() { return *m_Screen; }
    // Exception records logged since Start (those reported to the game aside).
    int ErrorCount() const { return m_Errors ? m_Errors->count.load() : 0; }
    // Stops copying the log to the --log file.
    void CloseLogFile();

private:
    std::shared_ptr<engine::FileSink> m_LogFile;
    std::shared_ptr<ErrorCounter> m_Errors;
    std::optional<Display> m_Screen;
    bool m_KeepAlive = false;  // the debugger keeps the window alive
    bool m_Started = false;    // Start got through: live reloading stops at the end
};

}  // namespace brio::app
