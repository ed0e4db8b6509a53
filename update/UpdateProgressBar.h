#pragma once
// The terminal host's read-out of a running update: the console's status line
// on stderr (log lines print above it), with the bytes of the package and of the whole update, the
// rate and which package of how many. Drawn only when stderr is a terminal (and the setting
// "update.ProgressBar" is not "off"); otherwise every call does nothing.
#include <chrono>
#include <cstdint>
#include <string>

namespace Custom {

struct UpdateProgress {
    int current = 0;  // number of the package, from 1
    int totalCount = 0;
    std::string resName;
    uint64_t bytes = 0;       // of this package so far, resumed bytes included
    uint64_t size = 0;        // of this package; 0 when unknown
    uint64_t doneBytes = 0;   // of the packages already installed in this update
    uint64_t totalBytes = 0;  // of every package of this update
};

class UpdateProgressBar {
public:
    UpdateProgressBar();
    // Redraws at most ten times a second.
    void Show(const UpdateProgress& progress);
    // Removes the line (after the last package, or before a prompt).
    void Finish();
    bool Enabled() const { return m_Enabled; }

    // The line for a state: "[#####-----]  12.0/50.0 MiB  35.1 MiB/s  package 3/20 ui.zip";
    // rates below 1 MiB/s in KiB/s.
    static std::string Line(const UpdateProgress& progress, double bytesPerSecond, int width);

private:
    bool m_Enabled = false;
    bool m_Drawn = false;
    std::chrono::steady_clock::time_point m_Last{};
    std::chrono::steady_clock::time_point m_Start{};
    uint64_t m_StartBytes = 0;
};

}  // namespace Custom
