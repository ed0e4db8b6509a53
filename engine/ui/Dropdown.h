#pragma once
// A drop-down list. The caption shows the chosen option (text and image). A
// click opens the list: a copy of the template node (kept inactive, usually
// a child of the drop-down) with one copy of its item toggle per option,
// drawn above everything on a canvas layer of its own, with a full-screen
// blocker behind it that closes it on a click elsewhere. Choosing an item
// sets the value (notifying) and closes the list.
//
// The template holds, somewhere below it, an item node with a Toggle;
// itemText and itemImage (inside the template's item) receive each option's
// text and image.
#include <string>
#include <vector>

#include "engine/Asset.h"
#include "engine/TypeRegistry.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/UIEvent.h"

namespace engine::ui {

struct OptionData {
    std::string text;
    Ref<Sprite> image;

    static void Reflect(TypeBuilder<OptionData>& t);
};

class Dropdown : public Selectable,
                 public IPointerClickHandler,
                 public ISubmitHandler,
                 public ICancelHandler {
public:
    Ref<Node> templateNode;  // "template" in templates and scripts
    Ref<Text> captionText;
    Ref<Image> captionImage;
    Ref<Text> itemText;
    Ref<Image> itemImage;
    std::vector<OptionData> options;
    int value = 0;
    UIEvent<int> onValueChanged;
    Dropdown() { onValueChanged.SetName("Dropdown.onValueChanged"); }

    // Clamps to the options (warning when out of range) and notifies.
    void SetValue(int v);
    void SetValueWithoutNotify(int v);
    void AddOptions(const std::vector<std::string>& texts);
    void AddOptions(const std::vector<OptionData>& more);
    void ClearOptions();
    void RefreshShownValue();
    void Show();
    void Hide();
    bool IsExpanded() const { return m_List.IsAlive(); }
    Node* ListNode() const { return m_List.Get(); }

    void Start() override;
    void OnDisable() override;
    void OnPointerClick(PointerEventData& e) override;
    void OnSubmit(BaseEventData& e) override;
    void OnCancel(BaseEventData& e) override;

    static void Reflect(TypeBuilder<Dropdown>& t);

private:
    void Set(int v, bool notify, bool warn);
    void Choose(int index);
    Ref<Node> m_List;
    Ref<Node> m_Blocker;
};

}  // namespace engine::ui
