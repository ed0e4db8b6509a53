// The tab group: switching by index, name and page, the indexer past the end,
// and groups without pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Debug.h"
#include "engine/Node.h"
#include "engine/World.h"
#include "ui/TabGroup.h"

namespace {

using Custom::TabGroup;
using engine::LogCapture;
using engine::LogLevel;
using engine::Node;

class TabGroupTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::World::Reset();
        Node* root = Node::Create("Window");
        tabs = root->AddComponent<TabGroup>();
        for (const char* name : {"Bag", "Shop", "Mail"}) {
            pages.push_back(Node::Create(name, root));
            tabs->Add(pages.back());
        }
        for (const char* name : {"BagTab", "ShopTab"}) {
            buttons.push_back(Node::Create(name, root));
            tabs->m_tab_btn_list.emplace_back(buttons.back());
        }
        // A child that is hidden must stay so: showing is not recursive.
        hiddenChild = Node::Create("Badge", pages[1]);
        hiddenChild->SetActive(false);
    }
    void TearDown() override { engine::World::Reset(); }

    // "+" for a shown node, "-" for a hidden one.
    static std::string Shown(const std::vector<Node*>& nodes) {
        std::string out;
        for (Node* n : nodes) out += n->GetActiveSelf() ? "+" : "-";
        return out;
    }

    TabGroup* tabs = nullptr;
    std::vector<Node*> pages, buttons;
    Node* hiddenChild = nullptr;
};

TEST_F(TabGroupTest, SwitchShowsOnePageAndItsButton) {
    tabs->Switch(1);
    EXPECT_EQ(Shown(pages), "-+-");
    EXPECT_EQ(Shown(buttons), "-+");
    EXPECT_FALSE(hiddenChild->GetActiveSelf()) << "not recursive";
    tabs->Switch(2);  // no button for page 2
    EXPECT_EQ(Shown(pages), "--+");
    EXPECT_EQ(Shown(buttons), "--");
    tabs->Switch(7);
    EXPECT_EQ(Shown(pages), "---");

    // By name and by page the buttons stay as they are.
    tabs->Switch(0);
    tabs->Switch(std::string("Mail"));
    EXPECT_EQ(Shown(pages), "--+");
    EXPECT_EQ(Shown(buttons), "+-");
    tabs->Swtich(pages[1]);
    EXPECT_EQ(Shown(pages), "-+-");
    EXPECT_EQ(Shown(buttons), "+-");

    // Two pages of one name both show.
    pages[0]->SetName("Mail");
    tabs->Switch(std::string("Mail"));
    EXPECT_EQ(Shown(pages), "+-+");
}

TEST_F(TabGroupTest, TheIndexerRemovalAndAGroupWithoutPages) {
    LogCapture log;
    EXPECT_EQ(tabs->Item(1), pages[1]);
    EXPECT_EQ(tabs->Item(5), pages[2]) << "past the end: the last page";
    EXPECT_EQ(log.Count("Index out of tab group", LogLevel::Error), 1u);
    EXPECT_EQ(tabs->Item(-1), nullptr);
    EXPECT_EQ(log.Count("Index out of tab group", LogLevel::Error), 2u);

    tabs->Remove(std::string("Shop"));
    EXPECT_EQ(tabs->Count(), 2);
    EXPECT_EQ(tabs->Item(1), pages[2]);
    tabs->Remove(pages[0]);
    EXPECT_EQ(tabs->Item(0), pages[2]);
    tabs->Remove(std::string("None"));
    tabs->Remove(static_cast<Node*>(nullptr));
    tabs->Remove(3);
    EXPECT_TRUE(log.Contains("TabGroup.Remove: no page at 3", LogLevel::Warning));
    EXPECT_EQ(tabs->Count(), 1);
    tabs->Remove(0);
    EXPECT_EQ(tabs->Count(), 0);

    // Without pages: nothing to show, no crash, the message for the indexer.
    tabs->Switch(0);
    tabs->Switch(std::string("Bag"));
    tabs->Swtich(pages[0]);
    EXPECT_EQ(tabs->Item(0), nullptr);
    EXPECT_EQ(log.Count("Index out of tab group", LogLevel::Error), 3u);
    EXPECT_EQ(tabs->m_tab_btn_list.size(), 2u);

    // A destroyed page counts as none.
    tabs->Add(pages[1]);
    tabs->Add(pages[2]);
    engine::World::Instance().DestroyImmediate(pages[1]);
    tabs->Switch(1);
    EXPECT_TRUE(pages[2]->GetActiveSelf());
    tabs->Clear();
    EXPECT_EQ(tabs->Count(), 0);
}

}  // namespace
