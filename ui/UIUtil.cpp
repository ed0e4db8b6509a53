/*
 * Walks a node's subtree to gather its graphics into a list, then fades or recolours each one.
 * DoAlpha and DoColor hand the change to the tween system, while SetColor writes the colour
 * straight into the graphic. Activation takes a separate walk that also reaches inactive nodes,
 * since it has to be able to switch them on.
 */
#include "ui/UIUtil.h"

#include <algorithm>

#include "engine/tween/Tween.h"
#include "engine/ui/Graphic.h"

namespace Custom {

namespace {

using engine::ui::Graphic;

// The graphics on `n` and on its active descendants, the ignored nodes' left out.
void Collect(engine::Node* n, std::vector<Graphic*>& out, const std::vector<engine::Node*>& ignore,
             bool top) {
    // The starting node counts even while inactive; below it, an inactive node hides its whole
    // subtree from the walk.
    if (!top && !n->GetActiveSelf()) return;
    // An ignored node loses only its own graphics; the walk still goes on into its children.
    if (std::find(ignore.begin(), ignore.end(), n) == ignore.end())
        for (auto* g : n->GetComponents<Graphic>()) out.push_back(g);
    for (auto& ch : n->Children()) Collect(ch.get(), out, ignore, false);
}

std::vector<Graphic*> GraphicsOf(engine::Node* n, const std::vector<engine::Node*>& ignore = {}) {
    std::vector<Graphic*> out;
    if (n) Collect(n, out, ignore, true);
    return out;
}

// Sets each descendant's own flag, so children hidden one by one before are overwritten too.
void SetActiveBelow(engine::Node* n, bool visible) {
    for (auto& ch : n->Children()) {
        ch->SetActive(visible);
        SetActiveBelow(ch.get(), visible);
    }
}

}  // namespace

void UIUtil::SetActive(engine::Node* trans, bool visible, bool recursive) {
    if (!trans) return;
    trans->SetActive(visible);
    if (recursive) SetActiveBelow(trans, visible);
}

void UIUtil::SetAlpha(engine::Node* trans, float alpha) {
    DoAlpha(trans, alpha, 0);
}

void UIUtil::DoAlpha(engine::Node* trans, float alpha, float duration) {
    for (Graphic* g : GraphicsOf(trans)) engine::tween::Tween::Fade(g, alpha, duration);
}

void UIUtil::SetColor(engine::Node* trans, engine::Color color) {
    SetColor(trans, color, {});
}

void UIUtil::SetColor(engine::Node* trans, engine::Color color,
                      const std::vector<engine::Node*>& ignore_list) {
    // Replaces the alpha along with the colour.
    for (Graphic* g : GraphicsOf(trans, ignore_list)) g->color = color;
}

void UIUtil::DoColor(engine::Node* trans, engine::Color color, float duration) {
    DoColor(trans, color, duration, {});
}

void UIUtil::DoColor(engine::Node* trans, engine::Color color, float duration,
                     const std::vector<engine::Node*>& ignore_list) {
    for (Graphic* g : GraphicsOf(trans, ignore_list))
        engine::tween::Tween::ColorTo(g, color, duration);
}

engine::Node* UIUtil::GetTrans(engine::Node* trans, const std::string& name) {
    return trans ? trans->Find(name) : nullptr;
}

}  // namespace Custom
