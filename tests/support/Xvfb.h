#pragma once
// An X server of the test's own (Xvfb on a free display) for its lifetime.
// Name() is empty when Xvfb is not installed: the test skips with a message.
#include <sys/types.h>

#include <string>

namespace brio::test {

class Xvfb {
public:
    Xvfb();
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    // ":N", or empty when no server could start.
    const std::string& Name() const { return m_Display; }

private:
    pid_t m_Pid = -1;
    std::string m_Display;
};

}  // namespace brio::test
