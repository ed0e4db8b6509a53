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
        .Method("FindChild", [](Node* p, std::string n) { return Util::FindChild(p, n); })
        .Method("FindChildByDFS", [](Node* p, std::string n) { return Util::FindChildByDFS(p, n); })
        .Method("FindChildByBFS", [](Node* p, std::string n) { return Util::FindChildByBFS(p, n); })
        .Method("Find", [](std::string n) { return Util::Find(n); })
        .Method("GetSortTransformChildList",
                [](Node* n) { return Util::GetSortTransformChildList(n); })
        .Method("GetFullName", [](Node* n) { return Util::GetFullName(n); })
        .Method("GetComponentByString",
                [](Node* p, std::string child, std::string type) {
                    return Util::GetComponentByString(p, child, type);
                })
        .Method("GetComponentByString",
                [](Node* n, std::string type) { return Util::GetComponentByString(n, type); })
        .Method("SetActive", [](Node* n, bool v) { Util::SetActive(n, v); })
        .Method("SetActive", [](std::string name, bool v) { Util::SetActive(name, v); })
        .Method("SetActive", [](Component* c, bool v) { Util::SetActive(c, v); })
        .Method("SetActiveChild",
                [](Node* p, std::string child, bool v) { Util::SetActiveChild(p, child, v); })
        .Method("SetActiveChildren",
                [](std::string name, bool v) { Util::SetActiveChildren(name, v); })
        .Method("SetActiveRecursion",
                [](std::string name, bool v) { return Util::SetActiveRecursion(name, v); })
        .Method("SetActiveRecursion",
                [](Node* n, bool v) { return Util::SetActiveRecursion(n, v); })
        .Method(
            "SetActiveRecursionByRecursion",
            [](std::string name, bool v) { return Util::SetActiveRecursionByRecursion(name, v); })
        .Method("DestroyNode", [](Component* c) { Util::DestroyNode(c); })
        .Method("SetLayer", [](Node* n, int layer, bool rec) { Util::SetLayer(n, layer, rec); })
        .Method("PlayAnimation", [](Node* n, std::string name) { Util::PlayAnimation(n, name); })
        .Method("SetPosition", [](Node* n, engine::Vector3 p) { Util::SetPosition(n, p); })
        .Method("SetPosition",
                [](Node* n, float x, float y, float z) { Util::SetPosition(n, x, y, z); })
        .Method("SetLocalPosition",
                [](Node* n, engine::Vector3 p) { Util::SetLocalPosition(n, p); })
        .Method("SetLocalPosition",
                [](Node* n, float x, float y, float z) { Util::SetLocalPosition(n, x, y, z); })
        .Method("SetParentWithLocalInfo",
                [](Node* n, Node* p) { Util::SetParentWithLocalInfo(n, p); })
        .Method("SetUIParentWithLocalInfo",
                [](Node* n, Node* p) { Util::SetUIParentWithLocalInfo(n, p); })
        .Method("Assert", [](bool v) { Util::Assert(v); })
        .Method("UnicodeToString", [](std::string s) { return Util::UnicodeToString(s); })
        .Method("GetTime", [](int64_t ts) { return Util::GetTime(ts); })
        .Method("GetTimeSpan", [](int64_t ts) { return Util::GetTimeSpan(ts); })
        .Method("Approximately",
                [](float a, float b, float d) { return Util::Approximately(a, b, d); })
        .Method("Compare", [](int64_t a, int64_t b) { return Util::Compare(a, b); })
        .Method("Divide", [](int64_t a, int64_t b) { return Util::Divide(a, b); })
        .Method("Mod", [](int64_t a, int64_t b) { return Util::Mod(a, b); })
        .Method("Multiply", [](int64_t a, double b) { return Util::Multiply(a, b); })
        .Method(
            "GetValueByDecodeJson",
            [](std::string json, std::string key) { return Util::GetValueByDecodeJson(json, key); })
        .Method("NewDictionaryStrObj", [] { return Util::NewDictionaryStrObj(); })
        .Method("ConvertToObjectDict",
                [](std::map<std::string, std::string> d) { return Util::ConvertToObjectDict(d); })
        .Method("IsIOS", [] { return Util::IsIOS(); })
        .Method("IsAndroid", [] { return Util::IsAndroid(); })
        .Method("IsPC", [] { return Util::IsPC(); })
        .Method("IsEditor", [] { return Util::IsEditor(); })
        .Method("IsProcessorArch64", [] { return Util::IsProcessorArch64(); })
        .Method("IsMouseOnUI", [] { return Util::IsMouseOnUI(); })
        .Method("Capture", [](std::string path, int quality) { Util::Capture(path, quality); })
        .Method("CaptureCamera",
                [](Node* camera, engine::Rect rect) { return Util::CaptureCamera(camera, rect); });
    // Private: scripts reach it through the reflection bridge.
    if (!b.Info().FindMethod("GetUniqueID"))
        b.Builder().Method(
            "GetUniqueID", [] { return Util::GetUniqueID(); }, false);
}

void BindUIUtilClass() {
    using Custom::UIUtil;
    Binder<UIUtil> b;
    b.Name("UIUtil", "Custom")
        .Method("SetActive", [](Node* n, bool v, bool rec) { UIUtil::SetActive(n, v, rec); })
        .Method("SetAlpha", [](Node* n, float a) { UIUtil::SetAlpha(n, a); })
        .Method("DoAlpha", [](Node* n, float a, float d) { UIUtil::DoAlpha(n, a, d); })
        .Method("SetColor", [](Node* n, engine::Color c) { UIUtil::SetColor(n, c); })
        .Method("SetColor", [](Node* n, engine::Color c,
                               std::vector<Node*> ignore) { UIUtil::SetColor(n, c, ignore); })
        .Method("DoColor", [](Node* n, engine::Color c, float d) { UIUtil::DoColor(n, c, d); })
        .Method("DoColor", [](Node* n, engine::Color c, float d,
                              std::vector<Node*> ignore) { UIUtil::DoColor(n, c, d, ignore); })
        .Method("GetTrans", [](Node* n, std::string name) { return UIUtil::GetTrans(n, name); });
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
    b.Name("ColorUtil", "Custom").Method("GetColor", [](ColorEnum c) {
        return Custom::ColorUtil::GetColor(c);
    });
}

}  // namespace

void BindUILayer() {
    engine::TypeRegistry::EnsureRegistered<engine::TimeSpan>();
    BindUtilClass();
    BindUIUtilClass();
    BindColors();
}

}  // namespace brio::lua
