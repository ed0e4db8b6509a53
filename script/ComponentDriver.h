#pragma once
// The bridge that lets scripts behave like components: scripts attach it to a
// node (or make a fresh node with one) and fill its callback fields with Lua
// functions; it forwards every engine event of its node, and the engine's
// scene events, to those callbacks. An unset callback ignores its event. A
// callback is read when its event happens, and errors in it are logged.
#include <span>

#include "engine/Asset.h"
#include "engine/Component.h"
#include "engine/Scene.h"
#include "engine/TypeRegistry.h"
#include "engine/Variant.h"

namespace Custom {

class ComponentDriver : public engine::Component {
public:
    engine::FunctionPtr m_OnCreate;
    engine::FunctionPtr m_OnBegin;
    engine::FunctionPtr m_OnPhysicsStep;
    engine::FunctionPtr m_OnFrame;
    engine::FunctionPtr m_OnAfterFrame;
    engine::FunctionPtr m_OnActivate;
    engine::FunctionPtr m_OnDeactivate;
    engine::FunctionPtr m_OnRemoved;
    engine::FunctionPtr m_OnSceneLoaded;         // (scene, load mode)
    engine::FunctionPtr m_OnSceneUnloaded;       // (scene)
    engine::FunctionPtr m_OnActiveSceneChanged;  // (previous, new)
    engine::FunctionPtr m_OnAppFocus;            // (has focus)
    engine::FunctionPtr m_OnAppPause;            // (paused)
    engine::FunctionPtr m_OnAppQuit;
    engine::FunctionPtr m_OnContactBegin;  // (3D contact record)
    engine::FunctionPtr m_OnContactEnd;
    engine::FunctionPtr m_OnContactStay;
    engine::FunctionPtr m_OnContactBegin2D;  // (2D contact record)
    engine::FunctionPtr m_OnContactEnd2D;
    engine::FunctionPtr m_OnContactStay2D;
    engine::FunctionPtr m_OnParticleHit;  // (other node)
    engine::FunctionPtr m_OnParticleZone;
    engine::FunctionPtr m_OnZoneEnter;  // (other 3D collider)
    engine::FunctionPtr m_OnZoneExit;
    engine::FunctionPtr m_OnZoneStay;
    engine::FunctionPtr m_OnZoneEnter2D;  // (other 2D collider)
    engine::FunctionPtr m_OnZoneExit2D;
    engine::FunctionPtr m_OnZoneStay2D;
    engine::FunctionPtr m_OnHidden;
    engine::FunctionPtr m_OnShown;
    engine::FunctionPtr m_OnBeforeObjectDraw;
    engine::FunctionPtr m_OnBeforeCull;
    engine::FunctionPtr m_OnBeforeDraw;
    engine::FunctionPtr m_OnAfterDraw;
    engine::FunctionPtr m_OnImageFilter;  // (source image, destination image)
    engine::FunctionPtr m_OnObjectDraw;

    // The node's driver; one is added when it has none.
    static ComponentDriver* Get(engine::Node* node);
    // A new empty node with a new driver.
    static ComponentDriver* NewInstance();
    void SetZoneEnter(engine::FunctionPtr callback) { m_OnZoneEnter = std::move(callback); }
    // Sets a frame callback (m_OnPhysicsStep, m_OnFrame, m_OnAfterFrame): the
    // driver rejoins the frame lists it left while the callback was unset.
    void SetFrameCallback(engine::FunctionPtr ComponentDriver::*field,
                          engine::FunctionPtr callback);

    // Subscribes / unsubscribes the scene handlers.
    void Init();
    void UnInit();
    bool IsSubscribed() const { return m_Subscribed; }

    // ---- engine events ----
    void Awake() override;
    void Start() override;
    void FixedUpdate() override;
    void Update() override;
    void LateUpdate() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void OnApplicationFocus(bool hasFocus) override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationQuit() override;
    void OnCollisionEnter(const engine::Collision& c) override;
    void OnCollisionExit(const engine::Collision& c) override;
    void OnCollisionStay(const engine::Collision& c) override;
    void OnCollisionEnter2D(const engine::Collision2D& c) override;
    void OnCollisionExit2D(const engine::Collision2D& c) override;
    void OnCollisionStay2D(const engine::Collision2D& c) override;
    void OnParticleCollision(engine::Node* other) override;
    void OnParticleTrigger() override;
    void OnTriggerEnter(engine::Collider* other) override;
    void OnTriggerExit(engine::Collider* other) override;
    void OnTriggerStay(engine::Collider* other) override;
    void OnTriggerEnter2D(engine::Collider2D* other) override;
    void OnTriggerExit2D(engine::Collider2D* other) override;
    void OnTriggerStay2D(engine::Collider2D* other) override;
    void OnBecameInvisible() override;
    void OnBecameVisible() override;
    void OnWillRenderObject() override;
    void OnPreCull() override;
    void OnPreRender() override;
    void OnPostRender() override;
    void OnRenderImage(engine::Texture* source, engine::Texture* destination) override;
    void OnRenderObject() override;

    // ---- scene handlers ----
    void OnSceneLoaded(const engine::SceneHandle& scene, engine::LoadSceneMode mode);
    void OnSceneUnloaded(const engine::SceneHandle& scene);
    void OnActiveSceneChanged(const engine::SceneHandle& previous, const engine::SceneHandle& next);

    static void Reflect(engine::TypeBuilder<ComponentDriver>& t);

private:
    static void Fire(const engine::FunctionPtr& f, std::span<const engine::Variant> args = {});
    int m_LoadedId = 0, m_UnloadedId = 0, m_ActiveId = 0;
    bool m_Subscribed = false;
};

}  // namespace Custom
