#include "update/UpdateProgressBar.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "engine/Debug.h"
#include "engine/Format.h"
#include "engine/Settings.h"

namespace Custom {

UpdateProgressBar::UpdateProgressBar() {
    m_Enabled = isatty(STDERR_FILENO) == 1 &&
                engine::Settings::Instance().GetOr("update.ProgressBar", "on") != "off";
}

std::string UpdateProgressBar::Line(const UpdateProgress& p, double bytesPerSecond, int width) {
    const double mib = 1024.0 * 1024.0;
    uint64_t total = p.totalBytes;
    uint64_t done = p.doneBytes + p.bytes;
    double share = total > 0 ? std::clamp(double(done) / double(total), 0.0, 1.0) : 0.0;
    int filled = static_cast<int>(std::lround(share * width));
    std::string bar = "[" + std::string(filled, '#') + std::string(width - filled, '-') + "]";
    // A slow link reads in KiB/s, so that it does not show as 0.0 MiB/s like a stall.
    const std::string rate = bytesPerSecond >= mib
                                 ? engine::Format("{0:F1} MiB/s", bytesPerSecond / mib)
                                 : engine::Format("{0:F1} KiB/s", bytesPerSecond / 1024.0);
    return engine::Format("{0} {1:F1}/{2:F1} MiB {3} package {4}/{5} {6}", bar, double(done) / mib,
                          double(total) / mib, rate, p.current, p.totalCount, p.resName);
}

void UpdateProgressBar::Show(const UpdateProgress& progress) {
    if (!m_Enabled) return;
    auto now = std::chrono::steady_clock::now();
    uint64_t done = progress.doneBytes + progress.bytes;
    if (!m_Drawn) {
        m_Start = now;
        m_StartBytes = done;
    } else if (now - m_Last < std::chrono::milliseconds(100)) {
        return;
    }
    m_Last = now;
    double seconds = std::chrono::duration<double>(now - m_Start).count();
    double rate = seconds > 0.05 ? double(done - std::min(done, m_StartBytes)) / seconds : 0.0;
    std::string line = Line(progress, rate, 30);
    if (line.size() > 110) line.resize(110);
    engine::Debug::SetStatusLine(line);
    m_Drawn = true;
}

void UpdateProgressBar::Finish() {
    if (!m_Enabled || !m_Drawn) return;
    engine::Debug::SetStatusLine("");
    m_Drawn = false;
}

}  // namespace Custom
