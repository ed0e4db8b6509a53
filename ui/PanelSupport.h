#pragma once
// What the standard panels share: placing a panel under a root of the UI
// manager, finding its nodes and widgets by name (with a warning naming the
// panel's template when one is missing) and the language texts.
#include <string>

#include "engine/Debug.h"
#include "engine/Node.h"
#include "engine/World.h"
#include "shell/Singleton.h"
#include "ui/LanguageConfig.h"
#include "ui/Util.h"

namespace Custom {

// A panel singleton (its node made from the template at T::ResPath) that can
// also be asked whether it exists and be destroyed.
template <typename T>
class StandardPanel : public SingletonNode<T> {
    using Base = SingletonNode<T>;

public:
    // The panel when there is one (registered, or active in the scenes); never makes one.
    static T* Existing() {
        if (T* t = Base::m_Instance.Get(); t && !t->GetNode()->IsDestroying()) return t;
        T* found = engine::World::Instance().FindObjectOfType<T>();
        return found && !found->GetNode()->IsDestroying() ? found : nullptr;
    }
    // Destroys the panel's node (inactive at once, gone at the end of the
    // frame); the next Instance makes a fresh panel.
    void DestroyPanel() {
        if (Base::m_Instance.Get() == this) Base::m_Instance.Reset();
        engine::Node* node = this->GetNode();
        if (!node || node->IsDestroying()) return;
        node->SetActive(false);
        engine::Destroy(node);
    }
};

}  // namespace Custom

namespace Custom::panels {

// Under `root`, keeping the layout; without a root the panel stays where it is.
inline void PlaceUnder(engine::Node* panel, engine::Node* root) {
    if (panel && root && panel->GetParent() != root) Util::SetUIParentWithLocalInfo(panel, root);
}

inline engine::Node* FindNode(engine::Node* panel, const char* name, const std::string& resPath) {
    engine::Node* n = panel ? Util::FindChild(panel, name) : nullptr;
    if (!n) engine::Debug::LogWarningFormat("{0}: the panel has no node \"{1}\"", resPath, name);
    return n;
}

template <typename W>
W* FindWidget(engine::Node* panel, const char* name, const std::string& resPath, const char* what) {
    engine::Node* n = FindNode(panel, name, resPath);
    if (!n) return nullptr;
    W* w = n->GetComponent<W>();
    if (!w)
        engine::Debug::LogWarningFormat("{0}: the node \"{1}\" has no {2}", resPath, name, what);
    return w;
}

// The text of a language id; empty (the table has warned) when it has none.
inline std::string Word(int id) {
    return LanguageConfig::GetText(id).value_or("");
}

}  // namespace Custom::panels
