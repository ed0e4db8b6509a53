// Templates from JSON, deep copies of live trees, and the resource store.
#include <gtest/gtest.h>

#include "EngineProbes.h"
#include "engine/Debug.h"
#include "engine/Resources.h"
#include "engine/Template.h"
#include "support/TempDir.h"

using engine::Node;
using engine::Ref;
using engine::Template;
using namespace enginetest;

namespace {

class Templates : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        RegisterMode();
    }
};

const char* kPanel = R"({
  "name": "Panel", "layer": 5, "tag": "UI",
  "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [-20, -10], "pivot": [0, 1],
           "anchoredPosition": [3, 4]},
  "components": [{"type": "Test.Holder", "fields": {
      "count": 3, "speed": 1.5, "flag": true, "label": "hi", "mode": "Fast",
      "offset": [1, 2, 3], "numbers": [4, 5],
      "target": {"node": "Body/Icon"},
      "probe": {"node": "Body", "component": "Probe"}}}],
  "children": [
    {"name": "Body", "position": [1, 2, 3], "scale": [2, 2, 2], "rotation": [0, 0, 0, 1],
     "components": [{"type": "Probe", "fields": {"tag": "body"}}],
     "children": [{"name": "Icon", "active": false,
                   "components": [{"type": "Probe", "enabled": false, "fields": {"tag": "icon"}}]}]}
  ]
})";

TEST_F(Templates, InstancesCarryTheTreeFieldsAndTheirOwnReferences) {
    auto t = Template::Parse(kPanel, "Panel.json");
    EXPECT_EQ(t->GetName(), "Panel");
    EXPECT_TRUE(Journal().empty()) << "parsing runs no events: " << Lines();
    Node* parent = Node::Create("Canvas");
    Node* a = engine::Instantiate(*t, parent);
    Node* b = engine::Instantiate(*t);

    EXPECT_EQ(a->GetParent(), parent);
    EXPECT_EQ(b->GetParent(), nullptr);
    EXPECT_EQ(a->layer, 5);
    EXPECT_EQ(a->tag, "UI");
    ASSERT_TRUE(a->HasRect());
    EXPECT_EQ(a->GetRect().anchorMax, (engine::Vector2{1, 1}));
    EXPECT_EQ(a->GetRect().sizeDelta, (engine::Vector2{-20, -10}));
    EXPECT_EQ(a->GetRect().pivot, (engine::Vector2{0, 1}));
    EXPECT_EQ(a->GetRect().anchoredPosition, (engine::Vector2{3, 4}));
    Node* body = a->Find("Body");
    Node* icon = a->Find("Body/Icon");
    ASSERT_TRUE(body && icon);
    EXPECT_EQ(body->localPosition, (engine::Vector3{1, 2, 3}));
    EXPECT_EQ(body->localScale, (engine::Vector3{2, 2, 2}));
    EXPECT_FALSE(icon->GetActiveSelf());

    auto* h = a->GetComponent<Holder>();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->count, 3);
    EXPECT_EQ(h->speed, 1.5f);
    EXPECT_TRUE(h->flag);
    EXPECT_EQ(h->label, "hi");
    EXPECT_EQ(h->mode, Mode::Fast);
    EXPECT_EQ(h->offset, (engine::Vector3{1, 2, 3}));
    EXPECT_EQ(h->numbers, (std::vector<int>{4, 5}));
    EXPECT_EQ(h->target.Get(), icon);
    EXPECT_EQ(h->probe.Get(), body->GetComponent<Probe>());
    EXPECT_EQ(b->GetComponent<Holder>()->target.Get(), b->Find("Body/Icon"));
    EXPECT_FALSE(icon->GetComponent<Probe>()->GetEnabled());

    // Creation events ran with the fields already set; the inactive part sleeps.
    EXPECT_EQ(CountOf("body:Awake"), 2);
    EXPECT_EQ(CountOf("icon:Awake"), 0);
    icon->SetActive(true);
    EXPECT_EQ(CountOf("icon:Awake"), 1);
    EXPECT_EQ(CountOf("icon:OnEnable"), 0);
}

