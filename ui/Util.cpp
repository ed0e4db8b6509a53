#include "ui/Util.h"

#include <utf8.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>

#include "engine/Asset.h"
#include "engine/Debug.h"
#include "engine/Format.h"
#include "engine/Image.h"
#include "engine/JsonLimits.h"
#include "engine/Platform.h"
#include "engine/Screen.h"
#include "engine/Text.h"
#include "engine/TypeRegistry.h"
#include "engine/World.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Input.h"
#include "engine/ui/Layout.h"
#include "engine/ui/Renderer.h"
#include "engine/ui/UIAssets.h"
#include "storage/FileUtil.h"

namespace Custom {

using engine::Node;

namespace {

// Whether `path` (links resolved as far as they exist) lies inside the package,
// data or cache folder.
bool InsideGameFolders(const std::string& path) {
    namespace fs = std::filesystem;
    auto resolved = [](const std::string& p) {
        std::error_code ec;
        fs::path r = fs::weakly_canonical(fs::absolute(p, ec), ec);
        return ec ? fs::path() : r.lexically_normal();
    };
    const fs::path full = resolved(path);
    if (full.empty()) return false;
    const auto& platform = engine::Platform::Instance();
    for (const std::string* root :
         {&platform.streamingAssetsPath, &platform.dataPath, &platform.persistentDataPath}) {
        if (root->empty()) continue;
        const fs::path base = resolved(*root);
        if (base.empty()) continue;
        auto [b, f] = std::mismatch(base.begin(), base.end(), full.begin(), full.end());
        if (b == base.end() || (std::next(b) == base.end() && b->empty())) return true;
    }
    return false;
}

bool HasSlash(const std::string& s) {
    return s.find('/') != std::string::npos;
}

// Depth-first pre-order from `n` itself.
Node* FindPreOrder(Node* n, const std::string& name) {
    if (n->GetName() == name) return n;
    for (auto& ch : n->Children())
        if (Node* f = FindPreOrder(ch.get(), name)) return f;
    return nullptr;
}

// Unlike FindPreOrder, this does not test the start node. A child's whole subtree comes before its
// next sibling: with A/X and then X below `n`, A/X is found.
Node* FindBelowDFS(Node* n, const std::string& name) {
    for (auto& ch : n->Children()) {
        if (ch->GetName() == name) return ch.get();
        if (Node* f = FindBelowDFS(ch.get(), name)) return f;
    }
    return nullptr;
}

// The cut-back lookup of Find: the longest prefix that names an active node,
// and the path left below it (without its leading "/"). Null when none does.
Node* FindPrefix(const std::string& name, std::string& rest) {
    // The full name is not tried again, as callers have done that. For "Canvas/Panel/Btn" the
    // first round tries "Canvas/Panel" with rest "Btn", the second "Canvas" with rest "Panel/Btn".
    std::string prefix = name;
    rest.clear();
    while (true) {
        size_t cut = prefix.rfind('/');
        // With no slash left, or only a leading one, there is no shorter prefix to try. `rest` is
        // of use only with a non-null result.
        if (cut == std::string::npos || cut == 0) return nullptr;
        std::string tail = prefix.substr(cut + 1);
        rest = rest.empty() ? tail : tail + "/" + rest;
        prefix.resize(cut);
        if (Node* n = engine::World::Instance().FindNode(prefix)) return n;
    }
}

engine::Variant FromJson(const nlohmann::json& j, int depth) {
    using nlohmann::json;
    switch (j.type()) {
        case json::value_t::boolean:
            return engine::Variant(j.get<bool>());
        case json::value_t::number_integer:
            return engine::Variant(j.get<int64_t>());
        case json::value_t::number_unsigned: {
            uint64_t u = j.get<uint64_t>();
            // The parser stores non-negative integers as unsigned, so an ordinary 5 comes this way
            // and becomes an int64. Only values above 9223372036854775807 turn into a double,
            // which may lose their low digits.
            if (u > static_cast<uint64_t>(INT64_MAX))
                return engine::Variant(static_cast<double>(u));
            return engine::Variant(static_cast<int64_t>(u));
        }
        case json::value_t::number_float:
            return engine::Variant(j.get<double>());
        case json::value_t::string:
            return engine::Variant(j.get<std::string>());
        case json::value_t::array: {
            engine::VariantList items;
            for (auto& e : j) items.push_back(FromJson(e, depth + 1));
            return engine::Variant::List(std::move(items));
        }
        case json::value_t::object: {
            engine::VariantMap entries;
            for (auto it = j.begin(); it != j.end(); ++it)
                entries.emplace_back(engine::Variant(it.key()), FromJson(it.value(), depth + 1));
            return engine::Variant::Map(std::move(entries));
        }
        default:
            return engine::Variant();
    }
}

void AppendUtf8AsUtf16(std::u16string& out, std::string_view s) {
    // The unchecked converter does not test its input and could read past the end on a cut-off
    // sequence, so invalid bytes are replaced first.
    std::string valid = utf8::replace_invalid(std::string(s));
    utf8::unchecked::utf8to16(valid.begin(), valid.end(), std::back_inserter(out));
}

// UTF-16 to UTF-8, a lone surrogate read as U+FFFD.
std::string Utf16ToUtf8(const std::u16string& units) {
    std::u16string fixed;
    fixed.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        char16_t u = units[i];
        bool high = u >= 0xD800 && u <= 0xDBFF, low = u >= 0xDC00 && u <= 0xDFFF;
        // A high unit followed by a low one is a valid pair: both are kept and the index steps
        // over the second. D83D DE00 stays and becomes one character, while D83D before a letter
        // turns into FFFD.
        if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            fixed.push_back(u);
            fixed.push_back(units[++i]);
        } else if (high || low) {
            fixed.push_back(0xFFFD);
        } else {
            fixed.push_back(u);
        }
    }
    std::string out;
    utf8::unchecked::utf16to8(fixed.begin(), fixed.end(), std::back_inserter(out));
    return out;
}

