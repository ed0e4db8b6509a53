#include "ui/ItemList.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "data/NumberParser.h"
#include "engine/Debug.h"
#include "engine/World.h"
#include "engine/ui/Input.h"
#include "engine/ui/Layout.h"
#include "engine/ui/LayoutGroups.h"
#include "ui/Util.h"

namespace Custom {

using engine::Node;
using engine::Vector2;
using engine::ui::Layout;

namespace {

constexpr double kIntMax = std::numeric_limits<int32_t>::max();

// A whole number of the formulas as a 32-bit integer (pinned; NaN reads as 0).
int32_t Pin(double v) {
    if (!(v > 0)) return v < 0 ? static_cast<int32_t>(std::max(v, -kIntMax)) : 0;
    return static_cast<int32_t>(std::min(v, kIntMax));
}

bool Usable(float size) {
    return std::isfinite(size) && size > 0;
}

void SetAnchoredPosition(Node* node, Vector2 p) {
    engine::LayoutRect r = node->GetRect();
    if (r.anchoredPosition == p && node->HasRect()) return;
    r.anchoredPosition = p;
    node->SetRect(r);
}

}  // namespace

// ---- formulas ----

int32_t ItemList::PageCount(float viewHeight, float cellHeight, int32_t perLine) {
    if (!Usable(cellHeight) || !std::isfinite(viewHeight)) return 0;
    return Pin(std::ceil(static_cast<double>(viewHeight) / cellHeight) * std::max(perLine, 1));
}

int32_t ItemList::StartIndex(double contentY, float cellHeight, int32_t perLine,
                             int32_t cacheRows) {
    if (!Usable(cellHeight)) return 0;
    double y = contentY - static_cast<double>(cellHeight) * cacheRows;
    if (!(y > 0)) y = 0;
    return Pin(std::max(perLine, 1) * std::trunc(y / cellHeight));
}

Vector2 ItemList::PositionOf(int32_t index, Vector2 cell, int32_t perLine, double baseY) {
    perLine = std::max(perLine, 1);
    const double row = std::ceil((static_cast<double>(index) + 1) / perLine);
    const int32_t column = index % perLine;
    return {static_cast<float>(column * static_cast<double>(cell.x)),
            static_cast<float>((1 - row) * cell.y + baseY)};
}

Vector2 ItemList::ContentSize(int32_t count, Vector2 cell, int32_t perLine) {
    perLine = std::max(perLine, 1);
    return {static_cast<float>(static_cast<double>(cell.x) * perLine),
            static_cast<float>(cell.y * std::ceil(static_cast<double>(count) / perLine))};
}

int32_t ItemList::LastIndex(int32_t start, int32_t total, int32_t pageCount, int32_t perLine,
                            int32_t cacheRows) {
    const int64_t last = static_cast<int64_t>(start) + pageCount +
                         static_cast<int64_t>(std::max(perLine, 1)) * cacheRows * 2 - 1;
    return static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(total) - 1, last));
}

int32_t ItemList::MaxItems() {
    return NumberParser::PositiveSetting<int32_t>(MaxItemsSetting, 10000);
}

// ---- set-up ----

Node* ItemList::ContentRoot() const {
    if (Node* n = m_content_root.Get()) return n;
    return GetNode();
}

int32_t ItemList::PerLine() const {
    return std::max(m_cell_count_eachline, 1);
}

bool ItemList::CheckPool() {
    if (m_object_pool) return true;
    if (!m_template && GetNode() && GetNode()->GetChildCount() > 0)
        m_template = GetNode()->GetChild(0);
    Node* tmpl = m_template.Get();
    if (!tmpl) {
        engine::Debug::LogErrorFormat(
            "ItemList.CheckPool: {0} has no item template (m_template is unset and the list has "
            "no child)",
            GetNode() ? GetNode()->GetPath() : "");
        return false;
    }
    m_object_pool = std::make_shared<ObjectPool>(tmpl);
    if (!m_trans_name) m_trans_name = tmpl->GetName();
    return true;
}

bool ItemList::CellSizeUsable() {
    if (Usable(m_cell_size.y)) {
        m_bad_cell_logged = false;
        return true;
    }
    if (!m_bad_cell_logged)
        engine::Debug::LogErrorFormat(
            "ItemList: {0} has an item size of {1} x {2}; the list lays nothing out until "
            "m_cell_size has a height above 0",
            GetNode() ? GetNode()->GetPath() : "", m_cell_size.x, m_cell_size.y);
    m_bad_cell_logged = true;
    return false;
}