TEST_F(Templates, ValuesMayBeWrittenAsObjectsAndNullsKeepDefaults) {
    auto t = Template::Parse(R"({"components": [{"type": "Holder", "fields": {
        "offset": {"x": 7, "z": 9}, "target": null, "mode": 1}}]})",
                             "t");
    Node* n = engine::Instantiate(*t);
    EXPECT_EQ(n->GetName(), "Node");
    auto* h = n->GetComponent<Holder>();
    EXPECT_EQ(h->offset, (engine::Vector3{7, 0, 9}));
    EXPECT_EQ(h->mode, Mode::Slow);
    EXPECT_FALSE(h->target.WasSet());
}

TEST_F(Templates, BrokenTemplatesThrowATemplateErrorNamingTheSpot) {
    const std::pair<const char*, const char*> cases[] = {
        {"{", "not valid JSON"},
        {"[]", "one node object"},
        {R"({"name": 5})", "name"},
        {R"({"name": "A", "colour": 1})", "unknown node key \"colour\""},
        {R"({"active": "yes"})", "\"active\" must be a boolean"},
        {R"({"layer": 1.5})", "\"layer\" must be an integer"},
        {R"({"position": [1, 2]})", "expected [x, y, z]"},
        {R"({"rotation": ["a", 0, 0, 1]})", "rotation"},
        {R"({"rect": {"pivot": [1]}})", "expected [x, y]"},
        {R"({"rect": {"width": 1}})", "unknown rectangle field"},
        {R"({"children": {}})", "\"children\" must be an array"},
        {R"({"children": [3]})", "a node must be an object"},
        {R"({"components": [{"fields": {}}]})", "needs a \"type\""},
        {R"({"components": [{"type": "Nope"}]})", "unknown component type Nope"},
        {R"({"components": [{"type": "Holder", "fields": {"nope": 1}}]})", "no settable field"},
        {R"({"components": [{"type": "Holder", "fields": {"count": "3"}}]})", "expected a number"},
        {R"({"components": [{"type": "Holder", "fields": {"count": 1.5}}]})",
         "expected an integer"},
        {R"({"components": [{"type": "Holder", "fields": {"count": 3000000000}}]})",
         "out of range"},
        {R"({"components": [{"type": "Holder", "fields": {"mode": "Warp"}}]})", "no value Warp"},
        {R"({"components": [{"type": "Holder", "fields": {"offset": [1]}}]})", "expected 3"},
        {R"({"components": [{"type": "Holder", "fields": {"target": {"node": "Gone"}}}]})",
         "not in the tree"},
        {R"({"components": [{"type": "Holder", "fields": {"probe": {"node": ""}}}]})",
         "node has no"},
        {R"({"components": [{"type": "Holder", "fields": {"target": "Body"}}]})", "a reference is"},
    };
    for (const auto& [json, why] : cases) {
        try {
            Template::Parse(json, "Bad.json");
            ADD_FAILURE() << "accepted: " << json;
        } catch (const engine::TemplateError& e) {
            std::string what = e.what();
            EXPECT_TRUE(what.starts_with("Bad.json: ")) << what;
            EXPECT_NE(what.find(why), std::string::npos) << json << " -> " << what;
        } catch (const std::exception& e) {
            ADD_FAILURE() << json << " threw another type: " << e.what();
        }
    }
}

