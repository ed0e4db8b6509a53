// Lua exposure of the engine layer: objects, nodes, components, scenes, time,
// platform facts, the log, the resource store, web requests and the records
// that engine events carry.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Asset.h"
#include "engine/Component.h"
#include "engine/DateTime.h"
#include "engine/Debug.h"
#include "engine/Node.h"
#include "engine/Platform.h"
#include "engine/Resources.h"
#include "engine/Scene.h"
#include "engine/Template.h"
#include "engine/TypeRegistry.h"
#include "engine/WebRequest.h"
#include "engine/World.h"
#include "script/BindSupport.h"
#include "script/LuaBinding.h"
#include "script/ReflectionTool.h"

namespace brio::lua {

using engine::TypeBuilder;
using engine::TypeRegistry;

template <typename T>
TypeBuilder<T> Extend() {
    return TypeBuilder<T>(const_cast<engine::TypeInfo&>(TypeRegistry::Get<T>()));
}

namespace {

// Static classes of the engine as scripts see them.
struct TimeApi {};
struct ApplicationApi {};
struct DebugApi {};
struct ResourcesApi {};
struct SceneManagerApi {};

const engine::TypeInfo* TypeOfComponent(const engine::Component& c) {
    return TypeRegistry::Instance().FindByObject(c);
}

engine::Component* FindComponent(const engine::Node& n, const Custom::TypeRef& type) {
    if (!type) return nullptr;
    for (auto& c : n.Components()) {
        if (c->IsDestroying()) continue;
        const engine::TypeInfo* t = TypeOfComponent(*c);
        if (t && t->IsA(type.get())) return c.get();
    }
    return nullptr;
}

void CollectComponents(const engine::Node& n, const Custom::TypeRef& type, bool children,
                       bool includeInactive, std::vector<engine::Component*>& out) {
    if (children && !includeInactive && !n.GetActiveInHierarchy()) return;
    for (auto& c : n.Components()) {
        if (c->IsDestroying()) continue;
        const engine::TypeInfo* t = TypeOfComponent(*c);
        if (t && type && t->IsA(type.get())) out.push_back(c.get());
    }
    if (children)
        for (auto& ch : n.Children()) CollectComponents(*ch, type, true, includeInactive, out);
}

void BindObjects() {
    Extend<engine::Object>()
        .Method("Destroy", [](engine::Object* o) { engine::World::Instance().Destroy(o); })
        .Method("Destroy", [](engine::Object* o,
                              double delay) { engine::World::Instance().Destroy(o, delay); })
        .Method("DestroyImmediate",
                [](engine::Object* o) { engine::World::Instance().DestroyImmediate(o); })
        .Method("DontDestroyOnLoad",
                [](engine::Node* n) { engine::World::Instance().DontDestroyOnLoad(n); })
        .Method("Instantiate",
                [](engine::Node* original) { return engine::Instantiate(original, nullptr); })
        .Method("Instantiate", Overload<engine::Node*, engine::Node*>(&engine::Instantiate))
        .Method("Instantiate",
                [](const std::shared_ptr<engine::Template>& t) {
                    return t ? engine::Instantiate(*t, nullptr) : nullptr;
                })
        .Method("Instantiate",
                [](const std::shared_ptr<engine::Template>& t, engine::Node* parent) {
                    return t ? engine::Instantiate(*t, parent) : nullptr;
                });

    Extend<engine::Node>()
        .Method("New", [] { return engine::Node::Create(); })
        .Method("New", [](std::string name) { return engine::Node::Create(std::move(name)); })
        .Method("New", &engine::Node::Create)
        .Property("position", &engine::Node::GetPosition, &engine::Node::SetPosition)
        .Property("hasRect", &engine::Node::HasRect, &engine::Node::SetHasRect)
        .Property("rect", &engine::Node::GetRect, &engine::Node::SetRect)
        .Property(
            "scene",
            [](const engine::Node& n) { return engine::World::Instance().Handle(n.GetScene()); })
        .Method("GetRoot", &engine::Node::GetRoot)
        .MethodOf("IsChildOf",
                  [](engine::Node& n, engine::Node* other) { return other && n.IsChildOf(other); })
        .Method("SetParent", &engine::Node::SetParent)
        .MethodOf("AddComponent",
                  [](engine::Node& n, const Custom::TypeRef& type) -> engine::Component* {
                      if (!type || !type->addComponent)
                          throw engine::VariantError((type ? type->fullName : std::string("none")) +
                                                     " is not a component type");
                      return type->addComponent(&n);
                  })
        .MethodOf(
            "GetComponent",
            [](engine::Node& n, const Custom::TypeRef& type) { return FindComponent(n, type); })
        .MethodOf("GetComponents",
                  [](engine::Node& n, const Custom::TypeRef& type) {
                      std::vector<engine::Component*> out;
                      CollectComponents(n, type, false, true, out);
                      return out;
                  })
        .MethodOf("GetComponentInChildren",
                  [](engine::Node& n, const Custom::TypeRef& type) -> engine::Component* {
                      std::vector<engine::Component*> out;
                      CollectComponents(n, type, true, false, out);
                      return out.empty() ? nullptr : out.front();
                  })
        .MethodOf("GetComponentsInChildren",
                  [](engine::Node& n, const Custom::TypeRef& type, bool includeInactive) {
                      std::vector<engine::Component*> out;
                      CollectComponents(n, type, true, includeInactive, out);
                      return out;
                  });

    Extend<engine::Component>()
        .MethodOf("GetComponent",
                  [](engine::Component& c, const Custom::TypeRef& type) -> engine::Component* {
                      return c.GetNode() ? FindComponent(*c.GetNode(), type) : nullptr;
                  })
        .Method("CancelInvoke", &engine::Component::CancelInvoke);

    Extend<engine::LayoutRect>()
        .Name("LayoutRect")
        .Constructor<>()
        .Field("anchorMin", &engine::LayoutRect::anchorMin)
        .Field("anchorMax", &engine::LayoutRect::anchorMax)
        .Field("anchoredPosition", &engine::LayoutRect::anchoredPosition)
        .Field("sizeDelta", &engine::LayoutRect::sizeDelta)
        .Field("pivot", &engine::LayoutRect::pivot);

    Extend<engine::Collider>()
        .Name("Collider")
        .Base<engine::Component>()
        .Field("isTrigger", &engine::Collider::isTrigger);
    Extend<engine::Collider2D>()
        .Name("Collider2D")
        .Base<engine::Component>()
        .Field("isTrigger", &engine::Collider2D::isTrigger);
    Extend<engine::Texture>()
        .Name("Texture")
        .Base<engine::Object>()
        .Field("width", &engine::Texture::width)
        .Field("height", &engine::Texture::height)
        .Field("pixels", &engine::Texture::pixels);
    Extend<engine::Collision>()
        .Name("Collision")
        .Field("node", &engine::Collision::node)
        .Field("collider", &engine::Collision::collider)
        .Field("point", &engine::Collision::point)
        .Field("relativeVelocity", &engine::Collision::relativeVelocity);
    Extend<engine::Collision2D>()
        .Name("Collision2D")
        .Field("node", &engine::Collision2D::node)
        .Field("collider", &engine::Collision2D::collider)
        .Field("point", &engine::Collision2D::point)
        .Field("relativeVelocity", &engine::Collision2D::relativeVelocity);
}

void BindScenes() {
    Extend<engine::SceneHandle>()
        .Name("Scene")
        .Field("handle", &engine::SceneHandle::handle)
        .Field("name", &engine::SceneHandle::name)
        .Field("path", &engine::SceneHandle::path)
        .Field("buildIndex", &engine::SceneHandle::buildIndex)
        .Method("IsValid", &engine::SceneHandle::IsValid);
    Extend<engine::LoadSceneMode>()
        .Name("LoadSceneMode")
        .Value("Single", engine::LoadSceneMode::Single)
        .Value("Additive", engine::LoadSceneMode::Additive);
    Extend<engine::AsyncOperation>()
        .Name("AsyncOperation")
        .Field("isDone", &engine::AsyncOperation::isDone)
        .Field("progress", &engine::AsyncOperation::progress)
        .Field("allowSceneActivation", &engine::AsyncOperation::allowSceneActivation)
        .Field("sceneName", &engine::AsyncOperation::sceneName);
    Extend<SceneManagerApi>()
        .Name("SceneManager")
        .Method("LoadScene",
                [](const std::string& name) { return engine::World::Instance().LoadScene(name); })
        .Method("LoadScene",
                [](int buildIndex) { return engine::World::Instance().LoadScene(buildIndex); })
        .Method(
            "LoadSceneAsync",
            [](const std::string& name) { return engine::World::Instance().LoadSceneAsync(name); })
        .Method(
            "GetActiveScene",
            [] {
                return engine::World::Instance().Handle(engine::World::Instance().GetActiveScene());
            })
        .Method("GetRootNodes",
                [] {
                    std::vector<engine::Node*> out;
                    engine::World::Instance().ForEachRoot([&](engine::Node* n) {
                        out.push_back(n);
                        return false;
                    });
                    return out;
                })
        .Method("FindNode",
                [](const std::string& nameOrPath) {
                    return engine::World::Instance().FindNode(nameOrPath);
                })
        .StaticProperty("sceneCountInBuildSettings", [] {
            return static_cast<int>(engine::World::Instance().BuildScenes().size());
        });
}

void BindTime() {
    Extend<TimeApi>()
        .Name("Time")
        .StaticProperty("time", [] { return engine::World::Instance().time.time; })
        .StaticProperty("deltaTime", [] { return engine::World::Instance().time.deltaTime; })
        .StaticProperty("unscaledTime", [] { return engine::World::Instance().time.unscaledTime; })
        .StaticProperty("unscaledDeltaTime",
                        [] { return engine::World::Instance().time.unscaledDeltaTime; })
        .StaticProperty("realtimeSinceStartup",
                        [] { return engine::World::Instance().time.realtimeSinceStartup; })
        .StaticProperty("frameCount", [] { return engine::World::Instance().time.frameCount; })
        .StaticProperty("fixedTime", [] { return engine::World::Instance().time.fixedTime; })
        .StaticProperty(
            "timeScale", [] { return engine::World::Instance().time.timeScale; },
            [](double v) { engine::World::Instance().time.timeScale = v < 0 ? 0 : v; })
        .StaticProperty(
            "fixedDeltaTime", [] { return engine::World::Instance().time.fixedDeltaTime; },
            [](double v) {
                if (v > 0) engine::World::Instance().time.fixedDeltaTime = v;
            });
}

void BindPlatform() {
    Extend<engine::RuntimePlatform>()
        .Name("RuntimePlatform")
        .Value("OSXEditor", engine::RuntimePlatform::OSXEditor)
        .Value("OSXPlayer", engine::RuntimePlatform::OSXPlayer)
        .Value("WindowsPlayer", engine::RuntimePlatform::WindowsPlayer)
        .Value("OSXWebPlayer", engine::RuntimePlatform::OSXWebPlayer)
        .Value("WindowsWebPlayer", engine::RuntimePlatform::WindowsWebPlayer)
        .Value("WindowsEditor", engine::RuntimePlatform::WindowsEditor)
        .Value("IPhonePlayer", engine::RuntimePlatform::IPhonePlayer)
        .Value("Android", engine::RuntimePlatform::Android)
        .Value("LinuxPlayer", engine::RuntimePlatform::LinuxPlayer)
        .Value("LinuxEditor", engine::RuntimePlatform::LinuxEditor);
    Extend<engine::NetworkReachability>()
        .Name("NetworkReachability")
        .Value("NotReachable", engine::NetworkReachability::NotReachable)
        .Value("ReachableViaCarrierDataNetwork",
               engine::NetworkReachability::ReachableViaCarrierDataNetwork)
        .Value("ReachableViaLocalAreaNetwork",
               engine::NetworkReachability::ReachableViaLocalAreaNetwork);
    {
        auto b = Extend<engine::SystemLanguage>();
        b.Name("SystemLanguage");
        for (int i = 0; i <= static_cast<int>(engine::SystemLanguage::Unknown); ++i) {
            auto l = static_cast<engine::SystemLanguage>(i);
            b.Value(engine::SystemLanguageName(l), l);
        }
    }
    auto P = [] { return &engine::Platform::Instance(); };
    Extend<ApplicationApi>()
        .Name("Application")
        .StaticProperty(
            "platform", [P] { return P()->platform; },
            [P](engine::RuntimePlatform v) { P()->platform = v; })
        .StaticProperty(
            "systemLanguage", [P] { return P()->systemLanguage; },
            [P](engine::SystemLanguage v) { P()->systemLanguage = v; })
        .StaticProperty(
            "internetReachability", [P] { return P()->internetReachability; },
            [P](engine::NetworkReachability v) { P()->internetReachability = v; })
        .StaticProperty(
            "runInBackground", [P] { return P()->runInBackground; },
            [P](bool v) { P()->runInBackground = v; })
        .StaticProperty(
            "targetFrameRate", [P] { return P()->targetFrameRate; },
            [P](int v) { P()->targetFrameRate = v; })
        .StaticProperty("persistentDataPath", [P] { return P()->persistentDataPath; })
        .StaticProperty("dataPath", [P] { return P()->dataPath; })
        .StaticProperty("streamingAssetsPath", [P] { return P()->streamingAssetsPath; })
        .StaticProperty("temporaryCachePath", [P] { return P()->temporaryCachePath; })
        .StaticProperty("productName", [P] { return P()->productName; })
        .StaticProperty("version", [P] { return P()->version; })
        .StaticProperty("isEditor", [P] { return P()->IsEditor(); })
        .StaticProperty("is64Bit", [P] { return P()->is64Bit; })
        .StaticProperty("isMobilePlatform",
                        [P] {
                            return P()->platform == engine::RuntimePlatform::Android ||
                                   P()->platform == engine::RuntimePlatform::IPhonePlayer;
                        })
        .Method("Quit", [] { engine::World::Instance().Quit(); })
        .Method("OpenURL",
                [](const std::string& url) { engine::Platform::Instance().OpenURL(url); });
}

void BindServices() {
    Extend<DebugApi>()
        .Name("Debug")
        .Method("Log", [](const engine::Variant& v) { engine::Debug::Log(v.ToString()); })
        .Method("LogWarning",
                [](const engine::Variant& v) { engine::Debug::LogWarning(v.ToString()); })
        .Method("LogError",
                [](const engine::Variant& v) { engine::Debug::LogError(v.ToString()); });
    Extend<ResourcesApi>()
        .Name("Resources")
        .Method("LoadText",
                [](const std::string& path) { return engine::Resources::LoadText(path); })
        .Method("Exists", [](const std::string& path) { return engine::Resources::Exists(path); })
        .Method("LoadAudioClip",
                [](const std::string& path) { return engine::Resources::LoadAudioClip(path); })
        .Method("LoadTemplate",
                [](const std::string& path) { return engine::Resources::LoadTemplate(path); });
    Extend<engine::Template>().Name("Template").Base<engine::Object>();
    Extend<engine::WebRequest>()
        .Name("WebRequest")
        .Method("Get", [](const std::string& url) { return engine::WebRequest::Get(url); })
        .Property("url", &engine::WebRequest::Url)
        .Property("isDone", &engine::WebRequest::IsDone)
        .Property("error", &engine::WebRequest::Error)
        .Property("text", &engine::WebRequest::Text)
        .Property("bytes", &engine::WebRequest::Bytes)
        .Property(
            "responseCode",
            [](const engine::WebRequest& r) { return static_cast<int64_t>(r.ResponseCode()); })
        .Property("downloadProgress", &engine::WebRequest::DownloadProgress)
        .Method("Wait", &engine::WebRequest::Wait)
        .Method("Abort", &engine::WebRequest::Abort)
        .MethodOf("SetDoneCallback", [](engine::WebRequest& r, const engine::FunctionPtr& fn) {
            std::weak_ptr<engine::WebRequest> weak = r.shared_from_this();
            r.SetDoneCallback([fn, weak](engine::WebRequest&) {
                if (!fn) return;
                auto self = weak.lock();
                engine::Variant arg = engine::reflect::ToVariant(self);
                fn->Invoke(std::span<const engine::Variant>(&arg, 1));
            });
        });
}

void BindDateTime() {
    using engine::DateTime;
    Extend<engine::DateTimeKind>()
        .Name("DateTimeKind")
        .Value("Unspecified", engine::DateTimeKind::Unspecified)
        .Value("Utc", engine::DateTimeKind::Utc)
        .Value("Local", engine::DateTimeKind::Local);
    Extend<DateTime>()
        .Name("DateTime")
        .Constructor<>()
        .Constructor<int64_t, engine::DateTimeKind>()
        .Constructor<int, int, int>()
        .Constructor<int, int, int, int, int, int>()
        .Method("Now", &DateTime::Now)
        .Method("UtcNow", &DateTime::UtcNow)
        .Method("FromUnixMilliseconds",
                [](int64_t ms) { return DateTime::FromUnixMilliseconds(ms); })
        .Method("FromBinary", &DateTime::FromBinary)
        .Property("Ticks", &DateTime::Ticks)
        .Property("Kind", &DateTime::Kind)
        .Property("Year", &DateTime::Year)
        .Property("Month", &DateTime::Month)
        .Property("Day", &DateTime::Day)
        .Property("Hour", &DateTime::Hour)
        .Property("Minute", &DateTime::Minute)
        .Property("Second", &DateTime::Second)
        .Property("Millisecond", &DateTime::Millisecond)
        .Property("DayOfWeek", &DateTime::DayOfWeek)
        .Method("AddTicks", &DateTime::AddTicks)
        .Method("AddSeconds", &DateTime::AddSeconds)
        .Method("AddMilliseconds", &DateTime::AddMilliseconds)
        .Method("AddMinutes", &DateTime::AddMinutes)
        .Method("AddDays", &DateTime::AddDays)
        .Method("ToUniversalTime", &DateTime::ToUniversalTime)
        .Method("ToLocalTime", &DateTime::ToLocalTime)
        .Method("ToBinary", &DateTime::ToBinary)
        .MethodOf("ToString", [](DateTime& d) { return d.ToString(); })
        .MethodOf("ToString",
                  [](DateTime& d, const std::string& format) { return d.ToString(format); })
        .MethodOf("Subtract", [](DateTime& a, DateTime b) { return a - b; });
}

}  // namespace

void BindEngine() {
    BindDateTime();
    BindObjects();
    BindScenes();
    BindTime();
    BindPlatform();
    BindServices();
}

}  // namespace brio::lua
