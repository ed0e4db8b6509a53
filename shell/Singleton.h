#pragma once
// One instance per type, created on first use.
//  - Singleton<T>: plain objects, alive until the process ends.
//  - SingletonComponent<T>: a manager component; the first access finds one in
//    the loaded scenes or makes a node named after T for it.
//  - SingletonNode<T>: a panel whose node comes from the template at T::ResPath
//    in the built-in resource store.
// The two component bases run the virtual Init once per component (PreInit).
// Derived classes put their set-up in Init; one that overrides Awake or
// OnDestroy must call the base's.
#include <memory>
#include <string>
#include <typeinfo>

#include "engine/Debug.h"
#include "engine/Node.h"
#include "engine/Resources.h"
#include "engine/Template.h"
#include "engine/TypeRegistry.h"
#include "engine/World.h"

namespace Custom {

template <typename T>
class Singleton {
public:
    static T& Instance() { return *Shared(); }
    static const std::shared_ptr<T>& Shared() {
        static const std::shared_ptr<T> instance = std::make_shared<T>();
        return instance;
    }
};

namespace detail {
// The bare class name ("ResourcesManager").
template <typename T>
std::string BareTypeName() {
    return engine::reflect::BuiltinName(typeid(T));
}
}  // namespace detail

namespace detail {
// What both component bases share: one registered instance per T, and Init run
// once per component through PreInit.
template <typename T>
class RegisteredComponent : public engine::Component {
public:
    static bool HasInstance() { return m_Instance.Get() != nullptr; }

    void PreInit() {
        if (m_IsInit) return;
        m_IsInit = true;
        Init();
    }
    virtual void Init() {}
    bool IsInit() const { return m_IsInit; }

    // Creation handler: the first component registers itself and initialises;
    // errors of Init are dropped and it stays registered.
    void Awake() override {
        if (m_Instance) return;
        m_Instance = static_cast<T*>(this);
        try {
            PreInit();
        } catch (...) {
        }
    }
    void OnDestroy() override {
        if (m_Instance.Get() == this) m_Instance.Reset();
    }
    bool InvokeMethod(std::string_view name) override {
        if (name == "PreInit") {
            PreInit();
            return true;
        }
        return Component::InvokeMethod(name);
    }

    bool m_IsInit = false;

protected:
    static inline engine::Ref<T> m_Instance;
};
}  // namespace detail

template <typename T>
class SingletonComponent : public detail::RegisteredComponent<T> {
    using Base = detail::RegisteredComponent<T>;

public:
    static T* Instance() {
        auto& instance = Base::m_Instance;
        if (!instance) {
            instance = engine::World::Instance().FindObjectOfType<T>();
            // One found in the scene may never have been registered (it came
            // second): it is initialised before first use.
            if (instance) instance->PreInit();
        }
        if (!instance) {
            engine::Node* node = engine::Node::Create(detail::BareTypeName<T>());
            T* c = node->template AddComponent<T>();  // its creation handler registers it and runs
                                                      // PreInit
            instance = c;
            c->Invoke("PreInit", 0);
        }
        return instance.Get();
    }
};

template <typename T>
class SingletonNode : public detail::RegisteredComponent<T> {
    using Base = detail::RegisteredComponent<T>;

public:
    static T* Instance() {
        auto& instance = Base::m_Instance;
        bool wasNone = !instance;
        if (!instance) instance = engine::World::Instance().FindObjectOfType<T>();
        if (!instance) {
            engine::Node* node = LoadNodeByResources();
            if (!node) {
                // No template shipped: a bare node keeps the panel usable and the boot going.
                engine::Debug::LogErrorFormat("{0}: no template at \"{1}\"",
                                              detail::BareTypeName<T>(), ResPath);
                node = engine::Node::Create(detail::BareTypeName<T>());
            }
            T* c = node->template GetComponentInChildren<T>(false);
            if (!c) c = node->template AddComponent<T>();
            instance = c;
        }
        if (wasNone && instance) instance->PreInit();
        return instance.Get();
    }

    // A new node made from T's template at the top of the scene; null when the
    // template is missing.
    static engine::Node* LoadNodeByResources() {
        if (ResPath.empty()) ResPath = T::ResPath;
        auto tmpl = engine::Resources::LoadTemplate(ResPath);
        if (!tmpl) return nullptr;
        return engine::Instantiate(*tmpl);
    }

    // Cache of T::ResPath, read once.
    static inline std::string ResPath;
};

}  // namespace Custom
