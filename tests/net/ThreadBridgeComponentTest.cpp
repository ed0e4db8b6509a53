#include <gtest/gtest.h>

#include <chrono>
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

// The frame loop's wait: a wake from a worker ends it at once (one wake, one
// early frame); a drain that runs after the wake takes it as served.
TEST(ThreadBridgeComponent, AWakeEndsTheFrameLoopsWaitOnce) {
    using Clock = std::chrono::steady_clock;
    const auto far = [] { return Clock::now() + std::chrono::seconds(20); };
    EXPECT_FALSE(Bridge::WaitUntil(Clock::now() + std::chrono::milliseconds(5)));

    // Woken while waiting: the post it wakes for runs in the frame that follows.
    std::vector<int> ran;
    Bridge::Instance();
    std::thread worker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Bridge::DoAction([&] { ran.push_back(1); });
        Bridge::Wake();
    });
    EXPECT_TRUE(Bridge::WaitUntil(far()));
    worker.join();
    engine::World::Instance().RunFrames(1);
    EXPECT_EQ(ran, (std::vector<int>{1}));

    // Woken while not waiting: the next wait returns at once, and only that one.
    Bridge::Wake();
    EXPECT_TRUE(Bridge::WaitUntil(far()));
    EXPECT_FALSE(Bridge::WaitUntil(Clock::now() + std::chrono::milliseconds(5)));

    // A drain after the wake has run what it was for.
    Bridge::Wake();
    engine::World::Instance().RunFrames(1);
    EXPECT_FALSE(Bridge::WaitUntil(Clock::now() + std::chrono::milliseconds(5)));
}
