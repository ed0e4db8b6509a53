// The node pool: takes and returns, its size + 1 limit, lifetimes, release,
// errors, and bundle counts of pooled instances.
#include "resources/NodePool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ResourcesFixture.h"
#include "resources/TemplateInfo.h"

namespace brio::test {
namespace {

using Custom::NodePool;
using Custom::NodePoolError;
using Custom::TemplateInfo;
using ::testing::HasSubstr;

class NodePoolTest : public PackageTest {
protected:
    void SetUp() override {
        PackageTest::SetUp();
        Flags(false);
        root.Write("pkg/Resources/Coin.json", Node("Coin"));
    }
    NodePool& Pool() { return NodePool::Instance(); }
    int Free() { return Pool().m_freeObjectCount["Coin"]; }
};

TEST_F(NodePoolTest, TakesComeFromTheQueueThenNewAndAtMostSizePlusOneStayFree) {
    Pool().Init("Coin", 3);
    Pool().Init("Coin", 10);  // exists: nothing
    ASSERT_EQ(Free(), 3);
    std::vector<engine::Node*> taken;
    std::vector<int> freeAfter;
    for (int i = 0; i < 4; ++i) {
        taken.push_back(Pool().New("Coin", 0));
        freeAfter.push_back(Free());
    }
    EXPECT_EQ(freeAfter, (std::vector<int>{2, 1, 0, 0}));
    for (auto* n : taken) {
        ASSERT_TRUE(n);
        EXPECT_EQ(n->GetComponent<TemplateInfo>()->m_name, "Coin");
    }
    EXPECT_EQ(taken[0]->GetComponent<TemplateInfo>()->lifetime, 0);

    engine::Node* fifth = Pool().New("Coin", 0);
    engine::Ref<engine::Node> fifthRef(fifth);
    for (auto* n : taken) Pool().Recycle("Coin", n);
    Pool().Recycle("Coin", taken[0]);  // already queued: once
    Pool().Recycle("Coin", fifth);     // the maximum is 3: four stay, the fifth goes
    EXPECT_EQ(Free(), 4);
    EXPECT_EQ(Pool().m_objectDict["Coin"].size(), 4u);
    engine::World::Instance().RunFrame(1.0 / 60);
    EXPECT_FALSE(fifthRef);
    EXPECT_EQ(Pool().New("Coin", 0), taken[0]) << "oldest first";
}

TEST_F(NodePoolTest, ALifetimeGivesTheInstanceBackByItself) {
    Pool().Init("Coin", 0);
    engine::Node* coin = Pool().New("Coin", 2);
    EXPECT_EQ(coin->GetComponent<TemplateInfo>()->lifetime, 2);
    engine::World::Instance().RunFrames(90, 1.0 / 60);  // 1.5 s
    EXPECT_EQ(Free(), 0);
    engine::World::Instance().RunFrames(40, 1.0 / 60);  // past 2 s
    EXPECT_EQ(Free(), 1);
    // Taken again from the queue it keeps its lifetime; an early manual return
    // does not let the old countdown return it while it is in use.
    EXPECT_EQ(Pool().New("Coin", 0), coin);
    engine::World::Instance().RunFrames(60, 1.0 / 60);
    Pool().Recycle("Coin", coin);
    EXPECT_EQ(Pool().New("Coin", 0), coin);
    engine::World::Instance().RunFrames(90, 1.0 / 60);  // 1.5 s after this take
    EXPECT_EQ(Free(), 0);
}

TEST_F(NodePoolTest, ReleaseDestroysTheFreeOnesAndUnknownPoolsAreErrors) {
    Pool().Init("Coin", 2);
    engine::Ref<engine::Node> out(Pool().New("Coin", 0));
    engine::Ref<engine::Node> in(Pool().m_objectDict["Coin"].front().Get());
    Pool().Release("Coin");
    Pool().Release("Nothing");
    engine::World::Instance().RunFrame(1.0 / 60);
    EXPECT_FALSE(in);
    EXPECT_TRUE(out) << "taken instances are not touched";
    EXPECT_FALSE(Pool().m_maxSize.count("Coin"));
    try {
        Pool().New("Coin", 0);
        ADD_FAILURE() << "New without a pool";
    } catch (const NodePoolError& e) {
        EXPECT_THAT(e.what(), HasSubstr("no pool named Coin"));
    }
    EXPECT_THROW(Pool().Init("Missing", 1), NodePoolError);
    // Recycling into no pool destroys.
    Pool().Recycle("Coin", out.Get());
    engine::World::Instance().RunFrame(1.0 / 60);
    EXPECT_FALSE(out);
}

TEST_F(NodePoolTest, PooledInstancesFromBundlesGiveTheirCountsBackWhenDestroyed) {
    Flags(true);
    WriteTemplateBundle("coin.bundle", "Coin");
    WriteManifest({{"coin.bundle", {}}});
    ASSERT_TRUE(LoadManifest());
    Pool().Init("Coin", 1);
    engine::Node* a = Pool().New("Coin", 0);
    engine::Node* b = Pool().New("Coin", 0);
    engine::Node* c = Pool().New("Coin", 0);
    EXPECT_EQ(Counts()["coin.bundle"], 3);
    Pool().Recycle("Coin", a);
    Pool().Recycle("Coin", b);
    Pool().Recycle("Coin", c);  // past size + 1: destroyed, its load given back
    EXPECT_EQ(Counts()["coin.bundle"], 2);
    Pool().Release("Coin");
    EXPECT_TRUE(Counts().empty());
}

}  // namespace
}  // namespace brio::test