constexpr const char* kUnicodeFailure = "特殊字符无法显示";

}  // namespace

// ---- node lookup ----

Node* Util::FindChild(Node* parent, const std::string& childName) {
    if (!parent) {
        engine::Debug::LogErrorFormat("Custom.Util.FindChild:在节点{0}下查找子节点{1}", "null",
                                      childName);
        return nullptr;
    }
    // A name with a slash is a path from `parent`; if it leads nowhere, no search by name follows.
    if (HasSlash(childName)) return parent->Find(childName);
    // Direct children go first, so a near node wins over a deeper one of the same name: with A/X
    // and X below `parent`, this returns X.
    for (auto& ch : parent->Children())
        if (ch->GetName() == childName) return ch.get();
    // This pass also tests `parent`, so its own name finds itself when no direct child has it.
    return FindPreOrder(parent, childName);
}

Node* Util::FindChildByDFS(Node* parent, const std::string& childName) {
    if (!parent) return nullptr;
    if (HasSlash(childName)) return parent->Find(childName);
    return FindBelowDFS(parent, childName);
}

Node* Util::FindChildByBFS(Node* parent, const std::string& childName) {
    if (!parent) return nullptr;
    if (HasSlash(childName)) return parent->Find(childName);
    std::deque<Node*> queue{parent};
    while (!queue.empty()) {
        Node* n = queue.front();
        queue.pop_front();
        // Comparing a node's children before going a level down gives the shallowest match. With
        // A/C/X and B/X this returns B/X, where FindChildByDFS returns A/C/X.
        for (auto& ch : n->Children())
            if (ch->GetName() == childName) return ch.get();
        for (auto& ch : n->Children())
            if (ch->GetChildCount() > 0) queue.push_back(ch.get());
    }
    return nullptr;
}

Node* Util::Find(const std::string& name) {
    if (name.empty()) return nullptr;
    if (Node* n = engine::World::Instance().FindNode(name)) return n;
    std::string rest;
    Node* base = FindPrefix(name, rest);
    return base ? base->Find(rest) : nullptr;
}

std::vector<Node*> Util::GetSortTransformChildList(Node* myTran) {
    std::vector<Node*> out;
    if (!myTran) return out;
    for (auto& ch : myTran->Children()) out.push_back(ch.get());
    // Names compare byte by byte, so "Item10" comes before "Item2"; children of equal name keep
    // their sibling order. Only the returned list is sorted, not the node's children.
    std::stable_sort(out.begin(), out.end(),
                     [](Node* a, Node* b) { return a->GetName() < b->GetName(); });
    return out;
}

std::string Util::GetFullName(Node* tran) {
    return tran ? "/" + tran->GetPath() : std::string();
}

engine::Component* Util::GetComponentByString(Node* parent, const std::string& childName,
                                              const std::string& type) {
    return GetComponentByString(FindChild(parent, childName), type);
}

