#pragma once
// Engine objects: an instance id, a name, and weak handles (`Ref<T>`) that read
// empty once the object is destroyed. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

namespace engine {

class Object;

// Shared between an object and its handles; `object` is cleared when it dies.
struct ObjectLife {
    Object* object = nullptr;
    // Why the object went, when its owner says ("asset 'Icon' of bundle 'ui.bundle' was
    // unloaded with its bundle"); handles add it to their errors.
    std::string epitaph;
};

class Object {
public:
    Object();
    explicit Object(std::string name);
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    int32_t GetInstanceID() const { return m_InstanceID; }
    const std::string& GetName() const { return m_Name; }
    void SetName(std::string name) { m_Name = std::move(name); }

    // True once its destruction is due (Destroy without delay, or the delay has
    // passed); the object still exists until the end of the frame.
    bool IsDestroying() const { return m_Destroying; }

    const std::shared_ptr<ObjectLife>& Life() const { return m_Life; }

    // The bare type name used for nodes made after a class ("ResourcesManager").
    virtual std::string TypeName() const;

protected:
    // Called by owners just before deletion: handles read empty from here on.
    void Kill() { m_Life->object = nullptr; }
    void MarkDestroying() { m_Destroying = true; }
    friend class Node;
    friend struct Scene;
    friend class World;

private:
    std::shared_ptr<ObjectLife> m_Life;
    int32_t m_InstanceID;
    std::string m_Name;
    bool m_Destroying = false;
};

// Weak handle: empty once the object has been destroyed.
template <typename T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* object) : m_Ptr(object) {
        if (object) m_Life = static_cast<const Object*>(object)->Life();
    }
    template <typename U>
    requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& other)
        : m_Life(other.LifeBlock()), m_Ptr(other.GetUnchecked()) {}

    T* Get() const { return (m_Life && m_Life->object) ? m_Ptr : nullptr; }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    bool IsAlive() const { return Get() != nullptr; }
    // Was set to an object at some time (alive or not).
    bool WasSet() const { return m_Life != nullptr; }
    void Reset() {
        m_Life.reset();
        m_Ptr = nullptr;
    }

    const std::shared_ptr<ObjectLife>& LifeBlock() const { return m_Life; }
    T* GetUnchecked() const { return m_Ptr; }

    friend bool operator==(const Ref& a, const Ref& b) { return a.Get() == b.Get(); }
    friend bool operator==(const Ref& a, const T* b) { return a.Get() == b; }

private:
    std::shared_ptr<ObjectLife> m_Life;
    T* m_Ptr = nullptr;
};

template <typename To, typename From>
Ref<To> RefCast(const Ref<From>& from) {
    return Ref<To>(dynamic_cast<To*>(from.Get()));
}

}  // namespace engine
