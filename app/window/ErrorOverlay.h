#pragma once
// Lua errors and exception records shown over the game in `brio run`: the
// first record's message, its traceback (file:line) and how often it came,
// below it the others with their counts. Its primitives follow the UI's in the
// screen's draw list, so the window and every screenshot show it. Records
// of events the game was told about (a refused or lost connection) stay out.
//
// While it is shown it takes the input: a click (or tap) on it or Escape
// dismisses it, and every other event of the meantime is kept from the game,
// except the release of what was pressed before it came up. Once dismissed it
// takes nothing until the next record arrives.
//
// Records arrive as a log sink from any thread; drawing and input are the
// main thread's.
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/Debug.h"

namespace engine {
class DrawList;
struct DeviceInput;
}  // namespace engine

namespace brio::app {

class ErrorOverlay : public engine::LogSink, public std::enable_shared_from_this<ErrorOverlay> {
public:
    // Distinct records kept at once; later distinct ones are only counted.
    static constexpr size_t kMaxRecords = 32;

    struct Record {
        std::string title;               // "Lua error", or the exception's type
        std::string message;             // with the file and line Lua put first
        std::vector<std::string> trace;  // the traceback's lines
        int count = 1;
    };

    // A new overlay, listening to the log and added to the screen's draw
    // list as its next source (install it after the UI is shown).
    static std::shared_ptr<ErrorOverlay> Install();
    // Stops listening and drawing.
    void Uninstall();

    void Write(const engine::LogEntry& entry) override;

    bool Visible() const;
    std::vector<Record> Records() const;
    // Records beyond kMaxRecords since the last dismissal.
    int Unlisted() const;
    void Dismiss();

    // Adds the overlay's primitives to `list` when it is shown, for a
    // screen of width x height pixels.
    void Emit(engine::DrawList& list, int width, int height);
    // Removes from the frame's events what the overlay takes (see above).
    void FilterInput(engine::DeviceInput& input);

    // A record's parts from an exception record's text ("Type: message\ntrace").
    static Record Parse(const std::string& text);

private:
    mutable std::mutex m_Mutex;
    std::vector<Record> m_Records;
    std::vector<std::string> m_Keys;  // each record's whole text
    int m_Unlisted = 0;
    int m_SourceId = 0;

    // Presses that reached the game (their releases always do) and presses the
    // overlay took (their releases never do): "b0" buttons, "t12" touches, "kEscape" keys.
    std::set<std::string> m_PassedDown, m_TakenDown;
};

}  // namespace brio::app