// Errors a person fixes by hand: where the text breaks, which field holds a
// reference that leads nowhere, and the known name a misspelt one was meant to be.
TEST_F(Templates, ErrorsPointAtTheLineTheFieldAndTheNearestName) {
    const std::pair<const char*, const char*> cases[] = {
        {"{\n  \"name\": \"A\",\n  \"children\": [{}, {},,]\n}",
         "Bad.json: not valid JSON at line 3, column 23: syntax error while parsing value - "
         "unexpected ','"},
        {"{\"name\": \"\xc3\xa9t\xc3\xa9\" \"tag\": 1}",  // columns count characters
         "not valid JSON at line 1, column 20: syntax error while parsing object - unexpected "
         "string literal; expected '}'"},
        {"{\"name\": \"A\"", "not valid JSON at line 1, column 13: "},
        {"{\"name\": \"\xff\"}", "not valid JSON at line 1, column 11: "},
        {R"({"components": [{"type": "Holder", "fields": {"target": {"node": "Gone"}}}]})",
         "Bad.json: Node:Holder.target: reference to \"Gone\", a node that is not in the tree"},
        {R"({"children": [{"name": "B"}], "components": [{"type": "Holder", "fields": {
            "probe": {"node": "B"}}}]})",
         "Node:Holder.probe: reference to \"B\": node has no Test.Probe"},
        {R"({"components": [{"type": "Holder", "fields": {"Count": 3}}]})",
         "Holder.Count: no settable field of that name (did you mean count?)"},
        {R"({"components": [{"type": "Holder", "fields": {"ofset": [1, 2, 3]}}]})",
         "(did you mean offset?)"},
        {R"({"components": [{"type": "Holder", "fields": {"mode": "Fsat"}}]})",
         "has no value Fsat (did you mean Fast?)"},
        {R"({"components": [{"type": "Holdr"}]})",
         "unknown component type Holdr (did you mean Holder?)"},
        {R"({"chidlren": []})", "unknown node key \"chidlren\" (did you mean children?)"},
        {R"({"rect": {"pivto": [0, 0]}})", "unknown rectangle field (did you mean pivot?)"},
    };
    for (const auto& [json, why] : cases) {
        try {
            Template::Parse(json, "Bad.json");
            ADD_FAILURE() << "accepted: " << json;
        } catch (const engine::TemplateError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(why), std::string::npos) << json << " -> " << what;
            EXPECT_EQ(what.find('\xff'), std::string::npos) << "no raw bytes of the text";
        }
    }
    // Nothing near: no guess.
    try {
        Template::Parse(R"({"components": [{"type": "Holder", "fields": {"zzzzzz": 1}}]})", "B");
        ADD_FAILURE() << "accepted";
    } catch (const engine::TemplateError& e) {
        EXPECT_EQ(std::string(e.what()), "B: Node:Holder.zzzzzz: no settable field of that name");
    }
}

TEST_F(Templates, DeepTemplatesAreRefusedNotOverflowed) {
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += R"({"children": [)";
    deep += "{}";
    for (int i = 0; i < 100000; ++i) deep += "]}";
    EXPECT_THROW(Template::Parse(deep, "deep"), engine::TemplateError);
}

// Node trees load up to the node depth their JSON limit leaves room for.
TEST_F(Templates, NodesNestToTheDocumentedDepth) {
    auto nested = [](int nodes) {
        std::string json;
        for (int i = 0; i < nodes - 1; ++i) json += R"({"name": "n", "children": [)";
        json += R"({"name": "leaf"})";
        for (int i = 0; i < nodes - 1; ++i) json += "]}";
        return json;
    };
    for (int nodes : {140, Template::kMaxNodeDepth}) {
        SCOPED_TRACE(nodes);
        auto t = Template::Parse(nested(nodes), "deep");
        const auto root = t->Build();
        const engine::Node* n = root.get();
        int depth = 1;
        while (!n->Children().empty()) n = n->Children()[0].get(), ++depth;
        EXPECT_EQ(depth, nodes);
        EXPECT_EQ(n->GetName(), "leaf");
    }
    try {
        Template::Parse(nested(Template::kMaxNodeDepth + 1), "deep");
        ADD_FAILURE() << "one node deeper loaded";
    } catch (const engine::TemplateError& e) {
        EXPECT_NE(std::string(e.what()).find("nodes nest deeper than 256"), std::string::npos)
            << e.what();
    }
}

// ---- deep copies ----

