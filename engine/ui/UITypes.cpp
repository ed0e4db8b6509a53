#include "engine/ui/UITypes.h"

#include "engine/Screen.h"
#include "engine/Template.h"
#include "engine/TextureCache.h"
#include "engine/TypeRegistry.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/EventData.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/EventTrigger.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Input.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Layout.h"
#include "engine/ui/LayoutGroups.h"
#include "engine/ui/Raycast.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/Slider.h"
#include "engine/ui/UIAssets.h"
#include "engine/ui/UIEvent.h"

namespace engine::ui {

namespace {

struct ScreenApi {
    static void Reflect(TypeBuilder<ScreenApi>& t) {
        t.Name("Screen")
            .StaticProperty("width", [] { return Screen::Instance().width; })
            .StaticProperty("height", [] { return Screen::Instance().height; })
            .StaticProperty("dpi", [] { return Screen::Instance().dpi; })
            .Method("SetResolution", [](int w, int h) { Screen::Instance().SetResolution(w, h); });
    }
};

struct LayoutApi {
    static void Reflect(TypeBuilder<LayoutApi>& t) {
        t.Name("UILayout")
            .Method("Update", [] { Layout::Update(); })
            .Method("LocalRect", [](Node* n) { return n ? Layout::LocalRect(n) : Rect{}; })
            .Method("ScreenRect", [](Node* n) { return n ? Layout::ScreenRect(n) : Rect{}; })
            .Method("ScreenToLocal",
                    [](Node* n, Vector2 p) { return n ? Layout::ScreenToLocal(n, p) : Vector2{}; })
            .Method("Raycast", [](Vector2 p) { return Raycast(p).node.Get(); });
    }
};

void DescribeSprite() {
    // Other layers may have described the asset already: add only what is missing.
    auto& info = const_cast<TypeInfo&>(TypeRegistry::Get<Sprite>());
    TypeBuilder<Sprite> t(info);
    if (info.name != "Sprite") t.Name("Sprite");
    if (!info.base) t.Base<Object>();
    if (!info.FindField("texture")) t.Field("texture", &Sprite::texture);
    if (!info.FindField("rect")) t.Field("rect", &Sprite::rect);
    if (!info.FindField("pivot")) t.Field("pivot", &Sprite::pivot);
    if (!info.FindField("border")) t.Field("border", &Sprite::border);
    if (!info.FindField("pixelsPerUnit")) t.Field("pixelsPerUnit", &Sprite::pixelsPerUnit);
    if (!info.FindMethod("Create"))
        t.Method("Create", [](Texture* tex, Rect rect, Vector2 pivot) {
             return UIAssets::CreateSprite(tex, rect, pivot, 100, {});
         }).Method("Create", [](Texture* tex, Rect rect, Vector2 pivot, float ppu, Vector4 border) {
            return UIAssets::CreateSprite(tex, rect, pivot, ppu, border);
        });
    if (!info.FindMethod("Load"))
        t.Method("Load", [](const std::string& path) { return UIAssets::LoadSprite(path); });
    auto& tex = const_cast<TypeInfo&>(TypeRegistry::Get<Texture>());
    TypeBuilder<Texture> tb(tex);
    if (tex.name != "Texture") tb.Name("Texture");
    if (!tex.base) tb.Base<Object>();
    if (!tex.FindMethod("Load"))
        tb.Method("Load", [](const std::string& path) {
              return UIAssets::LoadTexture(path);
          }).Method("Create", [](int w, int h) { return UIAssets::CreateTexture(w, h); });
}

// The layout rectangle as properties of the node (the scripts' RectTransform).
void DescribeNodeLayout() {
    auto& info = const_cast<TypeInfo&>(TypeRegistry::Get<Node>());
    if (info.FindField("anchoredPosition")) return;
    // A UI node's local position is its pivot's place in its parent (Layout::LocalPosition).
    for (auto& f : info.fields) {
        if (f.name != "localPosition") continue;
        f.get = [](void* self) {
            return reflect::ToVariant(Layout::LocalPosition(reflect::SelfAs<Node>(self)));
        };
        f.set = [](void* self, const Variant& v) {
            Layout::SetLocalPosition(reflect::SelfAs<Node>(self), reflect::FromVariant<Vector3>(v));
        };
    }
    TypeBuilder<Node> t(info);
    auto prop = [&t](const char* name, Vector2 LayoutRect::*m) {
        t.Property(
            name, [m](const Node& n) { return n.GetRect().*m; },
            [m](Node& n, Vector2 v) {
                LayoutRect r = n.GetRect();
                r.*m = v;
                n.SetRect(r);
            });
    };
    prop("anchoredPosition", &LayoutRect::anchoredPosition);
    prop("sizeDelta", &LayoutRect::sizeDelta);
    prop("anchorMin", &LayoutRect::anchorMin);
    prop("anchorMax", &LayoutRect::anchorMax);
    prop("pivot", &LayoutRect::pivot);
    t.Property(
         "offsetMin", [](const Node& n) { return n.GetRect().OffsetMin(); },
         [](Node& n, Vector2 v) {
             LayoutRect r = n.GetRect();
             r.SetOffsetMin(v);
             n.SetRect(r);
         })
        .Property(
            "offsetMax", [](const Node& n) { return n.GetRect().OffsetMax(); },
            [](Node& n, Vector2 v) {
                LayoutRect r = n.GetRect();
                r.SetOffsetMax(v);
                n.SetRect(r);
            })
        .Property("localRect",
                  [](const Node& n) { return Layout::LocalRect(const_cast<Node*>(&n)); })
        .Property("screenRect",
                  [](const Node& n) { return Layout::ScreenRect(const_cast<Node*>(&n)); })
        .MethodOf("SetSizeWithCurrentAnchors", [](Node& n, int axis, float size) {
            Layout::SetSizeWithCurrentAnchors(&n, axis, size);
        });
}

void InstallAssetResolver() {
    SetAssetResolver([](const std::string& path, const TypeInfo& type) -> Object* {
        // An image that cannot be loaded (logged) shows as the missing-image checker.
        if (type.IsA(&TypeRegistry::Get<Sprite>())) {
            Sprite* s = UIAssets::LoadSprite(path);
            return s ? s : UIAssets::PlaceholderSprite();
        }
        if (type.IsA(&TypeRegistry::Get<Texture>())) {
            Texture* t = UIAssets::LoadTexture(path);
            return t ? t : TextureCache::Placeholder().get();
        }
        return nullptr;
    });
}

}  // namespace

void RegisterUITypes() {
    static bool done = false;
    if (done) return;
    done = true;
    TypeRegistry::EnsureRegistered<Node>();
    TypeRegistry::EnsureRegistered<Component>();
    DescribeSprite();
    DescribeNodeLayout();
    InstallAssetResolver();
    // Records and events.
    TypeRegistry::EnsureRegistered<PersistentCall>();
    TypeRegistry::EnsureRegistered<UIEvent<>>();
    TypeRegistry::EnsureRegistered<UIEvent<bool>>();
    TypeRegistry::EnsureRegistered<UIEvent<float>>();
    TypeRegistry::EnsureRegistered<UIEvent<int>>();
    TypeRegistry::EnsureRegistered<UIEvent<std::string>>();
    TypeRegistry::EnsureRegistered<UIEvent<Vector2>>();
    TypeRegistry::EnsureRegistered<UIEvent<Variant>>();
    TypeRegistry::EnsureRegistered<BaseEventData>();
    TypeRegistry::EnsureRegistered<PointerEventData>();
    TypeRegistry::EnsureRegistered<AxisEventData>();
    TypeRegistry::EnsureRegistered<RaycastResult>();
    TypeRegistry::EnsureRegistered<ColorBlock>();
    TypeRegistry::EnsureRegistered<SpriteState>();
    TypeRegistry::EnsureRegistered<OptionData>();
    TypeRegistry::EnsureRegistered<RectOffset>();
    TypeRegistry::EnsureRegistered<Touch>();
    // Components.
    TypeRegistry::EnsureRegistered<Canvas>();
    TypeRegistry::EnsureRegistered<CanvasScaler>();
    TypeRegistry::EnsureRegistered<GraphicRaycaster>();
    TypeRegistry::EnsureRegistered<CanvasGroup>();
    TypeRegistry::EnsureRegistered<Graphic>();
    TypeRegistry::EnsureRegistered<Text>();
    TypeRegistry::EnsureRegistered<Image>();
    TypeRegistry::EnsureRegistered<RawImage>();
    TypeRegistry::EnsureRegistered<RectMask2D>();
    TypeRegistry::EnsureRegistered<Mask>();
    TypeRegistry::EnsureRegistered<Selectable>();
    TypeRegistry::EnsureRegistered<Button>();
    TypeRegistry::EnsureRegistered<Toggle>();
    TypeRegistry::EnsureRegistered<ToggleGroup>();
    TypeRegistry::EnsureRegistered<Slider>();
    TypeRegistry::EnsureRegistered<Scrollbar>();
    TypeRegistry::EnsureRegistered<ScrollRect>();
    TypeRegistry::EnsureRegistered<InputField>();
    TypeRegistry::EnsureRegistered<Dropdown>();
    TypeRegistry::EnsureRegistered<GridLayoutGroup>();
    TypeRegistry::EnsureRegistered<ContentSizeFitter>();
    TypeRegistry::EnsureRegistered<EventTrigger>();
    // Services.
    TypeRegistry::EnsureRegistered<Input>();
    TypeRegistry::EnsureRegistered<EventSystem>();
    TypeRegistry::EnsureRegistered<ScreenApi>();
    TypeRegistry::EnsureRegistered<LayoutApi>();
}

}  // namespace engine::ui