void ItemList::Init(InstantiateAction action) {
    if (!CheckPool()) return;
    Clear();
    if (Node* tmpl = m_template.Get(); tmpl && m_cell_size == Vector2{0, 0})
        m_cell_size = Layout::Size(tmpl);
    if (!m_is_dynamic) return;
    std::vector<engine::ui::GridLayoutGroup*> grids;
    GetNode()->GetComponentsInChildren(grids, true);
    for (auto* g : grids) g->SetEnabled(false);
    std::vector<engine::ui::ContentSizeFitter*> fitters;
    GetNode()->GetComponentsInChildren(fitters, true);
    for (auto* f : fitters) f->SetEnabled(false);
    if (action) m_instantiate_action = std::move(action);
    if (m_cell_count_eachline < 1)
        engine::Debug::LogWarningFormat(
            "ItemList.Init: m_cell_count_eachline of {0} is {1}; 1 item per line is taken",
            GetNode()->GetPath(), m_cell_count_eachline);
    engine::ui::ScrollRect* view = m_scrollview.Get();
    if (!view) {
        engine::Debug::LogErrorFormat("ItemList.Init: {0} is dynamic but has no m_scrollview",
                                      GetNode()->GetPath());
        m_page_size = {};
        m_page_count = 0;
        return;
    }
    m_page_size = Layout::Size(view->GetNode());
    m_page_count = CellSizeUsable() ? PageCount(m_page_size.y, m_cell_size.y, PerLine()) : 0;
}

// ---- items ----

void ItemList::Clear() {
    if (m_object_pool) m_object_pool->RecycleAll();
    m_trans_list.clear();
}

bool ItemList::ContentOutsideTemplate() {
    Node* tmpl = m_template.Get();
    Node* parent = ContentRoot();
    if (!tmpl || !parent->IsChildOf(tmpl)) {
        m_template_holds_content_logged = false;
        return true;
    }
    // Items go under the content; a template holding it would copy every
    // item made before with each new copy.
    if (!m_template_holds_content_logged)
        engine::Debug::LogErrorFormat(
            "ItemList: the item template {0} of {1} holds the content {2}, where the items go; "
            "no item is made (set m_template to a node beside or under the content)",
            tmpl->GetPath(), GetNode() ? GetNode()->GetPath() : "", parent->GetPath());
    m_template_holds_content_logged = true;
    return false;
}

Node* ItemList::InstantiateItem() {
    if (!CheckPool() || !ContentOutsideTemplate()) return nullptr;
    Node* item = m_object_pool->Get();
    if (!item) return nullptr;
    const int32_t position = Count();
    item->SetName(*m_trans_name + std::to_string(position));
    Node* parent = ContentRoot();
    if (item->GetParent() != parent) Util::SetUIParentWithLocalInfo(item, parent);
    item->SetSiblingIndex(position);
    m_trans_list.emplace_back(item);
    return item;
}

void ItemList::InstantiateItemList(int32_t count) {
    Clear();
    for (int32_t i = 0; i < count; ++i)
        if (!InstantiateItem()) break;
}

void ItemList::RemoveItem(int32_t index) {
    if (index < 0 || index >= Count()) return;
    engine::Ref<Node> item = m_trans_list[index];
    m_trans_list.erase(m_trans_list.begin() + index);
    // The pool keeps its copies in use in the list's order; recycling the node
    // itself stays right when a copy was destroyed from outside.
    if (m_object_pool && item) m_object_pool->Recycle(item.Get());
}

void ItemList::RemoveItem(Node* trans) {
    if (!trans) return;
    auto it = std::find(m_trans_list.begin(), m_trans_list.end(), trans);
    if (it != m_trans_list.end()) m_trans_list.erase(it);
    if (m_object_pool) m_object_pool->Recycle(trans);
}

// ---- dynamic layout ----

int32_t ItemList::CurrentStartIndex() const {
    if (m_direction != Direction::Vertical) return 0;
    return StartIndex(ScrolledY(), m_cell_size.y, PerLine(), m_cache_count);
}

double ItemList::ScrolledY() const {
    return ContentRoot()->GetRect().anchoredPosition.y + m_window_y;
}

int64_t ItemList::Rows() const {
    const int64_t per = PerLine();
    return (std::max<int64_t>(m_total_count, 0) + per - 1) / per;
}

