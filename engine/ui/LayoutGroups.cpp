#include "engine/ui/LayoutGroups.h"

#include <algorithm>
#include <cmath>

#include "engine/Node.h"

namespace engine::ui {

void RectOffset::Reflect(TypeBuilder<RectOffset>& t) {
    t.Name("RectOffset")
        .Constructor<>()
        .Field("left", &RectOffset::left)
        .Field("right", &RectOffset::right)
        .Field("top", &RectOffset::top)
        .Field("bottom", &RectOffset::bottom);
}

// ---- grid ----

std::vector<Node*> GridLayoutGroup::LaidOutChildren() const {
    std::vector<Node*> out;
    if (!GetNode()) return out;
    for (auto& ch : GetNode()->Children())
        if (ch->GetActiveSelf() && ch->HasRect()) out.push_back(ch.get());
    return out;
}

namespace {
int CeilDiv(int a, int b) {
    return b <= 0 ? a : (a + b - 1) / b;
}
constexpr int kManyCells = 1 << 20;
int FitCount(float available, float cell, float spacing) {
    if (!(cell + spacing > 0)) return kManyCells;
    double n = std::floor((static_cast<double>(available) + spacing + 0.001) / (cell + spacing));
    if (!(n >= 1)) return 1;  // NaN too
    return n > kManyCells ? kManyCells : static_cast<int>(n);
}
}  // namespace

Vector2 GridLayoutGroup::MinLayoutSize() const {
    return PreferredLayoutSize(-1);
}

Vector2 GridLayoutGroup::PreferredLayoutSize(float width) const {
    int n = static_cast<int>(LaidOutChildren().size());
    int cols, rows;
    if (constraint == GridConstraint::FixedColumnCount) {
        cols = std::max(constraintCount, 1);
        rows = CeilDiv(n, cols);
    } else if (constraint == GridConstraint::FixedRowCount) {
        rows = std::max(constraintCount, 1);
        cols = CeilDiv(n, rows);
    } else {
        cols = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
        // Rows at the width the node has (the fit count handles a bad width).
        if (width < 0 && GetNode()) width = Layout::Size(GetNode()).x;
        int fit = FitCount(width - static_cast<float>(padding.Horizontal()), cellSize.x, spacing.x);
        rows = CeilDiv(n, fit);
    }
    cols = std::max(cols, 0);
    rows = std::max(rows, 0);
    float w =
        static_cast<float>(padding.Horizontal()) + (cellSize.x + spacing.x) * cols - spacing.x;
    float h = static_cast<float>(padding.Vertical()) + (cellSize.y + spacing.y) * rows - spacing.y;
    if (cols == 0) w = static_cast<float>(padding.Horizontal());
    if (rows == 0) h = static_cast<float>(padding.Vertical());
    return {w, h};
}

void GridLayoutGroup::ApplyLayout() {
    Node* self = GetNode();
    auto children = LaidOutChildren();
    if (children.empty()) return;
    int n = static_cast<int>(children.size());
    Vector2 size = Layout::Size(self);
    int countX, countY;
    if (constraint == GridConstraint::FixedColumnCount) {
        countX = std::max(constraintCount, 1);
        countY = CeilDiv(n, countX);
    } else if (constraint == GridConstraint::FixedRowCount) {
        countY = std::max(constraintCount, 1);
        countX = CeilDiv(n, countY);
    } else {
        countX = FitCount(size.x - static_cast<float>(padding.Horizontal()), cellSize.x, spacing.x);
        countY = FitCount(size.y - static_cast<float>(padding.Vertical()), cellSize.y, spacing.y);
    }
    int cornerX = static_cast<int>(startCorner) % 2;
    int cornerY = static_cast<int>(startCorner) / 2;
    int perMain, actualX, actualY;
    if (startAxis == GridAxis::Horizontal) {
        perMain = countX;
        actualX = std::clamp(countX, 1, n);
        actualY = std::clamp(countY, 1, CeilDiv(n, perMain));
    } else {
        perMain = countY;
        actualY = std::clamp(countY, 1, n);
        actualX = std::clamp(countX, 1, CeilDiv(n, perMain));
    }
    Vector2 required{actualX * cellSize.x + (actualX - 1) * spacing.x,
                     actualY * cellSize.y + (actualY - 1) * spacing.y};
    const int align = static_cast<int>(childAlignment);
    const int column = align % 3, row = align / 3;  // left/centre/right, upper/middle/lower
    float availX = size.x - static_cast<float>(padding.Horizontal());
    float availY = size.y - static_cast<float>(padding.Vertical());
    float startX = static_cast<float>(padding.left) +
                   (availX - required.x) * static_cast<float>(column) * 0.5f;
    float startY =
        static_cast<float>(padding.top) + (availY - required.y) * static_cast<float>(row) * 0.5f;
    for (int i = 0; i < n; ++i) {
        int px, py;
        if (startAxis == GridAxis::Horizontal) {
            px = i % perMain;
            py = i / perMain;
        } else {
            px = i / perMain;
            py = i % perMain;
        }
        if (cornerX == 1) px = actualX - 1 - px;
        if (cornerY == 1) py = actualY - 1 - py;
        float x = startX + (cellSize.x + spacing.x) * px;  // from the left edge
        float y = startY + (cellSize.y + spacing.y) * py;  // from the top edge
        Node* ch = children[static_cast<size_t>(i)];
        LayoutRect r = ch->GetRect();
        r.anchorMin = r.anchorMax = {0, 1};
        r.sizeDelta = cellSize;
        r.anchoredPosition = {x + cellSize.x * r.pivot.x, -y - cellSize.y * (1 - r.pivot.y)};
        ch->SetRect(r);
    }
}

void GridLayoutGroup::OnEnable() {
    Layout::AddController(this);
}

void GridLayoutGroup::OnDisable() {
    Layout::RemoveController(this);
}

void GridLayoutGroup::Reflect(TypeBuilder<GridLayoutGroup>& t) {
    t.Name("GridLayoutGroup")
        .Base<Component>()
        .Field("padding", &GridLayoutGroup::padding)
        .Field("cellSize", &GridLayoutGroup::cellSize)
        .Field("spacing", &GridLayoutGroup::spacing)
        .Field("startCorner", &GridLayoutGroup::startCorner)
        .Field("startAxis", &GridLayoutGroup::startAxis)
        .Field("childAlignment", &GridLayoutGroup::childAlignment)
        .Field("constraint", &GridLayoutGroup::constraint)
        .Field("constraintCount", &GridLayoutGroup::constraintCount)
        .MethodOf("GetPreferredSize", [](GridLayoutGroup& g) { return g.PreferredLayoutSize(-1); });
}

// ---- content-size fitter ----

namespace {
Vector2 Wanted(Node* n, bool preferred, float width, const Component* except) {
    Vector2 best{0, 0};
    bool any = false;
    for (auto& c : n->Components()) {
        if (c.get() == except || !c->GetEnabled()) continue;
        auto* e = dynamic_cast<LayoutElement*>(c.get());
        if (!e) continue;
        Vector2 s = preferred ? e->PreferredLayoutSize(width) : e->MinLayoutSize();
        best = {std::max(best.x, s.x), std::max(best.y, s.y)};
        any = true;
    }
    return any ? best : Vector2{0, 0};
}
}  // namespace

void ContentSizeFitter::ApplyLayout() {
    Node* n = GetNode();
    if (!n->HasRect()) return;
    if (horizontalFit != FitMode::Unconstrained) {
        Vector2 w = Wanted(n, horizontalFit == FitMode::PreferredSize, -1, this);
        Layout::SetSizeWithCurrentAnchors(n, 0, w.x);
    }
    if (verticalFit != FitMode::Unconstrained) {
        float width = Layout::Size(n).x;
        Vector2 w = Wanted(n, verticalFit == FitMode::PreferredSize, width, this);
        Layout::SetSizeWithCurrentAnchors(n, 1, w.y);
    }
}

void ContentSizeFitter::OnEnable() {
    Layout::AddController(this);
}

void ContentSizeFitter::OnDisable() {
    Layout::RemoveController(this);
}

void ContentSizeFitter::Reflect(TypeBuilder<ContentSizeFitter>& t) {
    t.Name("ContentSizeFitter")
        .Base<Component>()
        .Field("horizontalFit", &ContentSizeFitter::horizontalFit)
        .Field("verticalFit", &ContentSizeFitter::verticalFit);
}

}  // namespace engine::ui
