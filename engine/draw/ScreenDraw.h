#pragma once
// What engine::Screen shows, as one draw list a frame: every source's
// primitives, in the order the sources were added (the UI first, overlays
// over it). The software painter, the window's renderer and screenshots all
// draw this list. Main thread only.
#include <functional>
#include <vector>

namespace engine {

class DrawList;

class ScreenDraw {
public:
    using Source = std::function<void(DrawList&)>;
    static ScreenDraw& Instance();

    int AddSource(Source source);
    // Removing a source while the list is built is safe.
    void RemoveSource(int id);
    bool HasSource(int id) const;
    // The frame's list: emptied, then every source's primitives. Clips and
    // alphas a source leaves pushed are popped after it.
    void Build(DrawList& out);

    // Drops every source (tests).
    void Reset();

private:
    struct Entry {
        int id;
        Source source;
    };
    std::vector<Entry> m_Sources;
    int m_NextId = 0;
    int m_Building = 0;
};

}  // namespace engine
