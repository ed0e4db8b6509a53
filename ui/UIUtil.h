#pragma once
// Showing, fading and colouring whole subtrees of UI nodes. The elements
// touched are the graphics (images, labels, raw images) on the node and on its
// active descendants; fades and colour changes run as tweens. Nothing happens
// without a node.
#include <string>
#include <vector>

#include "engine/Math.h"
#include "engine/Node.h"

namespace Custom {

class UIUtil {
public:
    UIUtil() = delete;

    static void SetActive(engine::Node* trans, bool visible, bool recursive);
    // An alpha tween of no duration (applied with the next tween update).
    static void SetAlpha(engine::Node* trans, float alpha);
    static void DoAlpha(engine::Node* trans, float alpha, float duration);
    static void SetColor(engine::Node* trans, engine::Color color);
    // Leaves out the graphics on the listed nodes.
    static void SetColor(engine::Node* trans, engine::Color color,
                         const std::vector<engine::Node*>& ignore_list);
    static void DoColor(engine::Node* trans, engine::Color color, float duration);
    static void DoColor(engine::Node* trans, engine::Color color, float duration,
                        const std::vector<engine::Node*>& ignore_list);
    // The direct child or relative path below `trans`, or nothing.
    static engine::Node* GetTrans(engine::Node* trans, const std::string& name);
};

}  // namespace Custom
