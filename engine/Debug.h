#pragma once
// The engine's log: four levels, any number of sinks, safe from every thread.
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Format.h"

namespace engine {

enum class LogLevel { Info, Warning, Error, Exception };

const char* LogLevelName(LogLevel level);

struct LogEntry {
    LogLevel level;
    std::string message;
};

class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void Write(const LogEntry& entry) = 0;
};

class Debug {
public:
    static void Log(std::string_view message) { Write(LogLevel::Info, message); }
    static void LogWarning(std::string_view message) { Write(LogLevel::Warning, message); }
    static void LogError(std::string_view message) { Write(LogLevel::Error, message); }
    // An error record: the exception's type, its message and, when known, a trace.
    static void LogException(const std::exception& e);
    static void LogException(std::string_view type, std::string_view message,
                             std::string_view trace = {});

    template <typename... Args>
    static void LogFormat(std::string_view pattern, const Args&... args) {
        Write(LogLevel::Info, Format(pattern, args...));
    }
    template <typename... Args>
    static void LogWarningFormat(std::string_view pattern, const Args&... args) {
        Write(LogLevel::Warning, Format(pattern, args...));
    }
    template <typename... Args>
    static void LogErrorFormat(std::string_view pattern, const Args&... args) {
        Write(LogLevel::Error, Format(pattern, args...));
    }

    static void Write(LogLevel level, std::string_view message);

    static void AddSink(std::shared_ptr<LogSink> sink);
    static void RemoveSink(const std::shared_ptr<LogSink>& sink);
    // The console sink (stderr, coloured on a terminal) is on by default.
    static void SetConsoleEnabled(bool enabled);
    // Lowest level the console prints; the other sinks see everything.
    static void SetConsoleLevel(LogLevel level);
    // A line kept at the bottom of the console (a progress read-out) while stderr
    // is a terminal: log lines print above it. An empty text removes it.
    static void SetStatusLine(std::string_view line);
};

// Writes each entry to stderr, coloured by level when stderr is a terminal.
class ConsoleSink : public LogSink {
public:
    ConsoleSink();
    void Write(const LogEntry& entry) override;
    // The status line under the log (terminals only).
    void SetStatus(std::string_view line);
    LogLevel minLevel = LogLevel::Info;

private:
    bool m_Colour;
    std::string m_Status;
};

// Appends each entry, one line per entry, to a file; flushes every line. The
// file opens through engine::OpenWriteStream (a regular file only, no link).
class FileSink : public LogSink {
public:
    explicit FileSink(const std::string& path);
    ~FileSink() override;
    bool IsOpen() const { return m_File != nullptr; }
    // Why the file did not open.
    const std::string& Error() const { return m_Error; }
    void Write(const LogEntry& entry) override;

private:
    std::FILE* m_File = nullptr;
    std::string m_Error;
    std::mutex m_Mutex;
};

// Keeps entries in memory; tests read what was logged.
class MemorySink : public LogSink {
public:
    void Write(const LogEntry& entry) override;
    std::vector<LogEntry> Entries() const;
    void Clear();

private:
    mutable std::mutex m_Mutex;
    std::vector<LogEntry> m_Entries;
};

// Captures the log for its lifetime (and silences the console while it lives).
class LogCapture {
public:
    explicit LogCapture(bool silenceConsole = true);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogEntry> Entries() const { return m_Sink->Entries(); }
    std::vector<std::string> Messages(LogLevel level) const;
    // Entries whose message contains `text` (at `level`, or any level).
    size_t Count(std::string_view text) const;
    size_t Count(std::string_view text, LogLevel level) const;
    bool Contains(std::string_view text) const { return Count(text) > 0; }
    bool Contains(std::string_view text, LogLevel level) const { return Count(text, level) > 0; }
    void Clear() { m_Sink->Clear(); }
    // Every entry, one per line, for assertion messages.
    std::string Dump() const;

private:
    std::shared_ptr<MemorySink> m_Sink;
    bool m_Silenced;
};

}  // namespace engine
