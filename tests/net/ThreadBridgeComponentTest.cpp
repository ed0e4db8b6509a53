#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/Debug.h"
#include "engine/Node.h"
#include "engine/World.h"
#include "net/ThreadCommunicationEventServer.h"

using namespace net;
using Bridge = ThreadCommunicationEventServer;

TEST(ThreadBridgeComponent, DrainsEachFrameWhileActive) {
    engine::LogCapture log;
    auto& world = engine::World::Instance();
    std::vector<int> ran;
    // Posted before the component exists: runs at its first frame.
    std::thread([&] { Bridge::DoAction([&] { ran.push_back(1); }); }).join();
    Bridge* bridge = Bridge::Instance();
    ASSERT_NE(bridge, nullptr);
    EXPECT_TRUE(Bridge::HasInstance());
    EXPECT_TRUE(ran.empty());
    world.RunFrames(1);
    EXPECT_EQ(ran, (std::vector<int>{1}));

    // A second component logs and stays as an extra; the first remains the instance.
    engine::Node* extra = engine::Node::Create("Extra");
    extra->AddComponent<Bridge>();
    EXPECT_TRUE(log.Contains(
        "ThreadCommunicationServer.Awake:当前场景存在多个ThreadCommunicationServer脚本",
        engine::LogLevel::Error));
    EXPECT_EQ(Bridge::Instance(), bridge);

    // Inactive components do not drain; any active one does.
    bridge->GetNode()->SetActive(false);
    extra->SetActive(false);
    Bridge::DoAction([&] { ran.push_back(2); });
    world.RunFrames(2);
    EXPECT_EQ(ran, (std::vector<int>{1}));
    extra->SetActive(true);
    world.RunFrames(1);
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}
