#include "script/ComponentDriver.h"

#include "engine/Debug.h"
#include "engine/Node.h"
#include "engine/World.h"

namespace Custom {

using engine::Variant;

// Runs one callback, or does nothing when the field is empty. Catching std::exception here lets
// the calling handler carry on after a script error; OnDestroy relies on this to reach UnInit.
// Other exception types still pass through. args only views the caller's local Variants, so it is
// valid just for the duration of the call.
void ComponentDriver::Fire(const engine::FunctionPtr& f, std::span<const Variant> args) {
    if (!f) return;
    try {
        f->Run(args);
    } catch (const std::exception& e) {
        engine::Debug::LogException(e);
    }
}

// A null node gives null rather than a driver. Looking for an existing driver before adding one
// means repeated calls for the same node share one set of callbacks.
ComponentDriver* ComponentDriver::Get(engine::Node* node) {
    if (!node) return nullptr;
    if (auto* d = node->GetComponent<ComponentDriver>()) return d;
    return node->AddComponent<ComponentDriver>();
}

// Unlike Get, this needs no lookup because the node is new. The caller fills the callback fields
// afterwards; an event that arrives while its field is still empty is dropped, not replayed later.
ComponentDriver* ComponentDriver::NewInstance() {
    engine::Node* node = engine::Node::Create();
    return node->AddComponent<ComponentDriver>();
}

void ComponentDriver::Init() {
    if (m_Subscribed) return;
    m_Subscribed = true;
    auto& w = engine::World::Instance();
    engine::Ref<ComponentDriver> self(this);
    m_LoadedId = w.sceneLoaded.Add([self](const engine::SceneHandle& s, engine::LoadSceneMode m) {
        if (auto* d = self.Get()) d->OnSceneLoaded(s, m);
    });
    m_UnloadedId = w.sceneUnloaded.Add([self](const engine::SceneHandle& s) {
        if (auto* d = self.Get()) d->OnSceneUnloaded(s);
    });
    m_ActiveId = w.activeSceneChanged.Add(
        [self](const engine::SceneHandle& a, const engine::SceneHandle& b) {
            if (auto* d = self.Get()) d->OnActiveSceneChanged(a, b);
        });
}

// Uses the ids saved by Init, so without a matching Init it must do nothing. Clearing the flag
// also lets a later Init subscribe afresh.
void ComponentDriver::UnInit() {
    if (!m_Subscribed) return;
    m_Subscribed = false;
    auto& w = engine::World::Instance();
    w.sceneLoaded.Remove(m_LoadedId);
    w.sceneUnloaded.Remove(m_UnloadedId);
    w.activeSceneChanged.Remove(m_ActiveId);
}

// Does not subscribe to scene events; that waits for Start, so a scene change between the two is
// not forwarded unless Init was called by hand.
void ComponentDriver::Awake() {
    Fire(m_OnCreate);
}

void ComponentDriver::Start() {
    // Subscribing comes before the callback, so a scene change started by m_OnBegin already
    // reaches the scene handlers.
    Init();
    Fire(m_OnBegin);
}

// A frame callback left unset takes the driver out of that event's list until
// one is set (the fields' setters bring it back).
void ComponentDriver::FixedUpdate() {
    if (!m_OnPhysicsStep) return LeaveFrameHook(FrameHook::Fixed);
    Fire(m_OnPhysicsStep);
}
void ComponentDriver::Update() {
    if (!m_OnFrame) return LeaveFrameHook(FrameHook::Update);
    Fire(m_OnFrame);
}
void ComponentDriver::LateUpdate() {
    if (!m_OnAfterFrame) return LeaveFrameHook(FrameHook::Late);
    Fire(m_OnAfterFrame);
}

void ComponentDriver::SetFrameCallback(engine::FunctionPtr ComponentDriver::*field,
                                       engine::FunctionPtr callback) {
    this->*field = std::move(callback);
    if (this->*field) ResumeFrameHooks();
}
void ComponentDriver::OnEnable() {
    Fire(m_OnActivate);
}
void ComponentDriver::OnDisable() {
    Fire(m_OnDeactivate);
}

void ComponentDriver::OnDestroy() {
    // The script hears of the removal first, while the driver is still subscribed; the
    // subscriptions are dropped afterwards.
    Fire(m_OnRemoved);
    UnInit();
}

void ComponentDriver::OnApplicationFocus(bool hasFocus) {
    // The braces below form a span of one element over this local, which outlives the call to
    // Fire.
    Variant a(hasFocus);
    Fire(m_OnAppFocus, {&a, 1});
}

void ComponentDriver::OnApplicationPause(bool paused) {
    Variant a(paused);
    Fire(m_OnAppPause, {&a, 1});
}

void ComponentDriver::OnApplicationQuit() {
    Fire(m_OnAppQuit);
}

namespace {
// Wraps an engine struct for scripts through reflection. The field names a script can read on
// contact and scene records are registered in BindObjects and BindScenes.
template <typename T>
Variant Record(const T& value) {
    return engine::reflect::ToVariant(value);
}
}  // namespace

void ComponentDriver::OnCollisionEnter(const engine::Collision& c) {
    // Fire would skip an empty callback too, but testing here first avoids building a record that
    // nobody will read. The other contact handlers and the scene handlers do the same.
    if (!m_OnContactBegin) return;
    Variant a = Record(c);
    Fire(m_OnContactBegin, {&a, 1});
}
void ComponentDriver::OnCollisionExit(const engine::Collision& c) {
    if (!m_OnContactEnd) return;
    Variant a = Record(c);
    Fire(m_OnContactEnd, {&a, 1});
}
void ComponentDriver::OnCollisionStay(const engine::Collision& c) {
    if (!m_OnContactStay) return;
    Variant a = Record(c);
    Fire(m_OnContactStay, {&a, 1});
}
// The 2D handlers have their own fields, so a script that wants both 2D and 3D contacts must set
// both callbacks.
void ComponentDriver::OnCollisionEnter2D(const engine::Collision2D& c) {
    if (!m_OnContactBegin2D) return;
    Variant a = Record(c);
    Fire(m_OnContactBegin2D, {&a, 1});
}
void ComponentDriver::OnCollisionExit2D(const engine::Collision2D& c) {
    if (!m_OnContactEnd2D) return;
    Variant a = Record(c);
    Fire(m_OnContactEnd2D, {&a, 1});
}
void ComponentDriver::OnCollisionStay2D(const engine::Collision2D& c) {
    if (!m_OnContactStay2D) return;
    Variant a = Record(c);
    Fire(m_OnContactStay2D, {&a, 1});
}

// Object pointers go straight into a Variant without Record, so the test for an empty callback is
// left to Fire.
void ComponentDriver::OnParticleCollision(engine::Node* other) {
    Variant a(other);
    Fire(m_OnParticleHit, {&a, 1});
}
void ComponentDriver::OnParticleTrigger() {
    Fire(m_OnParticleZone);
}

void ComponentDriver::OnTriggerEnter(engine::Collider* other) {
    Variant a(other);
    Fire(m_OnZoneEnter, {&a, 1});
}
void ComponentDriver::OnTriggerExit(engine::Collider* other) {
    Variant a(other);
    Fire(m_OnZoneExit, {&a, 1});
}
void ComponentDriver::OnTriggerStay(engine::Collider* other) {
    Variant a(other);
    Fire(m_OnZoneStay, {&a, 1});
}
void ComponentDriver::OnTriggerEnter2D(engine::Collider2D* other) {
    Variant a(other);
    Fire(m_OnZoneEnter2D, {&a, 1});
}
void ComponentDriver::OnTriggerExit2D(engine::Collider2D* other) {
    Variant a(other);
    Fire(m_OnZoneExit2D, {&a, 1});
}
void ComponentDriver::OnTriggerStay2D(engine::Collider2D* other) {
    Variant a(other);
    Fire(m_OnZoneStay2D, {&a, 1});
}

void ComponentDriver::OnBecameInvisible() {
    Fire(m_OnHidden);
}
void ComponentDriver::OnBecameVisible() {
    Fire(m_OnShown);
}
void ComponentDriver::OnWillRenderObject() {
    Fire(m_OnBeforeObjectDraw);
}
void ComponentDriver::OnPreCull() {
    Fire(m_OnBeforeCull);
}
void ComponentDriver::OnPreRender() {
    Fire(m_OnBeforeDraw);
}
void ComponentDriver::OnPostRender() {
    Fire(m_OnAfterDraw);
}

void ComponentDriver::OnRenderImage(engine::Texture* source, engine::Texture* destination) {
    // Position matters to the script: source is the first argument and destination the second. The
    // array converts to a two-element span by itself.
    Variant a[] = {Variant(source), Variant(destination)};
    Fire(m_OnImageFilter, a);
}

void ComponentDriver::OnRenderObject() {
    Fire(m_OnObjectDraw);
}

// Called from the lambda in Init rather than by the engine as an override, so it only runs while
// the driver is subscribed.
void ComponentDriver::OnSceneLoaded(const engine::SceneHandle& scene, engine::LoadSceneMode mode) {
    if (!m_OnSceneLoaded) return;
    Variant a[] = {Record(scene), Variant(mode)};
    Fire(m_OnSceneLoaded, a);
}

void ComponentDriver::OnSceneUnloaded(const engine::SceneHandle& scene) {
    if (!m_OnSceneUnloaded) return;
    Variant a = Record(scene);
    Fire(m_OnSceneUnloaded, {&a, 1});
}

// Also published in Reflect, so a script can call it directly; that runs the callback just as a
// real scene change would.
void ComponentDriver::OnActiveSceneChanged(const engine::SceneHandle& previous,
                                           const engine::SceneHandle& next) {
    if (!m_OnActiveSceneChanged) return;
    Variant a[] = {Record(previous), Record(next)};
    Fire(m_OnActiveSceneChanged, a);
}

void ComponentDriver::Reflect(engine::TypeBuilder<ComponentDriver>& t) {
    t.Name("ComponentDriver").Base<engine::Component>();
    t.Field("m_OnCreate", &ComponentDriver::m_OnCreate)
        .Field("m_OnBegin", &ComponentDriver::m_OnBegin)
        .FieldOf(
            "m_OnPhysicsStep", [](const ComponentDriver& d) { return d.m_OnPhysicsStep; },
            [](ComponentDriver& d, engine::FunctionPtr f) {
                d.SetFrameCallback(&ComponentDriver::m_OnPhysicsStep, std::move(f));
            })
        .FieldOf(
            "m_OnFrame", [](const ComponentDriver& d) { return d.m_OnFrame; },
            [](ComponentDriver& d, engine::FunctionPtr f) {
                d.SetFrameCallback(&ComponentDriver::m_OnFrame, std::move(f));
            })
        .FieldOf(
            "m_OnAfterFrame", [](const ComponentDriver& d) { return d.m_OnAfterFrame; },
            [](ComponentDriver& d, engine::FunctionPtr f) {
                d.SetFrameCallback(&ComponentDriver::m_OnAfterFrame, std::move(f));
            })
        .Field("m_OnActivate", &ComponentDriver::m_OnActivate)
        .Field("m_OnDeactivate", &ComponentDriver::m_OnDeactivate)
        .Field("m_OnRemoved", &ComponentDriver::m_OnRemoved)
        .Field("m_OnSceneLoaded", &ComponentDriver::m_OnSceneLoaded)
        .Field("m_OnSceneUnloaded", &ComponentDriver::m_OnSceneUnloaded)
        .Field("m_OnActiveSceneChanged", &ComponentDriver::m_OnActiveSceneChanged)
        .Field("m_OnAppFocus", &ComponentDriver::m_OnAppFocus)
        .Field("m_OnAppPause", &ComponentDriver::m_OnAppPause)
        .Field("m_OnAppQuit", &ComponentDriver::m_OnAppQuit)
        .Field("m_OnContactBegin", &ComponentDriver::m_OnContactBegin)
        .Field("m_OnContactEnd", &ComponentDriver::m_OnContactEnd)
        .Field("m_OnContactStay", &ComponentDriver::m_OnContactStay)
        .Field("m_OnContactBegin2D", &ComponentDriver::m_OnContactBegin2D)
        .Field("m_OnContactEnd2D", &ComponentDriver::m_OnContactEnd2D)
        .Field("m_OnContactStay2D", &ComponentDriver::m_OnContactStay2D)
        .Field("m_OnParticleHit", &ComponentDriver::m_OnParticleHit)
        .Field("m_OnParticleZone", &ComponentDriver::m_OnParticleZone)
        .Field("m_OnZoneEnter", &ComponentDriver::m_OnZoneEnter)
        .Field("m_OnZoneExit", &ComponentDriver::m_OnZoneExit)
        .Field("m_OnZoneStay", &ComponentDriver::m_OnZoneStay)
        .Field("m_OnZoneEnter2D", &ComponentDriver::m_OnZoneEnter2D)
        .Field("m_OnZoneExit2D", &ComponentDriver::m_OnZoneExit2D)
        .Field("m_OnZoneStay2D", &ComponentDriver::m_OnZoneStay2D)
        .Field("m_OnHidden", &ComponentDriver::m_OnHidden)
        .Field("m_OnShown", &ComponentDriver::m_OnShown)
        .Field("m_OnBeforeObjectDraw", &ComponentDriver::m_OnBeforeObjectDraw)
        .Field("m_OnBeforeCull", &ComponentDriver::m_OnBeforeCull)
        .Field("m_OnBeforeDraw", &ComponentDriver::m_OnBeforeDraw)
        .Field("m_OnAfterDraw", &ComponentDriver::m_OnAfterDraw)
        .Field("m_OnImageFilter", &ComponentDriver::m_OnImageFilter)
        .Field("m_OnObjectDraw", &ComponentDriver::m_OnObjectDraw);
    t.Method("Get", &ComponentDriver::Get)
        .Method("NewInstance", &ComponentDriver::NewInstance)
        .Method("SetZoneEnter", &ComponentDriver::SetZoneEnter)
        .Method("OnActiveSceneChanged", &ComponentDriver::OnActiveSceneChanged)
        .Method("OnPostRender", &ComponentDriver::OnPostRender);
}

}  // namespace Custom
