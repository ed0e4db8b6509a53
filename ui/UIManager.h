#pragma once
// The window manager: owns the two parents of every window (the UI root, a
// canvas of the scene, and the top root "TopRoot" below it, whose windows draw
// above) and opens, hides and closes windows by name. A window is the node of
// a UI template carrying a UIWindows component; its name is its node's name
// under its root and the base name of its template ("PanelShop" is the bundle
// "PanelShop.template", or Resources/UI/PanelShop.json).
//
// Scripts hear of windows through four hooks, each called with the window
// name and its UIWindows: the script host sets m_ShowWindow and m_HideWindow
// to "UIMgr.ShowWindowEvent" / "UIMgr.HideWindowEvent"; m_CreateWindow and
// m_DestroyWindow are the scripts' own. A plain singleton; main thread only.
#include <string>
#include <vector>

#include "engine/Node.h"
#include "engine/Object.h"
#include "engine/TypeRegistry.h"
#include "engine/Variant.h"
#include "shell/Singleton.h"

namespace Custom {

class UIWindows;

class UIManager : public Singleton<UIManager> {
public:
    // Cached roots: found on first use and again once destroyed (a scene change).
    engine::Ref<engine::Node> m_UIRootRectTransform;
    engine::Ref<engine::Node> m_UITopRoot;
    // Hooks, each called with (window name, UIWindows); unset: nothing is called.
    engine::FunctionPtr m_CreateWindow;
    engine::FunctionPtr m_DestroyWindow;
    engine::FunctionPtr m_ShowWindow;
    engine::FunctionPtr m_HideWindow;

    // The UI root / top root, looked for when unset or destroyed; null when none is found.
    engine::Node* UIRoot();
    engine::Node* UITopRoot();
    // Finds both roots: the only active canvas, or the first named "UIRoot" of
    // several; the top root is "TopRoot" below it.
    void InitRootNode();
    // For hosts whose scenes may well have no canvas (`brio script` runs game
    // logic headless, where the ping panel of each new scene still looks for the
    // roots): a missing canvas is said once, as a warning, until a canvas is
    // found again. Otherwise every look without a canvas logs it as an error.
    static inline bool NoCanvasIsExpected = false;

    // Opens the window under the UI root (the top root with isTopRoot, or
    // `parent`): a window already there is activated (no show event); otherwise
    // an instance of its template is made, named, given a UIWindows with its
    // bind list, and its show event raised. The window, or null (logged) when
    // there is no template or no parent.
    UIWindows* OpenWindow(const std::string& windowName);
    UIWindows* OpenWindow(const std::string& windowName, bool isTopRoot);
    UIWindows* OpenWindow(const std::string& windowName, engine::Node* parent);

    // Deactivates the window (its hide event follows from UIWindows).
    void HideWindow(engine::Node* go);
    void HideWindow(const std::string& windowName);
    void HideWindow(const std::string& windowName, engine::Node* parent);
    // Detaches the window and hands it back to the resource facade, which
    // destroys (or parks) it and releases its bundle.
    void CloseWindow(engine::Node* go);
    void CloseWindow(const std::string& windowName);
    void CloseWindow(const std::string& windowName, engine::Node* parent);
    // Closes every window named `windowName` (letter case ignored: bundle
    // names are lower case) and opens the shown ones again under the same
    // parent at the same place among their siblings, from their template as
    // it is now (a template changed on disk): each shown one is hidden (its
    // hide event), closed, then opened (its show event). Hidden ones stay
    // closed; the next OpenWindow builds them anew. The names of the windows
    // closed, as their nodes spell them.
    std::vector<std::string> ReopenWindows(const std::string& windowName);

    // Closes every direct child of the root, whatever it carries.
    void CloseAllWindowInRoot();
    void CloseAllWindowInTopRoot();
    void CloseAllWindow();

    void TriggerWindowCreateEvent(const std::string& windowsName, UIWindows* window);
    void TriggerWindowDestroyEvent(const std::string& windowsName, UIWindows* window);
    void TriggerWindowShowEvent(const std::string& windowsName, UIWindows* window);
    void TriggerWindowHideEvent(const std::string& windowsName, UIWindows* window);

    // True while the show hook is set (the script host has bound it).
    bool IsInit() const { return m_ShowWindow != nullptr; }

    // The direct child (or relative path) of `parent`; an empty name logs
    // "UIManager.FindChild:查找节点{0}的子节点错误,子节点名为空" and yields null.
    static engine::Node* FindChild(engine::Node* parent, const std::string& childName);

    static void Reflect(engine::TypeBuilder<UIManager>& t);

private:
    bool m_NoCanvasSaid = false;  // with NoCanvasIsExpected
    // The window named `windowName`: the direct child of `parent`, else the
    // first active UIWindows of the scenes on a node of that name.
    engine::Node* FindWindow(const std::string& windowName, engine::Node* parent);
    static void Raise(const engine::FunctionPtr& hook, const std::string& name, UIWindows* window);
};

}  // namespace Custom
