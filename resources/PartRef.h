#pragma once
// Weak handles to a part of the resource manager (its bundle table, its code
// archive, its store pool) for the routines and callbacks the part starts: a
// handle reads empty once the part is gone or the engine object holding it
// has been destroyed, as engine::Ref does for objects. Main thread only.
#include <memory>

#include "engine/Object.h"

namespace Custom {

template <typename T>
class PartRef {
public:
    PartRef() = default;
    PartRef(std::shared_ptr<T* const> part, std::shared_ptr<engine::ObjectLife> owner)
        : m_Part(std::move(part)), m_Owner(std::move(owner)) {}

    T* Get() const {
        if (!m_Part || (m_Owner && !m_Owner->object)) return nullptr;
        return *m_Part;
    }
    T* operator->() const { return Get(); }
    explicit operator bool() const { return Get() != nullptr; }

private:
    std::shared_ptr<T* const> m_Part;
    std::shared_ptr<engine::ObjectLife> m_Owner;  // none for a part no object holds
};

// Held by the part itself, made with `this` and the engine object holding the
// part (none when it stands alone); its handles read empty from the part's
// destruction on, or from the owner's. Neither copied nor moved with the part.
template <typename T>
class PartLife {
public:
    PartLife(T* part, const engine::Object* owner)
        : m_Part(std::make_shared<T*>(part)), m_Owner(owner ? owner->Life() : nullptr) {}
    ~PartLife() { *m_Part = nullptr; }
    PartLife(const PartLife&) = delete;
    PartLife& operator=(const PartLife&) = delete;

    PartRef<T> Ref() const { return PartRef<T>(m_Part, m_Owner); }

private:
    std::shared_ptr<T*> m_Part;
    std::shared_ptr<engine::ObjectLife> m_Owner;
};

}  // namespace Custom
