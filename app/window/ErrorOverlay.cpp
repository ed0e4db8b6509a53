#include "app/window/ErrorOverlay.h"

#include <algorithm>
#include <cmath>

#include "engine/DeviceInput.h"
#include "engine/Screen.h"
#include "engine/draw/DrawList.h"
#include "engine/draw/ScreenDraw.h"
#include "engine/text/GlyphAtlas.h"
#include "engine/text/TextLayout.h"

namespace brio::app {

namespace {

constexpr engine::Color kBackdrop{0.05f, 0.05f, 0.07f, 0.88f};
constexpr engine::Color kHeader{0.72f, 0.1f, 0.12f, 1};
constexpr engine::Color kText{1, 1, 1, 1};
constexpr engine::Color kTrace{0.76f, 0.79f, 0.86f, 1};
constexpr engine::Color kOthers{0.98f, 0.8f, 0.5f, 1};
constexpr engine::Color kHint{0.6f, 0.62f, 0.68f, 1};

std::string Untabbed(std::string line) {
    for (size_t at; (at = line.find('\t')) != std::string::npos;) line.replace(at, 1, "  ");
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

std::string Counted(const std::string& text, int count) {
    return count > 1 ? text + "  (\u00d7" + std::to_string(count) + ")" : text;
}

// Lays `text` out in `width` x at most `height` pixels at (x, y) and adds its
// glyphs; returns the height it took.
float Block(engine::DrawList& list, const std::string& text, float size, bool bold,
            engine::Color color, float x, float y, float width, float height) {
    if (text.empty() || width < 1 || height < 1) return 0;
    engine::TextStyle style;
    style.font = "DejaVu Sans Mono";
    style.size = size;
    style.style = bold ? engine::FontStyle::Bold : engine::FontStyle::Normal;
    style.richText = false;  // messages hold '<' and '>' as they are
    style.color = color;
    auto& engine = engine::TextEngine::Instance();
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto layout = engine.Layout(text, style, {width, height});
        // A layout of an older atlas generation is laid out again.
        if (engine::AddText(list, *layout, engine.Atlas(), {x, y})) return layout->size.y;
    }
    return 0;
}

}  // namespace

std::shared_ptr<ErrorOverlay> ErrorOverlay::Install() {
    auto overlay = std::make_shared<ErrorOverlay>();
    std::weak_ptr<ErrorOverlay> weak = overlay;
    overlay->m_SourceId = engine::ScreenDraw::Instance().AddSource([weak](engine::DrawList& list) {
        const auto& screen = engine::Screen::Instance();
        if (auto o = weak.lock()) o->Emit(list, screen.width, screen.height);
    });
    engine::Debug::AddSink(overlay);
    return overlay;
}

void ErrorOverlay::Uninstall() {
    engine::Debug::RemoveSink(shared_from_this());
    if (m_SourceId) engine::ScreenDraw::Instance().RemoveSource(m_SourceId);
    m_SourceId = 0;
}

ErrorOverlay::Record ErrorOverlay::Parse(const std::string& text) {
    Record r;
    // "Type: message", then the traceback; a Lua message may run over lines of
    // its own, up to Lua's "stack traceback:".
    size_t traceAt = text.find("\nstack traceback:");
    if (traceAt == std::string::npos) traceAt = text.find('\n');
    std::string head = text.substr(0, traceAt);
    size_t colon = head.find(": ");
    std::string type = colon == std::string::npos ? std::string() : head.substr(0, colon);
    if (colon != std::string::npos && type.find_first_of(" \n") == std::string::npos) {
        r.title = type == "LuaException" ? "Lua error" : type;
        r.message = head.substr(colon + 2);
    } else {
        r.title = "Error";
        r.message = head;
    }
    if (traceAt != std::string::npos) {
        size_t at = traceAt + 1;
        while (at <= text.size()) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            std::string line = Untabbed(text.substr(at, end - at));
            if (!line.empty()) r.trace.push_back(std::move(line));
            at = end + 1;
        }
    }
    return r;
}

void ErrorOverlay::Write(const engine::LogEntry& entry) {
    // A record of an event the game handles itself (a refused connection) is no fault to show.
    if (entry.level != engine::LogLevel::Exception || entry.reportedToGame) return;
    std::lock_guard lock(m_Mutex);
    auto it = std::find(m_Keys.begin(), m_Keys.end(), entry.message);
    if (it != m_Keys.end()) {
        ++m_Records[size_t(it - m_Keys.begin())].count;
    } else if (m_Records.size() < kMaxRecords) {
        m_Keys.push_back(entry.message);
        m_Records.push_back(Parse(entry.message));
    } else {
        ++m_Unlisted;
    }
}