// ---- the window of a tall list ----

void ItemList::ChooseWindow() {
    int64_t rows = 0;
    engine::ui::ScrollRect* view = m_scrollview.Get();
    const double cell = m_cell_size.y;
    if (m_is_dynamic && m_direction == Direction::Vertical && Usable(m_cell_size.y) && view &&
        view->content.Get() == ContentRoot() && static_cast<double>(Rows()) * cell > kExactSpan)
        rows = std::max<int64_t>(1, static_cast<int64_t>(kWindowSpan / cell));
    if (rows == 0 && m_window_y != 0) MoveWindowTo(0);
    m_window_rows = rows;
}

int64_t ItemList::WindowFor(double y) const {
    const double top = std::max(0.0, std::floor(y / m_cell_size.y));
    const double last = std::max(0.0, static_cast<double>(Rows() - m_window_rows));
    return static_cast<int64_t>(std::min(top, last));
}

void ItemList::Rebase(bool force) {
    const double y = ScrolledY();
    if (!Windowed() || !Usable(m_cell_size.y) || !std::isfinite(y)) return;
    const int64_t want = WindowFor(y);
    const int64_t drift = want > m_window_row ? want - m_window_row : m_window_row - want;
    const bool aligned = m_window_y == static_cast<double>(m_window_row) * m_cell_size.y;
    if (force ? (want != m_window_row || !aligned) : drift > m_window_rows / 4) MoveWindowTo(want);
}

void ItemList::MoveContentBy(double delta) {
    const double y = ScrolledY() + delta;
    if (!std::isfinite(y)) return;
    MoveWindowTo(WindowFor(y));
    Node* content = ContentRoot();
    const Vector2 at = content->GetRect().anchoredPosition;
    SetAnchoredPosition(content, {at.x, static_cast<float>(y - m_window_y)});
}

void ItemList::MoveWindowTo(int64_t row) {
    const double base = static_cast<double>(row) * m_cell_size.y;
    const double delta = base - m_window_y;
    m_window_row = row;
    m_window_y = base;
    if (delta == 0 || !std::isfinite(delta)) return;
    // What is shown stays: the node moves up by as much as its rows move down.
    Node* content = ContentRoot();
    engine::ui::ScrollRect* view = m_scrollview.Get();
    if (view && view->content.Get() == content) {
        view->ShiftContent(1, -delta);
    } else {
        const Vector2 at = content->GetRect().anchoredPosition;
        SetAnchoredPosition(content, {at.x, static_cast<float>(at.y - delta)});
    }
    for (auto& item : m_trans_list) {
        Node* node = item.Get();
        if (!node) continue;
        const Vector2 at = node->GetRect().anchoredPosition;
        SetAnchoredPosition(node, {at.x, static_cast<float>(at.y + delta)});
    }
    TellScrollView();
}

void ItemList::TellScrollView() {
    engine::ui::ScrollRect* view = m_scrollview.Get();
    if (!view || view->content.Get() != ContentRoot()) return;
    if (!Windowed()) {
        view->SetContentBeyond(1, 0, 0);
        view->moveContent = nullptr;
        return;
    }
    const double below = static_cast<double>(Rows() - m_window_row - m_window_rows) * m_cell_size.y;
    view->SetContentBeyond(1, below, m_window_y);
    if (!view->moveContent)
        view->moveContent = [self = engine::Ref<ItemList>(this)](int axis, double delta) {
            ItemList* list = self.Get();
            if (!list || axis != 1 || !list->Windowed()) return false;
            list->MoveContentBy(delta);
            return true;
        };
}

void ItemList::UpdateItems() {
    const int32_t start = CurrentStartIndex();
    if (start == m_cur_index || !CellSizeUsable()) return;
    m_cur_index = start;
    Clear();
    int32_t last = LastIndex(start, m_total_count, m_page_count, PerLine(), m_cache_count);
    const int32_t most = MaxItems();
    if (static_cast<int64_t>(last) - start >= most) {
        if (!m_too_many_logged)
            engine::Debug::LogErrorFormat(
                "ItemList.UpdateItems: {0} would lay out {1} items at once; {2} are laid out "
                "(setting {3}); m_cache_count is {4}, m_cell_count_eachline {5}",
                GetNode()->GetPath(), static_cast<int64_t>(last) - start + 1, most, MaxItemsSetting,
                m_cache_count, m_cell_count_eachline);
        m_too_many_logged = true;
        last = start + most - 1;
    }
    const bool vertical = m_direction == Direction::Vertical;
    for (int32_t index = start; index <= last; ++index) {
        Node* item = InstantiateItem();
        if (!item) break;
        item->SetName(*m_trans_name + std::to_string(index));
        SetAnchoredPosition(
            item, vertical ? PositionOf(index, m_cell_size, PerLine(), m_window_y) : Vector2{});
        if (m_instantiate_action) m_instantiate_action(item, index);
    }
}