TEST_F(Templates, InstantiatingALiveTreeCopiesItAndRemapsInnerReferences) {
    Node* outside = Node::Create("Outside");
    Node* src = Node::Create("Src");
    src->layer = 3;
    src->localPosition = {1, 2, 3};
    Node* child = Node::Create("Child", src);
    Node* hidden = Node::Create("Hidden", src);
    hidden->SetActive(false);
    Probe* cp = AddProbe(child, "orig");
    auto* h = src->AddComponent<Holder>();
    h->count = 9;
    h->label = "copy me";
    h->numbers = {1, 2};
    h->target = child;
    h->probe = cp;
    h->targets = {child, outside, nullptr};
    auto* off = src->AddComponent<Idle>();
    off->SetEnabled(false);

    Node* copy = engine::Instantiate(src, outside);
    ASSERT_NE(copy, src);
    EXPECT_EQ(copy->GetParent(), outside);
    EXPECT_EQ(copy->layer, 3);
    EXPECT_EQ(copy->localPosition, (engine::Vector3{1, 2, 3}));
    ASSERT_EQ(copy->GetChildCount(), 2u);
    Node* copyChild = copy->Find("Child");
    EXPECT_FALSE(copy->Find("Hidden")->GetActiveSelf());
    auto* ch = copy->GetComponent<Holder>();
    EXPECT_EQ(ch->count, 9);
    EXPECT_EQ(ch->label, "copy me");
    EXPECT_EQ(ch->numbers, (std::vector<int>{1, 2}));
    EXPECT_EQ(ch->target.Get(), copyChild) << "inner reference remapped";
    EXPECT_EQ(ch->probe.Get(), copyChild->GetComponent<Probe>());
    ASSERT_EQ(ch->targets.size(), 3u);
    EXPECT_EQ(ch->targets[0].Get(), copyChild) << "inner reference in a list remapped";
    EXPECT_EQ(ch->targets[1].Get(), outside) << "outer reference kept";
    EXPECT_FALSE(copy->GetComponent<Idle>()->GetEnabled());
    EXPECT_EQ(copyChild->GetComponent<Probe>()->tag, "orig");
    // The original is untouched, and the copy woke up.
    EXPECT_EQ(h->target.Get(), child);
    EXPECT_EQ(CountOf("orig:Awake"), 2);
    EXPECT_EQ(engine::Instantiate(static_cast<Node*>(nullptr)), nullptr);
}

// ---- the resource store ----

TEST_F(Templates, ResourcesLoadTemplatesByPathWithoutExtension) {
    brio::test::TempDir dir;
    dir.Write("Resources/UI/Panel.json", kPanel);
    dir.Write("Resources/UI/Broken.json", "{");
    dir.Write("secret.json", R"({"name": "Secret"})");
    engine::Resources::SetRoot((dir.Path() / "Resources").string());

    auto t = engine::Resources::LoadTemplate("UI/Panel");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->GetName(), "Panel");
    EXPECT_EQ(engine::Resources::LoadTemplate("UI/Panel"), t) << "cached";
    EXPECT_TRUE(engine::Resources::Exists("UI/Panel"));

    engine::LogCapture log;
    for (const char* bad : {"UI/Nope", "UI/Broken", "../secret", "UI/../../secret", "/etc/passwd",
                            "", "UI\\..\\..\\secret"}) {
        log.Clear();
        EXPECT_FALSE(engine::Resources::LoadTemplate(bad)) << bad;
        EXPECT_EQ(log.Messages(engine::LogLevel::Error).size(), 1u) << bad << log.Dump();
    }
    for (const char* unsafe : {"../secret", "UI/../../secret", "/etc/passwd", ""}) {
        EXPECT_FALSE(engine::Resources::LoadText(unsafe)) << unsafe;
        EXPECT_FALSE(engine::Resources::Exists(unsafe)) << unsafe;
    }
    dir.Write("Resources/Text/Hello.txt", "hello");
    EXPECT_EQ(engine::Resources::LoadText("Text/Hello"), "hello");
}

}  // namespace
