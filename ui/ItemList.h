#pragma once
// A list of rows made from one template node, for scroll views. In plain mode
// it makes a given number of items; in dynamic mode it keeps only the rows in
// view (plus m_cache_count rows either side) for m_total_count entries,
// re-laying pooled items as the content scrolls and calling the fill callback
// for each. Horizontal lists can snap ("magnet") the content so that one item
// rests in the middle of the view. Items are never destroyed by the list; they
// move between in use and free in an ObjectPool. Main thread only.
//
// Row positions are worked out in double. A vertical list taller than
// kExactSpan would leave floats (the layout's) too coarse for its far rows, so
// its content node holds a window of kWindowSpan's worth of rows that follows
// the view: the node's anchored y and the items' positions are relative to the
// window's first row (the list re-bases them as the view moves on, telling the
// scroll view, which counts the rows beyond the window in its bounds and its
// normalised position).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/Node.h"
#include "engine/TypeRegistry.h"
#include "engine/ui/ScrollRect.h"
#include "ui/ObjectPool.h"

namespace Custom {

class ItemList : public engine::Component {
public:
    enum class Direction : int32_t { Vertical = 0, Horiziontal = 1 };
    using InstantiateAction = std::function<void(engine::Node* item, int32_t index)>;

    // Configured in the scene or template.
    engine::Ref<engine::Node> m_content_root;  // items go here (the list's node when unset)
    engine::Ref<engine::Node> m_template;      // the list's first child when unset
    std::optional<std::string> m_trans_name;   // item name prefix; the template's name when unset
    bool m_is_dynamic = false;
    engine::Ref<engine::ui::ScrollRect> m_scrollview;
    Direction m_direction = Direction::Vertical;
    engine::Vector2 m_cell_size;  // (0, 0): the template's layout size
    int32_t m_cell_count_eachline = 0;
    int32_t m_cache_count = 0;
    bool m_is_magnet = false;
    float m_magnet_threshold_speed = 0;
    float m_magnet_speed = 0;
    engine::Vector3 m_origion_pos;  // carried, not used

    // Run-time state.
    std::vector<engine::Ref<engine::Node>> m_trans_list;  // the items in use, in order
    std::shared_ptr<ObjectPool> m_object_pool;
    engine::Vector2 m_page_size;
    int32_t m_page_count = 0;
    int32_t m_total_count = 0;
    int32_t m_cur_index = 0;  // first laid-out index; -1 forces a re-layout
    InstantiateAction m_instantiate_action;
    int32_t m_magnetIndex = 0;

    // Items in use.
    int32_t Count() const { return static_cast<int32_t>(m_trans_list.size()); }

    // Makes the pool, takes the cell size from the template when unset and, in
    // dynamic mode, hands item positions to the list alone (grid layouts and
    // size fitters below it are disabled) and works out the page.
    void Init(InstantiateAction action = nullptr);
    void UnInit() { Clear(); }
    // Returns every item to the pool.
    void Clear();
    // Plain mode: `count` items, without the fill callback.
    void InstantiateItemList(int32_t count);
    // One more item at the end; null when the list has no template, or when
    // the template is the content or holds it.
    engine::Node* InstantiateItem();
    void RemoveItem(int32_t index);
    void RemoveItem(engine::Node* trans);
    void SetInstantiateAction(InstantiateAction action) {
        m_instantiate_action = std::move(action);
    }
    // Dynamic mode: the number of entries; lays the list out and sizes the content.
    void SetDynamicTotalCount(int32_t count);
    int32_t GetMagnetIndex() const { return m_magnetIndex; }
    float GetMagnetIndexValue() const;
    void SetMagnetIndex(int32_t index);
    void LookatByIdx(int32_t) {}
    // Makes the pool when there is none; false (with an error) without a template.
    bool CheckPool();

    // The formulas of the dynamic layout (vertical lists).
    // Items that fill one view: ceil(view height / cell height) x per line.
    static int32_t PageCount(float viewHeight, float cellHeight, int32_t perLine);
    // The first index laid out for the content's anchored y.
    static int32_t StartIndex(double contentY, float cellHeight, int32_t perLine,
                              int32_t cacheRows);
    // An index's anchored position: rows go down from y 0 (from `baseY` for a
    // content node holding a window of the rows; the sum is taken in double).
    static engine::Vector2 PositionOf(int32_t index, engine::Vector2 cell, int32_t perLine,
                                      double baseY = 0);
    // The content's size for `count` entries.
    static engine::Vector2 ContentSize(int32_t count, engine::Vector2 cell, int32_t perLine);
    // The last index laid out from `start` (below start: none).
    static int32_t LastIndex(int32_t start, int32_t total, int32_t pageCount, int32_t perLine,
                             int32_t cacheRows);

    // Lays the rows out again when the start index changed. One layout makes
    // at most MaxItems() items (a margin or row width far too large is logged).
    void UpdateItems();
    // The setting "ItemList.MaxItems" (default 10000).
    static constexpr std::string_view MaxItemsSetting = "ItemList.MaxItems";
    static int32_t MaxItems();

    // The content's span past which the node holds a window of the rows, and
    // the window's span.
    static constexpr double kExactSpan = 1 << 20;
    static constexpr double kWindowSpan = 1 << 16;
    // The content's scrolled distance (its anchored y when the node holds
    // every row), and the window's first row (0 when it holds every row).
    double ScrolledY() const;
    int64_t WindowRow() const { return m_window_row; }

    void Update() override;
    void LateUpdate() override;

    static void Reflect(engine::TypeBuilder<ItemList>& t);

private:
    engine::Node* ContentRoot() const;
    int32_t PerLine() const;
    int32_t CurrentStartIndex() const;
    // Whether the cell size lets the dynamic layout run (logged once per setup).
    bool CellSizeUsable();
    // False (logged once until it holds again) when the content, where items
    // go, is the template or lies inside it.
    bool ContentOutsideTemplate();
    void Magnet();
    // Whether the content holds a window of the rows (a tall vertical list
    // whose scroll view moves the content root).
    bool Windowed() const { return m_window_rows > 0; }
    // Sizes the window for the entries (none when every row fits exactly).
    void ChooseWindow();
    // Moves the window to start at the view's top row again once the view has
    // gone a quarter of it away (`force`: to the chosen place now).
    void Rebase(bool force);
    // The window's first row for a view scrolled by `y`: the row at its top,
    // as far as the rows below leave room for the window.
    int64_t WindowFor(double y) const;
    void MoveWindowTo(int64_t row);
    // The scroll view's long step (its normalised position set).
    void MoveContentBy(double delta);
    void TellScrollView();

    int64_t Rows() const;

    int64_t m_window_rows = 0;  // rows the window holds; 0: the node holds every row
    int64_t m_window_row = 0;   // the window's first row
    double m_window_y = 0;      // its top's distance from the content's top

    bool m_bad_cell_logged = false;
    bool m_too_many_logged = false;
    bool m_template_holds_content_logged = false;
};

}  // namespace Custom

namespace engine {
template <>
struct Reflect<Custom::ItemList::Direction> {
    static void Describe(TypeBuilder<Custom::ItemList::Direction>& t);
};
}  // namespace engine