void ItemList::SetDynamicTotalCount(int32_t count) {
    if (count < 0) {
        engine::Debug::LogWarningFormat(
            "ItemList.SetDynamicTotalCount: a count of {0} is taken as 0", count);
        count = 0;
    }
    m_total_count = count;
    m_cur_index = -1;
    ChooseWindow();
    Rebase(true);
    UpdateItems();
    if (m_direction != Direction::Vertical) return;
    Vector2 size = ContentSize(count, m_cell_size, PerLine());
    if (Windowed()) size.y = static_cast<float>(static_cast<double>(m_window_rows) * m_cell_size.y);
    Node* content = ContentRoot();
    Layout::SetSizeWithCurrentAnchors(content, 0, size.x);
    Layout::SetSizeWithCurrentAnchors(content, 1, size.y);
    TellScrollView();
}

void ItemList::Update() {
    if (!m_scrollview || !m_is_dynamic) return;
    Rebase(false);
    UpdateItems();
}

// ---- magnet ----

void ItemList::LateUpdate() {
    Magnet();
}

void ItemList::Magnet() {
    using engine::ui::Input;
    using engine::ui::TouchPhase;
    if (!m_is_magnet) return;
    if (Input::GetMouseButton(0)) return;
    if (Input::TouchCount() > 0) {
        const TouchPhase phase = Input::GetTouch(0).phase;
        if (phase == TouchPhase::Moved || phase == TouchPhase::Stationary) return;
    }
    if (m_direction == Direction::Vertical) return;
    engine::ui::ScrollRect* view = m_scrollview.Get();
    const float cell = m_cell_size.x;
    if (!view || !Usable(cell)) return;
    Node* content = ContentRoot();
    float x = content->GetRect().anchoredPosition.x;
    const float W = Layout::Size(view->GetNode()).x;
    const float contentWidth = Layout::Size(content).x;
    // Past the bounds the movement stops; the position written here stands
    // only when the threshold below stops the pass.
    if (x > W) {
        view->velocity = {};
        SetAnchoredPosition(content, {0, W});
    } else if (x < -contentWidth) {
        view->velocity = {};
        SetAnchoredPosition(content, {0, -contentWidth});
    }
    const double at = std::trunc((W * 0.5 - x) / cell);
    m_magnetIndex = std::max(0, std::min(Pin(at), Count() - 1));
    if (!(m_magnet_threshold_speed > std::fabs(view->velocity.x))) return;
    const float target = W * 0.5f - cell * 0.5f - cell * static_cast<float>(m_magnetIndex);
    const float distance = std::fabs(target - x);
    if (distance > 1) {
        const float dt = static_cast<float>(engine::World::Instance().time.deltaTime);
        const float step = dt * m_magnet_speed * (distance / 400 + 1);
        x = x < target ? std::min(x + step, target) : std::max(x - step, target);
    } else {
        x = target;
    }
    SetAnchoredPosition(content, {x, 0});
}

float ItemList::GetMagnetIndexValue() const {
    engine::ui::ScrollRect* view = m_scrollview.Get();
    const float cell = m_cell_size.x;
    if (!view || !Usable(cell)) return 0;
    const float x = ContentRoot()->GetRect().anchoredPosition.x;
    const float W = Layout::Size(view->GetNode()).x;
    float value = (W * 0.5f - x) / cell;
    if (value < 0) value = 0;
    if (value > static_cast<float>(Count())) value = static_cast<float>(Count() - 1);
    return value;
}

void ItemList::SetMagnetIndex(int32_t index) {
    if (!m_is_magnet) return;
    m_magnetIndex = index;
    engine::ui::ScrollRect* view = m_scrollview.Get();
    const float W = view ? Layout::Size(view->GetNode()).x : 0;
    const float cell = m_cell_size.x;
    SetAnchoredPosition(ContentRoot(),
                        {W * 0.5f - cell * 0.5f - cell * static_cast<float>(index), 0});
}

// ---- registry ----

