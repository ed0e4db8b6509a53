#pragma once
// A multicast event: handlers run in the order they were added. Removing a
// handler during a raise is safe; handlers added during a raise run next time.
#include <functional>
#include <utility>
#include <vector>

namespace engine {

template <typename... Args>
class Event {
public:
    using Handler = std::function<void(Args...)>;

    int Add(Handler h) {
        int id = ++m_NextId;
        m_Handlers.push_back({id, std::move(h)});
        return id;
    }
    void Remove(int id) {
        for (auto& e : m_Handlers)
            if (e.id == id) e.id = 0;
        if (m_Raising == 0) Compact();
    }
    void Clear() {
        for (auto& e : m_Handlers) e.id = 0;
        if (m_Raising == 0) Compact();
    }
    size_t Count() const {
        size_t n = 0;
        for (auto& e : m_Handlers) n += e.id != 0;
        return n;
    }
    // A handler's exception propagates to the caller; the event stays usable.
    template <typename... A>
    void Raise(A&&... args) {
        struct Pass {
            Event& e;
            explicit Pass(Event& ev) : e(ev) { ++e.m_Raising; }
            ~Pass() {
                if (--e.m_Raising == 0) e.Compact();
            }
        } pass(*this);
        size_t n = m_Handlers.size();
        for (size_t i = 0; i < n; ++i) {
            if (m_Handlers[i].id == 0) continue;
            Handler h = m_Handlers[i].fn;  // a handler may remove itself
            h(args...);
        }
    }

private:
    struct Entry {
        int id;
        Handler fn;
    };
    void Compact() {
        std::erase_if(m_Handlers, [](const Entry& e) { return e.id == 0; });
    }
    std::vector<Entry> m_Handlers;
    int m_NextId = 0;
    int m_Raising = 0;
};

}  // namespace engine
