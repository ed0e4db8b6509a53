#pragma once
// The host activity of desktop builds: "share" logs the text and keeps it (the
// last kMaxRecords texts, each cut at kMaxSharedBytes).
#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "platform/HostActivity.h"

namespace Custom {

class DesktopHostActivity : public IHostActivity {
public:
    static constexpr size_t kMaxRecords = 100;
    static constexpr size_t kMaxSharedBytes = size_t{64} * 1024;

    // The current activity when it is this backend (making it if none is installed), else null.
    static DesktopHostActivity* Current();

    void Share(const std::string& content) override;

    // What was shared, oldest first (the last kMaxRecords).
    std::vector<std::string> Shared() const { return {m_Shared.begin(), m_Shared.end()}; }

private:
    std::deque<std::string> m_Shared;
};

}  // namespace Custom