engine::Component* Util::GetComponentByString(Node* tran, const std::string& type) {
    if (!tran) return nullptr;
    const engine::TypeInfo* want = engine::TypeRegistry::Instance().FindByName(type);
    if (!want) return nullptr;
    for (auto& c : tran->Components()) {
        // A component on its way out must not hide a live one of the same type further on.
        if (c->IsDestroying()) continue;
        const engine::TypeInfo* t = engine::TypeRegistry::Instance().FindByObject(*c);
        // IsA also accepts derived types, so asking for a base type gives the first component that
        // fits, in component order.
        if (t && t->IsA(want)) return c.get();
    }
    return nullptr;
}

// ---- showing and hiding ----

void Util::SetActive(Node* trans, bool visible) {
    if (trans) trans->SetActive(visible);
}

void Util::SetActive(const std::string& name, bool active) {
    SetActive(Find(name), active);
}

void Util::SetActive(engine::Component* com, bool active) {
    if (com && com->GetNode()) com->GetNode()->SetActive(active);
}

void Util::SetActiveChild(Node* parent, const std::string& childName, bool active) {
    if (!parent) return;
    SetActive(parent->Find(childName), active);
}

void Util::SetActiveChildren(const std::string& name, bool active) {
    Node* n = Find(name);
    if (!n) {
        engine::Debug::LogErrorFormat("Custom.Util.SetActiveChildren: find node {0:s} fail", name);
        return;
    }
    // Switching a node can run component callbacks such as OnDisable, which may change the child
    // list. The references are collected first, and a child that has gone by its turn is skipped.
    std::vector<engine::Ref<Node>> kids;
    for (auto& ch : n->Children()) kids.emplace_back(ch.get());
    for (auto& k : kids)
        if (Node* c = k.Get()) c->SetActive(active);
}

