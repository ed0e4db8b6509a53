#include "engine/Debug.h"

#include "engine/FileWrite.h"
#include "engine/Text.h"
#include "engine/TypeName.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <thread>
#include <typeinfo>
#include <unordered_map>

namespace engine {

namespace {

using SteadyClock = std::chrono::steady_clock;

// A watched line, told apart by level, length and a hash of its repeat key: the
// texts themselves could hold much memory in a flood of long distinct lines.
struct RepeatKey {
    LogLevel level;
    size_t length;
    size_t hash;
    bool operator==(const RepeatKey&) const = default;
};

struct RepeatKeyHash {
    size_t operator()(const RepeatKey& k) const {
        return k.hash ^ ((static_cast<size_t>(k.level) + 1) * 0x9e3779b97f4a7c15ULL);
    }
};

struct RepeatWindow {
    SteadyClock::time_point end;
    uint64_t repeats = 0;
    std::string head;  // names the line in its summary; taken at the first repeat
};

// Lines watched at once; a distinct line beyond them is written unwatched.
constexpr size_t kMaxWatchedLines = 1024;
constexpr size_t kSummaryHeadBytes = 100;

struct LogState {
    std::mutex mutex;
    std::vector<std::shared_ptr<LogSink>> sinks;
    std::shared_ptr<ConsoleSink> console = std::make_shared<ConsoleSink>();
    int consoleSilence = 0;
    bool consoleEnabled = true;
    std::unordered_map<RepeatKey, RepeatWindow, RepeatKeyHash> windows;
    std::deque<RepeatKey> windowOrder;  // by end: every window is equally long
    std::function<SteadyClock::time_point()> clock;
};

void SummariseAtExit();

LogState& State() {
    static LogState* state = [] {
        auto* s = new LogState();  // lives past static destruction
        std::atexit(SummariseAtExit);
        return s;
    }();
    return *state;
}

SteadyClock::time_point Now(const LogState& s) {
    return s.clock ? s.clock() : SteadyClock::now();
}

bool ConsoleOn(const LogState& s) {
    return s.consoleEnabled && s.consoleSilence == 0;
}

bool HasReaders(const LogState& s) {
    return ConsoleOn(s) || std::any_of(s.sinks.begin(), s.sinks.end(),
                                       [](const auto& sink) { return sink->Summarises(); });
}

void WriteToReaders(LogState& s, const LogEntry& entry) {
    if (ConsoleOn(s)) s.console->Write(entry);
    for (auto& sink : s.sinks)
        if (sink->Summarises()) sink->Write(entry);
}

// The first line of `text`, cut to about a hundred bytes.
std::string SummaryHead(std::string_view text) {
    std::string_view line = text.substr(0, text.find('\n'));
    bool cut = line.size() < text.size();
    if (line.size() > kSummaryHeadBytes) {
        size_t at = kSummaryHeadBytes;
        while (at > 0 && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80) --at;
        line = line.substr(0, at);
        cut = true;
    }
    std::string head(line);
    if (cut) head += "…";
    return head;
}

LogEntry Summary(const RepeatKey& key, const RepeatWindow& window) {
    std::string count = std::to_string(window.repeats);
    for (size_t at = count.size(); at > 3; at -= 3) count.insert(at - 3, ",");
    return {key.level, "… " + count + " more like this in the last " +
                           std::to_string(Debug::RepeatWindow.count()) + " s: " + window.head};
}

// Summarises and forgets the windows that have ended at `now` (all of them with `all`).
void CloseWindows(LogState& s, SteadyClock::time_point now, bool all) {
    while (!s.windowOrder.empty()) {
        const auto it = s.windows.find(s.windowOrder.front());
        if (!all && it->second.end > now) break;
        if (it->second.repeats > 0) WriteToReaders(s, Summary(it->first, it->second));
        s.windows.erase(it);
        s.windowOrder.pop_front();
    }
}

// True when the line is to be written: the first of its window, or one left
// unwatched for want of room. A repeat is counted instead.
bool Admit(LogState& s, LogLevel level, std::string_view key, std::string_view message,
           SteadyClock::time_point now) {
    const RepeatKey k{level, key.size(), std::hash<std::string_view>{}(key)};
    if (const auto it = s.windows.find(k); it != s.windows.end()) {
        if (it->second.repeats++ == 0) it->second.head = SummaryHead(key.empty() ? message : key);
        return false;
    }
    if (s.windows.size() < kMaxWatchedLines) {
        s.windows.emplace(k, RepeatWindow{now + Debug::RepeatWindow, 0, {}});
        s.windowOrder.push_back(k);
    }
    return true;
}

// A thread stuck writing to a blocked stderr must not hold the exit up.
void SummariseAtExit() {
    auto& s = State();
    std::unique_lock lock(s.mutex, std::try_to_lock);
    for (int tries = 0; !lock && tries < 200; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lock.try_lock();
    }
    if (lock) CloseWindows(s, SteadyClock::time_point::max(), true);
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

namespace {
thread_local int t_ReportedToGame = 0;
}  // namespace

ReportedToGame::ReportedToGame(bool reported) : m_Reported(reported) {
    if (m_Reported) ++t_ReportedToGame;
}

ReportedToGame::~ReportedToGame() {
    if (m_Reported) --t_ReportedToGame;
}

bool ReportedToGame::Active() {
    return t_ReportedToGame > 0;
}

void Debug::Write(LogLevel level, std::string_view message, std::string_view repeatKey) {
    LogEntry entry{level, std::string(message), t_ReportedToGame > 0};
    auto& s = State();
    std::lock_guard lock(s.mutex);
    bool written = true;
    const bool readers = HasReaders(s);
    if (readers || !s.windows.empty()) {
        const auto now = Now(s);
        CloseWindows(s, now, false);
        if (readers) written = Admit(s, level, repeatKey, message, now);
    }
    if (written && ConsoleOn(s)) s.console->Write(entry);
    for (auto& sink : s.sinks)
        if (written || !sink->Summarises()) sink->Write(entry);
}

void Debug::SummariseEndedRepeats() {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    if (!s.windows.empty()) CloseWindows(s, Now(s), false);
}

void Debug::SummariseRepeats() {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    CloseWindows(s, SteadyClock::time_point::max(), true);
}

void Debug::SetRepeatClock(std::function<std::chrono::steady_clock::time_point()> now) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.clock = std::move(now);
}

void Debug::LogException(const std::exception& e) {
    if (dynamic_cast<const DeliberateStop*>(&e)) return;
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
    // A reader leaving (the log file at the end of a run) takes the pending summaries.
    if (sink && sink->Summarises() &&
        std::find(s.sinks.begin(), s.sinks.end(), sink) != s.sinks.end())
        for (const auto& key : s.windowOrder)
            if (const auto& window = s.windows.at(key); window.repeats > 0)
                sink->Write(Summary(key, window));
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

void Debug::SetConsoleFilter(std::vector<std::string> texts) {
    for (auto& t : texts) t = ToLowerAscii(t);
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.console->filters = std::move(texts);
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
    if (!filters.empty() && entry.level < LogLevel::Error) {
        const std::string text = ToLowerAscii(entry.message);
        if (std::none_of(filters.begin(), filters.end(),
                         [&](const std::string& f) { return text.find(f) != std::string::npos; }))
            return;
    }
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

LogCapture::LogCapture(bool silenceConsole, LogView view)
    : m_Sink(std::make_shared<MemorySink>(view == LogView::Written)), m_Silenced(silenceConsole) {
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
