#include "engine/draw/ScreenDraw.h"

#include <algorithm>

#include "engine/draw/DrawList.h"

namespace engine {

ScreenDraw& ScreenDraw::Instance() {
    static ScreenDraw screen;
    return screen;
}

int ScreenDraw::AddSource(Source source) {
    int id = ++m_NextId;
    m_Sources.push_back({id, std::move(source)});
    return id;
}

void ScreenDraw::RemoveSource(int id) {
    for (auto& e : m_Sources)
        if (e.id == id) e.id = 0;
    if (m_Building == 0) std::erase_if(m_Sources, [](const Entry& e) { return e.id == 0; });
}

bool ScreenDraw::HasSource(int id) const {
    return id != 0 && std::any_of(m_Sources.begin(), m_Sources.end(),
                                  [id](const Entry& e) { return e.id == id; });
}

void ScreenDraw::Build(DrawList& out) {
    out.Clear();
    struct Pass {
        ScreenDraw& s;
        explicit Pass(ScreenDraw& screen) : s(screen) { ++s.m_Building; }
        ~Pass() {
            if (--s.m_Building == 0)
                std::erase_if(s.m_Sources, [](const Entry& e) { return e.id == 0; });
        }
    } pass(*this);
    const size_t n = m_Sources.size();  // sources added meanwhile draw next time
    for (size_t i = 0; i < n; ++i) {
        if (m_Sources[i].id == 0) continue;
        Source source = m_Sources[i].source;  // a source may remove itself
        source(out);
        out.PopTo(0, 0);
    }
}

void ScreenDraw::Reset() {
    for (auto& e : m_Sources) e.id = 0;
    if (m_Building == 0) m_Sources.clear();
}

}  // namespace engine
