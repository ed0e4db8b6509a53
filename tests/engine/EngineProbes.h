#pragma once
// Small components for engine tests: a probe that journals its lifecycle
// events ("tag:Event") and can act from inside any of them, an idle one, and a
// holder with one field of each kind the registry sets from data.
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Node.h"
#include "engine/TypeRegistry.h"
#include "engine/World.h"

namespace enginetest {

inline std::vector<std::string>& Journal() {
    static std::vector<std::string> lines;
    return lines;
}

// How many journal lines read `line` ("a:Update").
inline int CountOf(std::string_view line) {
    int n = 0;
    for (auto& l : Journal()) n += l == line;
    return n;
}

class Probe : public engine::Component {
public:
    // The tag the next probe takes (so its Awake is journalled under it).
    static std::string& NextTag() {
        static std::string next = "p";
        return next;
    }
    Probe() : tag(std::exchange(NextTag(), "p")) {}

    std::string tag;
    int pings = 0;
    // Runs after an event is journalled; may do anything (destroy, enable...).
    std::function<void(Probe&, std::string_view)> act;

    void Awake() override { Note("Awake"); }
    void OnEnable() override { Note("OnEnable"); }
    void Start() override { Note("Start"); }
    void FixedUpdate() override { Note("FixedUpdate"); }
    void Update() override { Note("Update"); }
    void LateUpdate() override { Note("LateUpdate"); }
    void OnDisable() override { Note("OnDisable"); }
    void OnDestroy() override { Note("OnDestroy"); }
    void Ping() {
        ++pings;
        Note("Ping");
    }

    static void Reflect(engine::TypeBuilder<Probe>& t) {
        t.Name("Probe", "Test")
            .Base<engine::Component>()
            .Field("tag", &Probe::tag)
            .Method("Ping", &Probe::Ping);
    }

private:
    void Note(std::string_view event) {
        Journal().push_back(tag + ":" + std::string(event));
        if (act) {
            auto fn = act;  // the action may replace itself
            fn(*this, event);
        }
    }
};

// Receives no frame events.
class Idle : public engine::Component {
public:
    static void Reflect(engine::TypeBuilder<Idle>& t) {
        t.Name("Idle", "Test").Base<engine::Component>();
    }
};

enum class Mode { Off = 0, Slow = 1, Fast = 2 };

class Holder : public engine::Component {
public:
    int count = 0;
    float speed = 0;
    bool flag = false;
    std::string label;
    Mode mode = Mode::Off;
    engine::Vector3 offset;
    std::vector<int> numbers;
    engine::Ref<engine::Node> target;
    engine::Ref<Probe> probe;
    std::vector<engine::Ref<engine::Node>> targets;

    static void Reflect(engine::TypeBuilder<Holder>& t) {
        t.Name("Holder", "Test")
            .Base<engine::Component>()
            .Field("count", &Holder::count)
            .Field("speed", &Holder::speed)
            .Field("flag", &Holder::flag)
            .Field("label", &Holder::label)
            .Field("mode", &Holder::mode)
            .Field("offset", &Holder::offset)
            .Field("numbers", &Holder::numbers)
            .Field("target", &Holder::target)
            .Field("probe", &Holder::probe)
            .Field("targets", &Holder::targets);
    }
};

// Enum values go straight into the entry: neither a Reflect<Mode>
// specialisation nor a TypeBuilder<Mode> is usable for enums yet.
inline void RegisterMode() {
    auto& info = const_cast<engine::TypeInfo&>(engine::TypeRegistry::Get<Mode>());
    if (!info.enumValues.empty()) return;
    info.name = "Mode";
    info.nameSpace = "Test";
    info.fullName = "Test.Mode";
    info.enumValues = {{"Off", 0}, {"Slow", 1}, {"Fast", 2}};
    engine::TypeRegistry::Instance().Index(info);
}

inline void RegisterProbes() {
    engine::TypeRegistry::EnsureRegistered<Probe>();
    engine::TypeRegistry::EnsureRegistered<Idle>();
    engine::TypeRegistry::EnsureRegistered<Holder>();
}

// A fresh world and journal for each case.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::World::Reset();
        Journal().clear();
        RegisterProbes();
        engine::World::Instance().time.fixedDeltaTime = 0.02;
    }
    void TearDown() override { engine::World::Reset(); }
    engine::World& W() { return engine::World::Instance(); }

    Probe* AddProbe(engine::Node* n, std::string tag) {
        Probe::NextTag() = std::move(tag);
        return n->AddComponent<Probe>();
    }
    // Journal lines from `from` on, as one string for readable failures.
    static std::string Lines(size_t from = 0) {
        std::string s;
        for (size_t i = from; i < Journal().size(); ++i) s += (s.empty() ? "" : " ") + Journal()[i];
        return s;
    }
};

}  // namespace enginetest
