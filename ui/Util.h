#pragma once
// Node utilities for the window code and the scripts (`Custom.Util`): node
// lookup by name and path, showing and hiding, re-parenting that keeps a UI
// node's layout, time and number helpers, a JSON key lookup, screen capture
// (through the installed renderer) and platform questions.
//
// The child search (FindChild), used throughout the UI: a name holding "/" is
// a relative path below the parent; otherwise the direct child of that name;
// otherwise the first node of that name among the parent and everything below
// it, inactive nodes included, depth-first (the parent first, then each child
// followed by its own descendants).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/DateTime.h"
#include "engine/Math.h"
#include "engine/Node.h"
#include "engine/TimeSpan.h"
#include "engine/Variant.h"

namespace engine {
class Texture;
}

namespace Custom {

class Util {
public:
    Util() = delete;

    // ---- node lookup ----
    // The child search above. An unset parent logs
    // "Custom.Util.FindChild:在节点{0}下查找子节点{1}" and yields nothing.
    static engine::Node* FindChild(engine::Node* parent, const std::string& childName);
    // Children first, each child's subtree before the next child; a "/" name is a path.
    static engine::Node* FindChildByDFS(engine::Node* parent, const std::string& childName);
    // Level by level; a "/" name is a path.
    static engine::Node* FindChildByBFS(engine::Node* parent, const std::string& childName);
    // An active node of the scene by name or path; failing that, the longest
    // active prefix of the path and the rest below it (inactive nodes included).
    static engine::Node* Find(const std::string& name);
    static std::vector<engine::Node*> GetSortTransformChildList(engine::Node* myTran);
    // "/" and the names from the top of the scene down ("/A/B/C").
    static std::string GetFullName(engine::Node* tran);
    // The first component of the type named `type` (or derived from it).
    static engine::Component* GetComponentByString(engine::Node* parent,
                                                   const std::string& childName,
                                                   const std::string& type);
    static engine::Component* GetComponentByString(engine::Node* tran, const std::string& type);

    // ---- showing and hiding ----
    static void SetActive(engine::Node* trans, bool visible);
    static void SetActive(const std::string& name, bool active);
    static void SetActive(engine::Component* com, bool active);
    static void SetActiveChild(engine::Node* parent, const std::string& childName, bool active);
    static void SetActiveChildren(const std::string& name, bool active);
    static bool SetActiveRecursion(const std::string& name, bool active);
    static bool SetActiveRecursionByRecursion(const std::string& name, bool active);
    // Activating also activates the inactive ancestors up to the first active
    // one; deactivating touches the node only. Always false.
    static bool SetActiveRecursion(engine::Node* tran, bool active);
    static void DestroyNode(engine::Component* com);
    static void SetLayer(engine::Node* go, int layer, bool recursion);
    // Enables the node's animation state machine (a component of the type
    // "Animator") and plays the named state; nothing without one.
    static void PlayAnimation(engine::Node* go, const std::string& animationName);

    // ---- placement ----
    static void SetPosition(engine::Node* trans, engine::Vector3 pos);
    static void SetPosition(engine::Node* trans, float x, float y, float z);
    static void SetLocalPosition(engine::Node* trans, engine::Vector3 pos);
    static void SetLocalPosition(engine::Node* trans, float x, float y, float z);
    static void SetParentWithLocalInfo(engine::Node* tran, engine::Node* parent);
    static void SetUIParentWithLocalInfo(engine::Node* tran, engine::Node* parent);

    // ---- values ----
    static void Assert(bool bTrue);
    // "\u" escapes (four hexadecimal digits) decoded; "特殊字符无法显示" when one is broken.
    static std::string UnicodeToString(const std::string& sIn);
    static engine::DateTime GetTime(int64_t timeStamp);
    static engine::TimeSpan GetTimeSpan(int64_t timeStamp);
    static bool Approximately(float a, float b, float admissibleValue);
    static int Compare(int64_t a, int64_t b);
    static float Divide(int64_t a, int64_t b);
    // The remainder with the sign of `a`; 0 (with an error) for a zero divisor.
    static double Mod(int64_t a, int64_t b);
    static double Multiply(int64_t a, double b);
    // The value of a top-level key of a JSON object (nil when absent); text that
    // is not a non-empty JSON object logs "DecodeJson error" and yields nil.
    static engine::Variant GetValueByDecodeJson(const std::string& jsonStr,
                                                const std::string& keyStr);
    static std::string GetUniqueID();
    static std::map<std::string, std::string> NewDictionaryStrObj();
    static std::map<std::string, engine::Variant> ConvertToObjectDict(
        const std::map<std::string, std::string>& dict);

    // ---- platform ----
    static bool IsIOS();
    static bool IsAndroid();
    static bool IsPC();
    static bool IsEditor();
    static bool IsProcessorArch64();
    // In a frame where the primary button went down or the first touch began:
    // whether that pointer is over a UI element.
    static bool IsMouseOnUI();
    // Writes the screen as a JPEG of `quality` (1 to 100) to `out_path` (relative:
    // in the cache). Missing folders are made inside the package, data and cache
    // folders only; failures are logged.
    static void Capture(const std::string& out_path, int quality);
    // The `rect` area of what `camera` shows at the rectangle's size (kept for the run).
    static engine::Texture* CaptureCamera(engine::Node* camera, engine::Rect rect);

    // Limits of GetValueByDecodeJson.
    static constexpr size_t kMaxJsonBytes = size_t{8} * 1024 * 1024;
    static constexpr int kMaxJsonDepth = 128;
};

}  // namespace Custom
