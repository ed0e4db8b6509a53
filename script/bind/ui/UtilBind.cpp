// Lua exposure of the node utilities (Custom.Util, Custom.UIUtil,
// Custom.ColorUtil, Custom.ColorEnum) and the pointer listeners.
#include "engine/Asset.h"
#include "engine/TypeRegistry.h"
#include "script/BindSupport.h"
#include "ui/ColorUtil.h"
#include "ui/UIEventListener.h"
#include "ui/UIUtil.h"
#include "ui/Util.h"

namespace brio::lua {

using engine::Component;
using engine::Node;

namespace {

void BindUtilClass() {
    using Custom::Util;
    Binder<Util> b;
    b.Name("Util", "Custom")
        .Method("FindChild", &Util::FindChild)
        .Method("FindChildByDFS", &Util::FindChildByDFS)
        .Method("FindChildByBFS", &Util::FindChildByBFS)
        .Method("Find", &Util::Find)
        .Method("GetSortTransformChildList", &Util::GetSortTransformChildList)
        .Method("GetFullName", &Util::GetFullName)
        .Method("GetComponentByString", Overload<Node*, const std::string&, const std::string&>(
                                            &Util::GetComponentByString))
        .Method("GetComponentByString",
                Overload<Node*, const std::string&>(&Util::GetComponentByString))
        .Method("SetActive", Overload<Node*, bool>(&Util::SetActive))
        .Method("SetActive", Overload<const std::string&, bool>(&Util::SetActive))
        .Method("SetActive", Overload<Component*, bool>(&Util::SetActive))
        .Method("SetActiveChild", &Util::SetActiveChild)
        .Method("SetActiveChildren", &Util::SetActiveChildren)
        .Method("SetActiveRecursion", Overload<const std::string&, bool>(&Util::SetActiveRecursion))
        .Method("SetActiveRecursion", Overload<Node*, bool>(&Util::SetActiveRecursion))
        .Method("SetActiveRecursionByRecursion", &Util::SetActiveRecursionByRecursion)
        .Method("DestroyNode", &Util::DestroyNode)
        .Method("SetLayer", &Util::SetLayer)
        .Method("PlayAnimation", &Util::PlayAnimation)
        .Method("SetPosition", Overload<Node*, engine::Vector3>(&Util::SetPosition))
        .Method("SetPosition", Overload<Node*, float, float, float>(&Util::SetPosition))
        .Method("SetLocalPosition", Overload<Node*, engine::Vector3>(&Util::SetLocalPosition))
        .Method("SetLocalPosition", Overload<Node*, float, float, float>(&Util::SetLocalPosition))
        .Method("SetParentWithLocalInfo", &Util::SetParentWithLocalInfo)
        .Method("SetUIParentWithLocalInfo", &Util::SetUIParentWithLocalInfo)
        .Method("Assert", &Util::Assert)
        .Method("UnicodeToString", &Util::UnicodeToString)
        .Method("GetTime", &Util::GetTime)
        .Method("GetTimeSpan", &Util::GetTimeSpan)
        .Method("Approximately", &Util::Approximately)
        .Method("Compare", &Util::Compare)
        .Method("Divide", &Util::Divide)
        .Method("Mod", &Util::Mod)
        .Method("Multiply", &Util::Multiply)
        .Method("GetValueByDecodeJson", &Util::GetValueByDecodeJson)
        .Method("NewDictionaryStrObj", &Util::NewDictionaryStrObj)
        .Method("ConvertToObjectDict", &Util::ConvertToObjectDict)
        .Method("IsIOS", &Util::IsIOS)
        .Method("IsAndroid", &Util::IsAndroid)
        .Method("IsPC", &Util::IsPC)
        .Method("IsEditor", &Util::IsEditor)
        .Method("IsProcessorArch64", &Util::IsProcessorArch64)
        .Method("IsMouseOnUI", &Util::IsMouseOnUI)
        .Method("Capture", &Util::Capture)
        .Method("CaptureCamera", &Util::CaptureCamera);
    // Private: scripts reach it through the reflection bridge.
    if (!b.Info().FindMethod("GetUniqueID"))
        b.Builder().Method("GetUniqueID", &Util::GetUniqueID, false);
}

void BindUIUtilClass() {
    using Custom::UIUtil;
    Binder<UIUtil> b;
    b.Name("UIUtil", "Custom")
        .Method("SetActive", &UIUtil::SetActive)
        .Method("SetAlpha", &UIUtil::SetAlpha)
        .Method("DoAlpha", &UIUtil::DoAlpha)
        .Method("SetColor", Overload<Node*, engine::Color>(&UIUtil::SetColor))
        .Method("SetColor",
                Overload<Node*, engine::Color, const std::vector<Node*>&>(&UIUtil::SetColor))
        .Method("DoColor", Overload<Node*, engine::Color, float>(&UIUtil::DoColor))
        .Method("DoColor",
                Overload<Node*, engine::Color, float, const std::vector<Node*>&>(&UIUtil::DoColor))
        .Method("GetTrans", &UIUtil::GetTrans);
}

void BindColors() {
    using Custom::ColorEnum;
    Binder<ColorEnum> e;
    e.Name("ColorEnum", "Custom")
        .Value("NULL", ColorEnum::Null)
        .Value("White", ColorEnum::White)
        .Value("Black", ColorEnum::Black)
        .Value("Purple0", ColorEnum::Purple0)
        .Value("Purple1", ColorEnum::Purple1)
        .Value("Green0", ColorEnum::Green0)
        .Value("Green1", ColorEnum::Green1)
        .Value("Orange0", ColorEnum::Orange0);
    Binder<Custom::ColorUtil> b;
    b.Name("ColorUtil", "Custom").Method("GetColor", &Custom::ColorUtil::GetColor);
}

}  // namespace

void BindUILayer() {
    engine::TypeRegistry::EnsureRegistered<engine::TimeSpan>();
    BindUtilClass();
    BindUIUtilClass();
    BindColors();
}

}  // namespace brio::lua