void ItemList::Reflect(engine::TypeBuilder<ItemList>& t) {
    using engine::FunctionPtr;
    using engine::Variant;
    // A script's fill callback, called without reading a result.
    auto action = [](FunctionPtr f) -> InstantiateAction {
        if (!f) return nullptr;
        return [f = std::move(f)](Node* item, int32_t index) {
            const Variant args[] = {Variant(static_cast<engine::Object*>(item)), Variant(index)};
            f->Run(args);
        };
    };
    t.Name("ItemList")
        .Base<engine::Component>()
        .Field("m_content_root", &ItemList::m_content_root)
        .Field("m_template", &ItemList::m_template)
        .Field("m_trans_name", &ItemList::m_trans_name)
        .Field("m_is_dynamic", &ItemList::m_is_dynamic)
        .Field("m_scrollview", &ItemList::m_scrollview)
        .Field("m_direction", &ItemList::m_direction)
        .Field("m_cell_size", &ItemList::m_cell_size)
        .Field("m_cell_count_eachline", &ItemList::m_cell_count_eachline)
        .Field("m_cache_count", &ItemList::m_cache_count)
        .Field("m_is_magnet", &ItemList::m_is_magnet)
        .Field("m_magnet_threshold_speed", &ItemList::m_magnet_threshold_speed)
        .Field("m_magnet_speed", &ItemList::m_magnet_speed)
        .Field("m_origion_pos", &ItemList::m_origion_pos);
    // Run-time state: properties, so that copies of a list start with their own.
    auto state = [&t](const char* name, auto member) {
        t.Property(
            name, [member](const ItemList& l) { return l.*member; },
            [member](ItemList& l,
                     std::remove_cvref_t<decltype(std::declval<ItemList>().*member)> v) {
                l.*member = std::move(v);
            });
    };
    state("m_trans_list", &ItemList::m_trans_list);
    state("m_page_size", &ItemList::m_page_size);
    state("m_page_count", &ItemList::m_page_count);
    state("m_total_count", &ItemList::m_total_count);
    state("m_cur_index", &ItemList::m_cur_index);
    state("m_magnetIndex", &ItemList::m_magnetIndex);
    t.Property("m_object_pool", [](const ItemList& l) { return l.m_object_pool; })
        .Property(
            "m_instantiate_action",
            [](const ItemList& l) -> FunctionPtr {
                if (!l.m_instantiate_action) return nullptr;
                return engine::reflect::ToVariant(l.m_instantiate_action).AsFunction();
            },
            [action](ItemList& l, FunctionPtr f) { l.m_instantiate_action = action(std::move(f)); })
        .Property("Count", &ItemList::Count)
        .MethodOf("Init", [](ItemList& l) { l.Init(); })
        .MethodOf("Init", [action](ItemList& l, FunctionPtr f) { l.Init(action(std::move(f))); })
        .Method("UnInit", &ItemList::UnInit)
        .Method("Clear", &ItemList::Clear)
        .Method("InstantiateItemList", &ItemList::InstantiateItemList)
        .Method("InstantiateItem", &ItemList::InstantiateItem)
        .MethodOf("RemoveItem", [](ItemList& l, int32_t index) { l.RemoveItem(index); })
        .MethodOf("RemoveItem", [](ItemList& l, Node* trans) { l.RemoveItem(trans); })
        .MethodOf(
            "SetInstantiateAction",
            [action](ItemList& l, FunctionPtr f) { l.SetInstantiateAction(action(std::move(f))); })
        .Method("SetDynamicTotalCount", &ItemList::SetDynamicTotalCount)
        .Method("GetMagnetIndex", &ItemList::GetMagnetIndex)
        .Method("GetMagnetIndexValue", &ItemList::GetMagnetIndexValue)
        .Method("SetMagnetIndex", &ItemList::SetMagnetIndex)
        .Method("LookatByIdx", &ItemList::LookatByIdx)
        .Method("CheckPool", &ItemList::CheckPool)
        .Method("UpdateItems", &ItemList::UpdateItems);
}

}  // namespace Custom

namespace engine {

void Reflect<Custom::ItemList::Direction>::Describe(TypeBuilder<Custom::ItemList::Direction>& t) {
    using D = Custom::ItemList::Direction;
    t.Name("Direction", "ItemList")
        .Value("Vertical", D::Vertical)
        .Value("Horiziontal", D::Horiziontal);
}

}  // namespace engine