bool ErrorOverlay::Visible() const {
    std::lock_guard lock(m_Mutex);
    return !m_Records.empty();
}

std::vector<ErrorOverlay::Record> ErrorOverlay::Records() const {
    std::lock_guard lock(m_Mutex);
    return m_Records;
}

int ErrorOverlay::Unlisted() const {
    std::lock_guard lock(m_Mutex);
    return m_Unlisted;
}

void ErrorOverlay::Dismiss() {
    std::lock_guard lock(m_Mutex);
    m_Records.clear();
    m_Keys.clear();
    m_Unlisted = 0;
}

void ErrorOverlay::Emit(engine::DrawList& list, int screenWidth, int screenHeight) {
    std::vector<Record> records;
    int unlisted = 0;
    {
        std::lock_guard lock(m_Mutex);
        if (m_Records.empty()) return;
        records = m_Records;
        unlisted = m_Unlisted;
    }
    const float w = float(screenWidth), h = float(screenHeight);
    const float size = std::clamp(std::round(std::min(w, h) / 40), 10.f, 24.f);
    const float margin = size, line = size * 1.25f;
    const float width = w - 2 * margin;
    list.AddRect({0, 0, w, h}, kBackdrop);

    const Record& first = records.front();
    const float header = std::round(size * 2.4f);
    list.AddRect({0, 0, w, header}, kHeader);
    Block(list, Counted(first.title, first.count), size, true, kText, margin,
          std::round((header - line) / 2), width, line * 1.5f);

    // The hint at the bottom, the other records above it, the first record's
    // message and traceback in what is left.
    std::string hint = "Click or press Escape to dismiss";
    const int others = int(records.size()) - 1 + unlisted;
    if (others > 0)
        hint = std::to_string(others) + " more error record" + (others == 1 ? "" : "s") +
               " (the console has them all). " + hint;
    const float hintTop = h - margin - line;
    Block(list, hint, size * 0.9f, false, kHint, margin, hintTop, width, line);

    std::string rest;
    const size_t shown = std::min<size_t>(records.size() - 1, 4);
    for (size_t i = 1; i <= shown; ++i) {
        const Record& r = records[i];
        std::string firstLine = r.message.substr(0, r.message.find('\n'));
        rest += Counted(r.title + ": " + firstLine, r.count) + "\n";
    }
    const float restHeight = rest.empty() ? 0 : float(shown) * line + margin;

    float y = header + margin;
    const float bottom = hintTop - margin - restHeight;
    y += Block(list, first.message, size, true, kText, margin, y, width,
               std::max(0.f, std::min(h * 0.35f, bottom - y)));
    std::string trace;
    for (const auto& l : first.trace) trace += l + "\n";
    if (!trace.empty() && bottom - y > line) {
        y += size * 0.6f;
        Block(list, trace, size, false, kTrace, margin, y, width, bottom - y);
    }
    if (!rest.empty())
        Block(list, rest, size, false, kOthers, margin, bottom + margin, width, restHeight);
}

void ErrorOverlay::FilterInput(engine::DeviceInput& input) {
    using T = engine::DeviceEventType;
    bool visible = Visible();
    auto keyOf = [](const engine::DeviceEvent& e) {
        switch (e.type) {
            case T::PointerDown:
            case T::PointerUp:
                return "b" + std::to_string(e.button);
            case T::TouchBegan:
            case T::TouchEnded:
                return "t" + std::to_string(e.touchId);
            case T::KeyDown:
            case T::KeyUp:
                return "k" + e.key;
            default:
                return std::string();
        }
    };
    std::vector<engine::DeviceEvent> kept;
    kept.reserve(input.events.size());
    for (auto& e : input.events) {
        const std::string key = keyOf(e);
        const bool down = e.type == T::PointerDown || e.type == T::TouchBegan ||
                          (e.type == T::KeyDown && !e.repeat);
        const bool up = e.type == T::PointerUp || e.type == T::TouchEnded || e.type == T::KeyUp;
        if (up && m_PassedDown.erase(key)) {
            kept.push_back(std::move(e));  // its press reached the game
            continue;
        }
        if (up && m_TakenDown.erase(key)) {
            // The end of a press the overlay took: a click on it dismisses it.
            if (visible && e.type != T::KeyUp) {
                Dismiss();
                visible = false;
            }
            continue;
        }
        if (!visible) {
            if (down) m_PassedDown.insert(key);
            kept.push_back(std::move(e));
            continue;
        }
        if (down) m_TakenDown.insert(key);
        if (e.type == T::KeyDown && e.key == "Escape") {
            Dismiss();
            visible = false;
        }
    }
    input.events = std::move(kept);
}

}  // namespace brio::app
