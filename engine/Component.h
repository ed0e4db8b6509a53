#pragma once
// Components: behaviour attached to a node, driven by the engine's lifecycle.
// Order: Awake, OnEnable, Start (before the first frame), FixedUpdate, Update,
// LateUpdate, OnDisable, OnDestroy; app focus, pause and quit; contact,
// trigger, visibility and camera events are raised through World's API.
#include <memory>
#include <string>
#include <string_view>

#include "engine/Math.h"
#include "engine/Object.h"

namespace engine {

class Node;
class Routine;
class RoutineHandle;
class Collider;
class Collider2D;
class Texture;
struct Scene;
using RoutinePtr = std::shared_ptr<RoutineHandle>;

// 3D and 2D contact records.
struct Collision {
    Ref<Node> node;          // the other node
    Ref<Collider> collider;  // the other collider
    Vector3 point;
    Vector3 relativeVelocity;
};
struct Collision2D {
    Ref<Node> node;
    Ref<Collider2D> collider;
    Vector2 point;
    Vector2 relativeVelocity;
};

class Component : public Object {
public:
    Component();
    ~Component() override;

    Node* GetNode() const { return m_Node; }
    Node& node() const { return *m_Node; }

    bool GetEnabled() const { return m_Enabled; }
    void SetEnabled(bool enabled);
    // Enabled, on a node active in the hierarchy, and not destroyed.
    bool IsActiveAndEnabled() const;

    // Routines hosted by this component; they end when it is destroyed.
    RoutinePtr StartCoroutine(Routine routine);
    void StopCoroutine(const RoutinePtr& routine);
    void StopAllCoroutines();

    // Calls the method `name` after `delay` seconds of game time (0: with the
    // next frame's updates). Looks the method up through InvokeMethod, then the
    // type registry; a miss logs a warning.
    void Invoke(std::string_view name, double delay);
    void CancelInvoke();
    // Name-based call used by Invoke; derived classes may answer names here.
    virtual bool InvokeMethod(std::string_view name);

    // Lifecycle.
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void FixedUpdate();
    virtual void Update();
    virtual void LateUpdate();
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationFocus(bool /*hasFocus*/) {}
    virtual void OnApplicationPause(bool /*paused*/) {}
    virtual void OnApplicationQuit() {}
    virtual void OnGUI();

    // Contacts and trigger zones.
    virtual void OnCollisionEnter(const Collision&) {}
    virtual void OnCollisionExit(const Collision&) {}
    virtual void OnCollisionStay(const Collision&) {}
    virtual void OnCollisionEnter2D(const Collision2D&) {}
    virtual void OnCollisionExit2D(const Collision2D&) {}
    virtual void OnCollisionStay2D(const Collision2D&) {}
    virtual void OnParticleCollision(Node* /*other*/) {}
    virtual void OnParticleTrigger() {}
    virtual void OnTriggerEnter(Collider*) {}
    virtual void OnTriggerExit(Collider*) {}
    virtual void OnTriggerStay(Collider*) {}
    virtual void OnTriggerEnter2D(Collider2D*) {}
    virtual void OnTriggerExit2D(Collider2D*) {}
    virtual void OnTriggerStay2D(Collider2D*) {}
    // Visibility and camera events.
    virtual void OnBecameInvisible() {}
    virtual void OnBecameVisible() {}
    virtual void OnWillRenderObject() {}
    virtual void OnPreCull() {}
    virtual void OnPreRender() {}
    virtual void OnPostRender() {}
    virtual void OnRenderImage(Texture* /*source*/, Texture* /*destination*/) {}
    virtual void OnRenderObject() {}

    // Lifecycle bookkeeping (read by World).
    bool IsAwake() const { return m_Awoken; }
    bool HasStarted() const { return m_Started; }

protected:
    // For a component whose frame events depend on its state (a script's
    // callbacks): called from FixedUpdate, Update or LateUpdate, the component
    // leaves that event's list after the call, so an idle one costs nothing per
    // frame; ResumeFrameHooks puts it back in every list it left.
    enum class FrameHook { Fixed, Update, Late };
    void LeaveFrameHook(FrameHook hook);
    void ResumeFrameHooks();

private:
    friend class Node;
    friend class World;
    Node* m_Node = nullptr;
    bool m_Enabled = true;
    bool m_Awoken = false;
    bool m_Started = false;
    bool m_Live = false;  // OnEnable ran and OnDisable has not
    // Set when the base frame hooks run: the component receives no such event.
    bool m_NoFixedUpdate = false;
    bool m_NoUpdate = false;
    bool m_NoLateUpdate = false;
    bool m_NoGUI = false;
    bool m_StartPending = false;
    bool m_TornDown = false;     // its destroy event has run (or it never woke)
    bool m_HasRoutines = false;  // routines or delayed calls were started for it
    int m_FixedSlot = -1, m_UpdateSlot = -1, m_LateSlot = -1, m_GUISlot = -1;
};

// Collider markers for contact and trigger events.
class Collider : public Component {
public:
    bool isTrigger = false;
};
class Collider2D : public Component {
public:
    bool isTrigger = false;
};

}  // namespace engine