bool Util::SetActiveRecursion(const std::string& name, bool active) {
    if (Node* n = engine::World::Instance().FindNode(name)) {
        n->SetActive(active);
        return true;
    }
    // A name not found directly is inactive or does not exist, so hiding has nothing to do and
    // reports false.
    if (!active) return false;
    std::string rest;
    Node* cur = FindPrefix(name, rest);
    if (!cur) return false;
    size_t start = 0;
    // Takes the remainder segment by segment. For "Panel/Btn" the first round cuts "Panel" (slash
    // at 5), the second starts at 6 and takes "Btn" to the end.
    while (start <= rest.size()) {
        size_t slash = rest.find('/', start);
        std::string part =
            rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        Node* next = nullptr;
        for (auto& ch : cur->Children())
            if (ch->GetName() == part) {
                next = ch.get();
                break;
            }
        // Nodes already switched on stay on when a later segment is missing.
        if (!next) return false;
        next->SetActive(true);
        cur = next;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return true;
}

namespace {
// Activates the path below `cur`, one segment per call.
bool ActivateDown(Node* cur, const std::string& rest) {
    // Reached after the last segment. A path ending in a slash thus succeeds here, while the loop
    // in SetActiveRecursion looks for a child with an empty name.
    if (rest.empty()) return true;
    size_t slash = rest.find('/');
    std::string part = rest.substr(0, slash);
    for (auto& ch : cur->Children())
        if (ch->GetName() == part) {
            ch->SetActive(true);
            return ActivateDown(
                ch.get(), slash == std::string::npos ? std::string() : rest.substr(slash + 1));
        }
    return false;
}
}  // namespace

bool Util::SetActiveRecursionByRecursion(const std::string& name, bool active) {
    if (Node* n = engine::World::Instance().FindNode(name)) {
        n->SetActive(active);
        return true;
    }
    if (!active) return false;
    std::string rest;
    Node* base = FindPrefix(name, rest);
    return base && ActivateDown(base, rest);
}

bool Util::SetActiveRecursion(Node* tran, bool active) {
    if (!tran) return false;
    tran->SetActive(active);
    // A node stays invisible while an ancestor is off, so ancestors are switched on upwards until
    // one is already active in the hierarchy. With Root on, Win off and Panel below it, showing
    // Panel's child touches Panel and Win and stops at Root. Hiding changes the node alone.
    if (active)
        for (Node* p = tran->GetParent(); p && !p->GetActiveInHierarchy(); p = p->GetParent())
            p->SetActive(true);
    return false;
}

// Destroys the whole node with all its components, not just `com`.
void Util::DestroyNode(engine::Component* com) {
    if (com && com->GetNode()) engine::World::Instance().Destroy(com->GetNode());
}

void Util::SetLayer(Node* go, int layer, bool recursion) {
    if (!go) return;
    go->layer = layer;
    if (recursion)
        for (auto& ch : go->Children()) SetLayer(ch.get(), layer, true);
}

void Util::PlayAnimation(Node* go, const std::string& animationName) {
    if (!go) return;
    // The animator is found by its registry name and played through reflection, so this code needs
    // no animator header.
    engine::Component* animator = GetComponentByString(go, "Animator");
    if (!animator) return;
    if (!animator->GetEnabled()) animator->SetEnabled(true);
    const engine::TypeInfo* t = engine::TypeRegistry::Instance().FindByObject(*animator);
    const engine::MethodInfo* play = t ? t->FindMethod("Play", 1) : nullptr;
    if (!play) return;
    engine::Variant arg(animationName);
    engine::World::Guard([&] {
        play->invoke(static_cast<engine::Object*>(animator),
                     std::span<const engine::Variant>(&arg, 1));
    });
}

// ---- placement ----

void Util::SetPosition(Node* trans, engine::Vector3 pos) {
    if (trans) trans->SetPosition(pos);
}
void Util::SetPosition(Node* trans, float x, float y, float z) {
    SetPosition(trans, engine::Vector3{x, y, z});
}
void Util::SetLocalPosition(Node* trans, engine::Vector3 pos) {
    if (trans) engine::ui::Layout::SetLocalPosition(trans, pos);
}
void Util::SetLocalPosition(Node* trans, float x, float y, float z) {
    SetLocalPosition(trans, engine::Vector3{x, y, z});
}

// The local position of a UI node is its pivot's place in its parent
// (Layout::LocalPosition): kept here, its anchored position follows the new parent.
void Util::SetParentWithLocalInfo(Node* tran, Node* parent) {
    if (!tran || !parent) return;
    engine::Vector3 pos = engine::ui::Layout::LocalPosition(tran), scale = tran->localScale;
    engine::Quaternion rot = tran->localRotation;
    tran->SetParent(parent, false);
    engine::ui::Layout::SetLocalPosition(tran, pos);
    tran->localScale = scale;
    tran->localRotation = rot;
}

// The rectangle (anchored position, anchors, offsets, pivot, size) is put back
// as it was, so a UI node keeps its place by its anchors in the new parent;
// its local position follows from that rectangle there. The transform's own
// values (position, scale, rotation) are put back too.
void Util::SetUIParentWithLocalInfo(Node* tran, Node* parent) {
    if (!tran || !parent) return;
    engine::Vector3 pos = tran->localPosition, scale = tran->localScale;
    engine::Quaternion rot = tran->localRotation;
    bool hadRect = tran->HasRect();
    engine::LayoutRect rect = tran->GetRect();
    tran->SetParent(parent, false);
    // A node without a rectangle is not given one. The saved position is written after the
    // rectangle and so has the last word.
    if (hadRect) tran->SetRect(rect);
    tran->localPosition = pos;
    tran->localScale = scale;
    tran->localRotation = rot;
}

// ---- values ----

void Util::Assert(bool bTrue) {
    if (!bTrue) engine::Debug::LogError("Assert failed!");
}

std::string Util::UnicodeToString(const std::string& sIn) {
    // Text without an escape comes back byte for byte; other text goes through UTF-16, where
    // invalid bytes are replaced.
    if (sIn.find("\\u") == std::string::npos) return sIn;
    std::vector<std::string_view> pieces;
    std::string_view rest(sIn);
    while (true) {
        size_t at = rest.find("\\u");
        std::string_view piece = rest.substr(0, at);
        if (!piece.empty()) pieces.push_back(piece);
        if (at == std::string_view::npos) break;
        rest.remove_prefix(at + 2);
    }
    // With empty pieces gone, the first piece alone does not tell plain text from escape digits,
    // so the start of the input decides.
    const bool startsWithEscape = sIn.starts_with("\\u");
    std::u16string out;
    for (size_t i = 0; i < pieces.size(); ++i) {
        std::string_view p = pieces[i];
        if (i == 0 && !startsWithEscape) {
            AppendUtf8AsUtf16(out, p);
            continue;
        }
        int code = 0;
        // Four digits are read, the highest first: 4f60 goes 4, 79, 1270, 20320. A shorter piece
        // fails.
        bool ok = p.size() >= 4;
        for (size_t k = 0; ok && k < 4; ++k) {
            int h = engine::HexDigitValue(p[k]);
            ok = h >= 0;
            code = code * 16 + h;
        }
        if (!ok) {
            engine::Debug::LogErrorFormat(
                "Custom.Util.UnicodeToString: \"\\u{0}\" is not an escape of four hexadecimal "
                "digits",
                std::string(p.substr(0, 4)));
            return kUnicodeFailure;
        }
        // Stored as a UTF-16 unit, so two escapes that form a surrogate pair, D83D and DE00, join
        // into one character in Utf16ToUtf8.
        out.push_back(static_cast<char16_t>(code));
        AppendUtf8AsUtf16(out, p.substr(4));
    }
    return Utf16ToUtf8(out);
}

engine::DateTime Util::GetTime(int64_t timeStamp) {
    engine::DateTime epoch(1970, 1, 1, 0, 0, 0, 0, engine::DateTimeKind::Utc);
    return epoch.ToLocalTime().AddSeconds(static_cast<double>(timeStamp));
}

engine::TimeSpan Util::GetTimeSpan(int64_t timeStamp) {
    return engine::TimeSpan::FromSeconds(static_cast<double>(timeStamp));
}

bool Util::Approximately(float a, float b, float admissibleValue) {
    return std::fabs(a - b) <= admissibleValue;
}

int Util::Compare(int64_t a, int64_t b) {
    return a > b ? 1 : a < b ? -1 : 0;
}

float Util::Divide(int64_t a, int64_t b) {
    // Dividing as doubles keeps the fraction, 7 by 2 giving 3.5, and a zero divisor gives infinity
    // or NaN instead of a trap.
    return static_cast<float>(static_cast<double>(a) / static_cast<double>(b));
}

double Util::Mod(int64_t a, int64_t b) {
    if (b == 0) {
        engine::Debug::LogErrorFormat("Custom.Util.Mod: {0} by zero has no remainder; 0 is used",
                                      a);
        return 0;
    }
    if (b == -1) return 0;  // also for INT64_MIN, whose quotient does not fit
    // The sign follows the dividend: -7 and 3 give -1.
    return static_cast<double>(a % b);
}

double Util::Multiply(int64_t a, double b) {
    return static_cast<double>(a) * b;
}

engine::Variant Util::GetValueByDecodeJson(const std::string& jsonStr, const std::string& keyStr) {
    auto fail = [] {
        engine::Debug::Log("DecodeJson error");
        return engine::Variant();
    };
    if (jsonStr.size() > kMaxJsonBytes) return fail();
    std::string error;
    nlohmann::json j = engine::ParseJsonLimited(jsonStr, error, kMaxJsonDepth);
    if (!error.empty() || !j.is_object() || j.empty()) return fail();
    auto it = j.find(keyStr);
    // A missing key is not logged and looks the same as a key holding JSON null.
    if (it == j.end()) return engine::Variant();
    return FromJson(*it, 0);
}

std::string Util::GetUniqueID() {
    int64_t ticks = engine::DateTime::Now().Ticks();
    std::mt19937 gen(static_cast<uint32_t>(ticks & 0xFFFFFFFF));
    std::uniform_int_distribution<int> dist(0, 999999);
    return engine::Format("{0}_{1}", ticks, dist(gen));
}

std::map<std::string, std::string> Util::NewDictionaryStrObj() {
    return {};
}

std::map<std::string, engine::Variant> Util::ConvertToObjectDict(
    const std::map<std::string, std::string>& dict) {
    std::map<std::string, engine::Variant> out;
    for (auto& [k, v] : dict) out.emplace(k, engine::Variant(v));
    return out;
}

// ---- platform ----

bool Util::IsIOS() {
    return engine::Platform::Instance().platform == engine::RuntimePlatform::IPhonePlayer;
}
bool Util::IsAndroid() {
    return engine::Platform::Instance().platform == engine::RuntimePlatform::Android;
}
bool Util::IsPC() {
    return engine::Platform::Instance().platform == engine::RuntimePlatform::WindowsPlayer;
}
bool Util::IsEditor() {
    auto p = engine::Platform::Instance().platform;
    return p == engine::RuntimePlatform::WindowsEditor || p == engine::RuntimePlatform::OSXEditor;
}
bool Util::IsProcessorArch64() {
    // Tells the pointer size of this build, so a 32-bit build on a 64-bit processor gives false.
    return sizeof(void*) > 4;
}

bool Util::IsMouseOnUI() {
    using engine::ui::Input;
    bool touchBegan =
        Input::TouchCount() > 0 && Input::GetTouch(0).phase == engine::ui::TouchPhase::Began;
    // Only the frame in which a press begins is answered; a press that is merely held gives false
    // even over the UI.
    if (!Input::GetMouseButtonDown(0) && !touchBegan) return false;
    // The first touch's finger when there is a touch; the mouse otherwise.
    int pointer = Input::TouchCount() > 0 ? Input::GetTouch(0).fingerId : -1;
    return engine::ui::EventSystem::Current().IsPointerOverUI(pointer);
}

void Util::Capture(const std::string& out_path, int quality) {
    engine::Image frame = engine::ui::Graphics::Current().ReadPixels();
    std::string jpeg;
    try {
        jpeg = engine::EncodeJpeg(frame, std::clamp(quality, 1, 100));
    } catch (const engine::ImageError& e) {
        engine::Debug::LogErrorFormat("Custom.Util.Capture: {0}", e.what());
        return;
    }
    namespace fs = std::filesystem;
    const bool absolute = fs::path(out_path).is_absolute();
    const std::string path = absolute ? out_path : FileUtil::CacheDir() + out_path;
    if (InsideGameFolders(path)) {
        FileUtil::WriteFile(path, jpeg, true);  // missing folders are made
        return;
    }
    // Elsewhere the folder must exist: none is made where scripts may not write.
    try {
        FileUtil::ReplaceFileAtomically(path, jpeg);
    } catch (const std::exception& e) {
        engine::Debug::LogErrorFormat("Custom.Util.Capture: {0}", e.what());
    }
}

engine::Texture* Util::CaptureCamera(Node* camera, engine::Rect rect) {
    engine::Debug::Log(engine::Format(
        "Util.CaptureCamera-->{0}-----(x:{1:F2}, y:{2:F2}, width:{3:F2}, height:{4:F2})",
        camera ? camera->GetName() : std::string("null"), rect.x, rect.y, rect.width, rect.height));
    auto finite = [](float v) { return std::isfinite(v) && std::fabs(v) <= 1e6f; };
    if (!finite(rect.x) || !finite(rect.y) || !finite(rect.width) || !finite(rect.height) ||
        rect.width < 1 || rect.height < 1 || rect.width > engine::kMaxImageSide ||
        rect.height > engine::kMaxImageSide) {
        engine::Debug::LogError(
            "Custom.Util.CaptureCamera: the rectangle must be finite and 1 to 16384 pixels wide "
            "and high");
        return nullptr;
    }
    int w = static_cast<int>(rect.width), h = static_cast<int>(rect.height);
    if (static_cast<int64_t>(w) * h > engine::ui::UIAssets::kMaxPixels) {
        engine::Debug::LogError(
            "Custom.Util.CaptureCamera: the rectangle is larger than 4096 x 4096 pixels");
        return nullptr;
    }
    // What the camera shows at the screen's size, the rectangle cut from it.
    engine::Image shot = engine::ui::Graphics::Current().RenderCamera(
        camera, engine::Screen::Instance().width, engine::Screen::Instance().height);
    engine::Texture* tex = engine::ui::UIAssets::CreateTexture(w, h);
    if (!tex) return nullptr;
    tex->SetName("CaptureCamera");
    // The rectangle's area of the render (y up from the bottom), as opaque RGB.
    int x0 = static_cast<int>(std::floor(rect.x)), y0 = static_cast<int>(std::floor(rect.y));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int sx = x0 + x, syUp = y0 + y;
            int sy = shot.height - 1 - syUp;
            size_t d = (static_cast<size_t>(h - 1 - y) * w + x) * 4;
            bool inside = sx >= 0 && sx < shot.width && sy >= 0 && sy < shot.height &&
                          shot.rgba.size() >= static_cast<size_t>(shot.width) * shot.height * 4;
            for (int c = 0; c < 3; ++c)
                tex->pixels[d + c] =
                    inside ? shot.rgba[(static_cast<size_t>(sy) * shot.width + sx) * 4 + c] : '\0';
            tex->pixels[d + 3] = '\xff';
        }
    return tex;
}

}  // namespace Custom
