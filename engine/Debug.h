#pragma once
// The engine's log: four levels, any number of sinks, safe from every thread.
#include <chrono>
#include <exception>
#include <functional>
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
    // The record tells of an event the game was told about through its own
    // callback (a refused connection, a closed one): it stays in the log, but
    // the run's error counts and the error overlay leave it out.
    bool reportedToGame = false;
};

// While one lives on a thread (and `reported` holds), every record that thread
// writes is marked reportedToGame.
class ReportedToGame {
public:
    explicit ReportedToGame(bool reported = true);
    ~ReportedToGame();
    ReportedToGame(const ReportedToGame&) = delete;
    ReportedToGame& operator=(const ReportedToGame&) = delete;
    static bool Active();

private:
    bool m_Reported;
};

// Marks an exception that ends work on purpose, not by a fault (a script that
// asked the host to end, or was stopped): LogException(e) leaves no record of
// it; whoever asked for the stop reports it.
class DeliberateStop {
public:
    virtual ~DeliberateStop() = default;
};

class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void Write(const LogEntry& entry) = 0;
    // A sink that people read (the console, the log file) gets a line repeated
    // within Debug::RepeatWindow once, then "… N more like this in the last 5 s";
    // the others (error counters, captures) get every record and no summaries.
    virtual bool Summarises() const { return false; }
};

class Debug {
public:
    static void Log(std::string_view message) { Write(LogLevel::Info, message); }
    static void LogWarning(std::string_view message) { Write(LogLevel::Warning, message); }
    static void LogError(std::string_view message) { Write(LogLevel::Error, message); }
    // An error record: the exception's type, its message and, when known, a trace
    // (none for a DeliberateStop).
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

    static void Write(LogLevel level, std::string_view message) { Write(level, message, message); }
    // Repeats are recognised by level and `repeatKey`: the message itself, or the
    // part of it that stays the same from one repeat to the next.
    static void Write(LogLevel level, std::string_view message, std::string_view repeatKey);

    // A line's repeats are counted for this long from its first occurrence; then
    // their summary is written, by the next log call or by SummariseEndedRepeats.
    static constexpr std::chrono::seconds RepeatWindow{5};
    // Writes the summaries of the windows that have ended (the frame loop calls it).
    static void SummariseEndedRepeats();
    // Writes every pending summary now and forgets the windows (at exit).
    static void SummariseRepeats();
    // The clock of the repeat windows; none: the steady clock. For tests.
    static void SetRepeatClock(std::function<std::chrono::steady_clock::time_point()> now);

    static void AddSink(std::shared_ptr<LogSink> sink);
    static void RemoveSink(const std::shared_ptr<LogSink>& sink);
    // The console sink (stderr, coloured on a terminal) is on by default.
    static void SetConsoleEnabled(bool enabled);
    // Lowest level the console prints; the other sinks see everything.
    static void SetConsoleLevel(LogLevel level);
    // Info and warning lines reach the console only when they hold one of
    // `texts` (any letter case); errors always do. Empty: every line.
    static void SetConsoleFilter(std::vector<std::string> texts);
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
    bool Summarises() const override { return true; }
    LogLevel minLevel = LogLevel::Info;
    std::vector<std::string> filters;  // lower case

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
    bool Summarises() const override { return true; }

private:
    std::FILE* m_File = nullptr;
    std::string m_Error;
    std::mutex m_Mutex;
};

// Keeps entries in memory; tests read what was logged.
class MemorySink : public LogSink {
public:
    // `summarises`: keep what the console would print rather than every record.
    explicit MemorySink(bool summarises = false) : m_Summarises(summarises) {}
    void Write(const LogEntry& entry) override;
    bool Summarises() const override { return m_Summarises; }
    std::vector<LogEntry> Entries() const;
    void Clear();

private:
    bool m_Summarises;
    mutable std::mutex m_Mutex;
    std::vector<LogEntry> m_Entries;
};

// What a capture keeps: every record the code logs, or the lines a reader of the
// console sees (repeats summarised).
enum class LogView { EveryRecord, Written };

// Captures the log for its lifetime (and silences the console while it lives).
class LogCapture {
public:
    explicit LogCapture(bool silenceConsole = true, LogView view = LogView::EveryRecord);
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
