#pragma once
// A fresh world, screen, input and event system for each UI case, and small
// builders for UI trees made by code.
#include <gtest/gtest.h>

#include <string>

#include "engine/Node.h"
#include "engine/Screen.h"
#include "engine/World.h"
#include "engine/tween/TweenTypes.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Input.h"
#include "engine/ui/Layout.h"
#include "engine/ui/UITypes.h"

namespace uitest {

using engine::LayoutRect;
using engine::Node;
using engine::Rect;
using engine::Vector2;

inline LayoutRect R(Vector2 anchorMin, Vector2 anchorMax, Vector2 pos, Vector2 size,
                    Vector2 pivot = {0.5f, 0.5f}) {
    LayoutRect r;
    r.anchorMin = anchorMin;
    r.anchorMax = anchorMax;
    r.anchoredPosition = pos;
    r.sizeDelta = size;
    r.pivot = pivot;
    return r;
}

// A centred rectangle of `size` at `pos` from the parent's centre.
inline LayoutRect Centered(Vector2 pos, Vector2 size) {
    return R({0.5f, 0.5f}, {0.5f, 0.5f}, pos, size);
}

inline Node* MakeNode(const std::string& name, Node* parent, const LayoutRect& r) {
    Node* n = Node::Create(name, parent);
    n->SetRect(r);
    return n;
}

// A node whose rectangle is `r` in the parent's pixels, from its top-left corner, y down.
inline Node* PlaceTopLeft(const std::string& name, Node* parent, Rect r) {
    return MakeNode(name, parent, R({0, 1}, {0, 1}, {r.x, -r.y}, {r.width, r.height}, {0, 1}));
}

// A root canvas; with a reference resolution, its scaler scales with the screen.
inline Node* MakeRootCanvas(const std::string& name = "Canvas", int order = 0,
                            Vector2 reference = {0, 0}, float match = 0) {
    Node* n = Node::Create(name);
    n->SetHasRect(true);
    auto* c = n->AddComponent<engine::ui::Canvas>();
    c->sortingOrder = order;
    if (reference.x > 0) {
        auto* s = n->AddComponent<engine::ui::CanvasScaler>();
        s->uiScaleMode = engine::ui::ScaleMode::ScaleWithScreenSize;
        s->referenceResolution = reference;
        s->matchWidthOrHeight = match;
    }
    return n;
}

class UITest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::World::Reset();
        engine::Screen::Instance().Reset();
        engine::ui::Input::Reset();
        engine::ui::EventSystem::Reset();
        engine::ui::Layout::Reset();
        engine::ui::RegisterUITypes();
        engine::tween::RegisterTweenTypes();
        engine::World::Instance().GetActiveScene();
    }
    void TearDown() override {
        engine::World::Reset();
        engine::ui::EventSystem::Reset();
        engine::ui::Layout::Reset();
    }

    Node* MakeCanvas(const std::string& name = "Canvas", int order = 0, Vector2 reference = {0, 0},
                     float match = 0) {
        return MakeRootCanvas(name, order, reference, match);
    }
    // A node with an image that answers hit tests.
    engine::ui::Image* MakeImage(const std::string& name, Node* parent, const LayoutRect& r) {
        Node* n = MakeNode(name, parent, r);
        return n->AddComponent<engine::ui::Image>();
    }
    void Frames(int n = 1) { engine::World::Instance().RunFrames(n, 1.0 / 60.0); }
    // The mouse's first button at `p` (pixels, y up), a frame each.
    void Press(Vector2 p) {
        engine::ui::Input::PressMouse(0, p);
        Frames();
    }
    void Release(Vector2 p) {
        engine::ui::Input::ReleaseMouse(0, p);
        Frames();
    }
    void Click(Vector2 p) {
        Press(p);
        Release(p);
    }
    void MoveTo(Vector2 p) {
        engine::ui::Input::MoveMouse(p);
        Frames();
    }
};

// Rectangles compared to a thousandth of a pixel, printed whole on failure.
inline ::testing::AssertionResult SameRect(const Rect& got, const Rect& want) {
    auto near = [](float a, float b) { return std::abs(a - b) < 1e-3f; };
    if (near(got.x, want.x) && near(got.y, want.y) && near(got.width, want.width) &&
        near(got.height, want.height))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got (" << got.x << ", " << got.y << ", " << got.width << ", " << got.height
           << "), want (" << want.x << ", " << want.y << ", " << want.width << ", " << want.height
           << ")";
}

}  // namespace uitest
