/*
 * Feeds a hand-made stream of device events into one DeviceInput and checks the state that builds
 * up from it. The second half calls BeginFrame, which drops what belongs to a single frame and
 * keeps what is still held down. Release events then clear the held state.
 */
#include "engine/DeviceInput.h"

#include <gtest/gtest.h>

TEST(DeviceInput, EventsUpdateTheStateAndFramesKeepWhatIsHeld) {
    using T = engine::DeviceEventType;
    engine::DeviceInput in;
    // Starts each event from its defaults, so a case sets just the fields its type needs.
    auto add = [&](T type, auto&& fill) {
        engine::DeviceEvent e;
        e.type = type;
        fill(e);
        in.Add(e);
    };
    add(T::PointerDown, [](auto& e) { e.position = {5, 6}, e.button = 2; });
    add(T::Wheel, [](auto& e) { e.wheel = {0, 1}; });
    // Wheel movement adds up within a frame: (0, 1) plus (0.5, -3) gives the (0.5, -2) expected
    // below.
    add(T::Wheel, [](auto& e) { e.wheel = {0.5f, -3}; });
    add(T::TouchBegan, [](auto& e) { e.touchId = 1, e.position = {1, 1}; });
    add(T::TouchBegan, [](auto& e) { e.touchId = 2, e.position = {2, 2}; });
    add(T::TouchMoved, [](auto& e) { e.touchId = 1, e.position = {3, 3}; });
    // Touch 2 has ended, so touch 1 is the one left, at the position it moved to.
    add(T::TouchEnded, [](auto& e) { e.touchId = 2; });
    add(T::KeyDown, [](auto& e) { e.key = "A", e.modifiers = engine::kModControl; });
    add(T::Composition, [](auto& e) { e.text = "zhong"; });
    add(T::Text, [](auto& e) { e.text = "中"; });
    // Text events append to each other, and committed text empties the composition.
    add(T::Text, [](auto& e) { e.text = "!"; });
    // The event is still recorded as the twelfth, but the button mask stays at 1 << 2.
    add(T::PointerDown, [](auto& e) { e.button = 99; });  // no such button: ignored
    EXPECT_EQ(in.events.size(), 12u);
    EXPECT_TRUE(in.ButtonHeld(2));
    EXPECT_EQ(in.buttons, 1u << 2);
    EXPECT_EQ(in.wheel, (engine::Vector2{0.5f, -2}));
    ASSERT_EQ(in.touches.size(), 1u);
    EXPECT_EQ(in.touches[0].position, (engine::Vector2{3, 3}));
    EXPECT_EQ(in.text, "中!");
    EXPECT_TRUE(in.composition.empty());  // committed
    EXPECT_EQ(in.modifiers, engine::kModControl);

    in.BeginFrame();
    EXPECT_TRUE(in.events.empty());
    EXPECT_EQ(in.wheel, (engine::Vector2{0, 0}));
    EXPECT_TRUE(in.text.empty());
    EXPECT_TRUE(in.ButtonHeld(2));
    EXPECT_TRUE(in.keysHeld.count("A"));
    EXPECT_EQ(in.touches.size(), 1u);
    add(T::PointerUp, [](auto& e) { e.button = 2; });
    add(T::KeyUp, [](auto& e) { e.key = "A"; });
    add(T::PointerLeave, [](auto&) {});
    EXPECT_EQ(in.buttons, 0u);
    EXPECT_TRUE(in.keysHeld.empty());
    EXPECT_FALSE(in.pointerInside);
}
