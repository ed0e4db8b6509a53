#include "engine/Debug.h"

#include "engine/FileWrite.h"
#include "engine/TypeName.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <typeinfo>

namespace engine {

namespace {

struct LogState {
    std::mutex mutex;
    std::vector<std::shared_ptr<LogSink>> sinks;
    std::shared_ptr<ConsoleSink> console = std::make_shared<ConsoleSink>();
    int consoleSilence = 0;
    bool consoleEnabled = true;
};

LogState& State() {
    static LogState* state = new LogState();  // lives past static destruction
    return *state;
}

}  // namespace

const char* LogLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Info:
            return "info";
        case LogLevel::Warning:
            return "warning";
        case LogLevel::Error:
            return "error";
        case LogLevel::Exception:
            return "exception";
    }
    return "?";
}

void Debug::SetStatusLine(std::string_view line) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    if (s.consoleEnabled && s.consoleSilence == 0) s.console->SetStatus(line);
}

void Debug::Write(LogLevel level, std::string_view message) {
    LogEntry entry{level, std::string(message)};
    auto& s = State();
    std::lock_guard lock(s.mutex);
    if (s.consoleEnabled && s.consoleSilence == 0) s.console->Write(entry);
    for (auto& sink : s.sinks) sink->Write(entry);
}

void Debug::LogException(const std::exception& e) {
    LogException(DemangledName(typeid(e).name()), e.what());
}

void Debug::LogException(std::string_view type, std::string_view message, std::string_view trace) {
    std::string text(type);
    text += ": ";
    text += message;
    if (!trace.empty()) {
        text += '\n';
        text += trace;
    }
    Write(LogLevel::Exception, text);
}

void Debug::AddSink(std::shared_ptr<LogSink> sink) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.sinks.push_back(std::move(sink));
}

void Debug::RemoveSink(const std::shared_ptr<LogSink>& sink) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    std::erase(s.sinks, sink);
}

void Debug::SetConsoleEnabled(bool enabled) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.consoleEnabled = enabled;
}

void Debug::SetConsoleLevel(LogLevel level) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.console->minLevel = level;
}

ConsoleSink::ConsoleSink() : m_Colour(isatty(STDERR_FILENO) != 0) {}

void ConsoleSink::SetStatus(std::string_view line) {
    if (!m_Colour) return;
    std::fputs("\r\x1b[K", stderr);
    m_Status = line;
    std::fputs(m_Status.c_str(), stderr);
    std::fflush(stderr);
}

void ConsoleSink::Write(const LogEntry& entry) {
    if (entry.level < minLevel) return;
    if (!m_Status.empty()) std::fputs("\r\x1b[K", stderr);
    const char* colour = "";
    const char* tag = "";
    switch (entry.level) {
        case LogLevel::Info:
            break;
        case LogLevel::Warning:
            colour = "\x1b[33m", tag = "warning: ";
            break;
        case LogLevel::Error:
            colour = "\x1b[31m", tag = "error: ";
            break;
        case LogLevel::Exception:
            colour = "\x1b[1;31m", tag = "exception: ";
            break;
    }
    if (m_Colour && *colour)
        std::fprintf(stderr, "%s%s%s\x1b[0m\n", colour, tag, entry.message.c_str());
    else
        std::fprintf(stderr, "%s%s\n", tag, entry.message.c_str());
    if (!m_Status.empty()) {
        std::fputs(m_Status.c_str(), stderr);
        std::fflush(stderr);
    }
}

FileSink::FileSink(const std::string& path) {
    try {
        const int fd = OpenWriteStream(path, StreamMode::Append);
        m_File = ::fdopen(fd, "a");
        if (!m_File) {
            m_Error = std::strerror(errno);
            ::close(fd);
        }
    } catch (const FileWriteError& e) {
        m_Error = e.Reason();
    }
}

FileSink::~FileSink() {
    if (m_File) std::fclose(m_File);
}

void FileSink::Write(const LogEntry& entry) {
    if (!m_File) return;
    std::lock_guard lock(m_Mutex);
    if (entry.level == LogLevel::Info)
        std::fprintf(m_File, "%s\n", entry.message.c_str());
    else
        std::fprintf(m_File, "[%s] %s\n", LogLevelName(entry.level), entry.message.c_str());
    std::fflush(m_File);
}

void MemorySink::Write(const LogEntry& entry) {
    std::lock_guard lock(m_Mutex);
    m_Entries.push_back(entry);
}

std::vector<LogEntry> MemorySink::Entries() const {
    std::lock_guard lock(m_Mutex);
    return m_Entries;
}

void MemorySink::Clear() {
    std::lock_guard lock(m_Mutex);
    m_Entries.clear();
}

LogCapture::LogCapture(bool silenceConsole)
    : m_Sink(std::make_shared<MemorySink>()), m_Silenced(silenceConsole) {
    Debug::AddSink(m_Sink);
    if (m_Silenced) {
        std::lock_guard lock(State().mutex);
        ++State().consoleSilence;
    }
}

LogCapture::~LogCapture() {
    Debug::RemoveSink(m_Sink);
    if (m_Silenced) {
        std::lock_guard lock(State().mutex);
        --State().consoleSilence;
    }
}

std::vector<std::string> LogCapture::Messages(LogLevel level) const {
    std::vector<std::string> out;
    for (auto& e : m_Sink->Entries())
        if (e.level == level) out.push_back(e.message);
    return out;
}

size_t LogCapture::Count(std::string_view text) const {
    size_t n = 0;
    for (auto& e : m_Sink->Entries())
        if (e.message.find(text) != std::string::npos) ++n;
    return n;
}

size_t LogCapture::Count(std::string_view text, LogLevel level) const {
    size_t n = 0;
    for (auto& e : m_Sink->Entries())
        if (e.level == level && e.message.find(text) != std::string::npos) ++n;
    return n;
}

std::string LogCapture::Dump() const {
    std::string out;
    for (auto& e : m_Sink->Entries()) {
        out += LogLevelName(e.level);
        out += ": ";
        out += e.message;
        out += '\n';
    }
    return out;
}

}  // namespace engine
