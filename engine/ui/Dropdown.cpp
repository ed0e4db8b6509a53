#include "engine/ui/Dropdown.h"

#include <algorithm>

#include "engine/Debug.h"
#include "engine/Template.h"
#include "engine/World.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Layout.h"

namespace engine::ui {

namespace {

// The path of `node` below `ancestor` ("a/b"), or nothing when it is not below it.
std::optional<std::string> PathBelow(const Node* ancestor, const Node* node) {
    std::string path;
    for (const Node* n = node; n; n = n->GetParent()) {
        if (n == ancestor) return path;
        path = path.empty() ? n->GetName() : n->GetName() + "/" + path;
    }
    return std::nullopt;
}

// A canvas layer of its own above the rest.
void OwnLayer(Node* n, int order) {
    auto* c = n->GetComponent<Canvas>();
    if (!c) c = n->AddComponent<Canvas>();
    c->overrideSorting = true;
    c->sortingOrder = order;
}

}  // namespace

void OptionData::Reflect(TypeBuilder<OptionData>& t) {
    t.Name("OptionData")
        .Constructor<>()
        .Field("text", &OptionData::text)
        .Field("image", &OptionData::image);
}

void Dropdown::Set(int v, bool notify, bool warn) {
    int count = static_cast<int>(options.size());
    int c = count == 0 ? 0 : std::clamp(v, 0, count - 1);
    if (warn && count > 0 && c != v)
        Debug::LogWarningFormat("Dropdown.value: {0} is outside 0 to {1}; {2} is used", v,
                                count - 1, c);
    if (c == value) {
        RefreshShownValue();
        return;
    }
    value = c;
    RefreshShownValue();
    if (notify && IsAwake()) onValueChanged.Invoke(value);
}

void Dropdown::SetValue(int v) {
    Set(v, true, true);
}

void Dropdown::SetValueWithoutNotify(int v) {
    Set(v, false, true);
}

void Dropdown::AddOptions(const std::vector<std::string>& texts) {
    for (auto& t : texts) options.push_back({t, nullptr});
    RefreshShownValue();
}

void Dropdown::AddOptions(const std::vector<OptionData>& more) {
    options.insert(options.end(), more.begin(), more.end());
    RefreshShownValue();
}

void Dropdown::ClearOptions() {
    options.clear();
    value = 0;
    RefreshShownValue();
}

void Dropdown::RefreshShownValue() {
    const OptionData* o =
        value >= 0 && value < static_cast<int>(options.size()) ? &options[value] : nullptr;
    if (Text* t = captionText.Get()) t->text = o ? o->text : std::string();
    if (Image* i = captionImage.Get()) {
        i->sprite = o ? o->image : Ref<Sprite>();
        i->SetEnabled(o && o->image);
    }
}

void Dropdown::Show() {
    if (m_List || !IsActiveAndEnabled() || !IsInteractable()) return;
    Node* tmpl = templateNode.Get();
    if (!tmpl) {
        Debug::LogErrorFormat("Dropdown.Show: {0} has no template", GetNode()->GetName());
        return;
    }
    auto* protoToggle = tmpl->GetComponentInChildren<Toggle>(true);
    auto itemPath = protoToggle ? PathBelow(tmpl, protoToggle->GetNode()) : std::nullopt;
    if (!itemPath || itemPath->empty()) {
        Debug::LogErrorFormat("Dropdown.Show: the template of {0} has no item with a Toggle",
                              GetNode()->GetName());
        return;
    }
    Node* protoItem = protoToggle->GetNode();
    auto textPath = itemText ? PathBelow(protoItem, itemText->GetNode()) : std::nullopt;
    auto imagePath = itemImage ? PathBelow(protoItem, itemImage->GetNode()) : std::nullopt;

    Node* list = engine::Instantiate(tmpl, tmpl->GetParent());
    list->SetName("Dropdown List");
    OwnLayer(list, 30000);
    list->SetActive(true);
    m_List = list;
    Node* item = list->Find(*itemPath);
    Node* content = item->GetParent();
    item->SetActive(true);
    Layout::Update();
    // Items stack down from the content's top, keeping the template's margins.
    float itemHeight = Layout::Size(item).y;
    float padTop = 0, padBottom = 0;
    if (content && content->HasRect()) {
        Rect ir = Layout::RectIn(item, content);
        Rect cr = Layout::LocalRect(content);
        padTop = cr.yMax() - ir.yMax();
        padBottom = ir.y - cr.y;
        Layout::SetSizeWithCurrentAnchors(
            content, 1, padTop + padBottom + itemHeight * static_cast<float>(options.size()));
    }
    int count = static_cast<int>(options.size());
    Ref<Dropdown> self(this);
    for (int i = 0; i < count; ++i) {
        const OptionData& o = options[static_cast<size_t>(i)];
        Node* copy = engine::Instantiate(item, content);
        copy->SetName("Item " + std::to_string(i) + ": " + o.text);
        LayoutRect r = copy->GetRect();
        r.anchorMin.y = r.anchorMax.y = 0;
        r.sizeDelta.y = itemHeight;
        r.anchoredPosition.y =
            padBottom + itemHeight * static_cast<float>(count - 1 - i) + itemHeight * r.pivot.y;
        copy->SetRect(r);
        if (textPath)
            if (Node* tn = textPath->empty() ? copy : copy->Find(*textPath))
                if (auto* t = tn->GetComponent<Text>()) t->text = o.text;
        if (imagePath)
            if (Node* in = imagePath->empty() ? copy : copy->Find(*imagePath))
                if (auto* img = in->GetComponent<Image>()) {
                    img->sprite = o.image;
                    img->SetEnabled(o.image.IsAlive());
                }
        if (auto* t = copy->GetComponent<Toggle>()) {
            t->SetIsOnWithoutNotify(i == value);
            t->onValueChanged.AddListener([self, i](bool) {
                if (Dropdown* d = self.Get()) d->Choose(i);
            });
        }
    }
    item->SetActive(false);

    // A full-screen blocker below the list closes it on a click elsewhere.
    if (Canvas* root = Layout::RootCanvasOf(GetNode())) {
        Node* blocker = Node::Create("Blocker", root->GetNode());
        LayoutRect br;
        br.anchorMin = {0, 0};
        br.anchorMax = {1, 1};
        br.sizeDelta = {0, 0};
        blocker->SetRect(br);
        OwnLayer(blocker, 29999);
        auto* img = blocker->AddComponent<Image>();
        img->color = Color::clear();
        auto* button = blocker->AddComponent<Button>();
        button->transition = Transition::None;
        button->onClick.AddListener([self] {
            if (Dropdown* d = self.Get()) d->Hide();
        });
        m_Blocker = blocker;
    }
}

void Dropdown::Hide() {
    if (Node* list = m_List.Get()) {
        list->SetActive(false);
        World::Instance().Destroy(list);
    }
    if (Node* b = m_Blocker.Get()) {
        b->SetActive(false);
        World::Instance().Destroy(b);
    }
    m_List = nullptr;
    m_Blocker = nullptr;
}

void Dropdown::Choose(int index) {
    if (!m_List) return;
    Set(index, true, false);
    Hide();
}

void Dropdown::Start() {
    RefreshShownValue();
}

void Dropdown::OnDisable() {
    Hide();
    Selectable::OnDisable();
}

void Dropdown::OnPointerClick(PointerEventData& e) {
    if (e.button != InputButton::Left) return;
    Show();
}

void Dropdown::OnSubmit(BaseEventData&) {
    Show();
}

void Dropdown::OnCancel(BaseEventData&) {
    Hide();
}

void Dropdown::Reflect(TypeBuilder<Dropdown>& t) {
    t.Name("Dropdown")
        .Base<Selectable>()
        .Field("template", &Dropdown::templateNode)
        .Field("captionText", &Dropdown::captionText)
        .Field("captionImage", &Dropdown::captionImage)
        .Field("itemText", &Dropdown::itemText)
        .Field("itemImage", &Dropdown::itemImage)
        .Field("options", &Dropdown::options);
    SetterField(t, "value", &Dropdown::value,
                [](Dropdown& d, int v) { d.Set(v, d.IsAwake(), true); });
    EventField(t, "onValueChanged", &Dropdown::onValueChanged);
    t.Method("SetValueWithoutNotify", &Dropdown::SetValueWithoutNotify)
        .MethodOf("AddOptions",
                  [](Dropdown& d, const std::vector<std::string>& texts) { d.AddOptions(texts); })
        .MethodOf("AddOptionData",
                  [](Dropdown& d, const std::vector<OptionData>& more) { d.AddOptions(more); })
        .Method("ClearOptions", &Dropdown::ClearOptions)
        .Method("RefreshShownValue", &Dropdown::RefreshShownValue)
        .Method("Show", &Dropdown::Show)
        .Method("Hide", &Dropdown::Hide)
        .Property("isExpanded", &Dropdown::IsExpanded);
}

}  // namespace engine::ui
