/*
 * Covers three ways of delivering events. EventServer runs the callbacks of an id in the order
 * they were registered and logs what they throw. ThreadCommunicationEventServer takes posts from
 * other threads into a queue and runs them on the thread that calls DrainQueue. EventDispatcher
 * ties each event type to one callback signature and throws on a mismatch. The last two are used
 * through static calls, so their state is shared between tests, and a test that counts entries
 * depends on what earlier ones left behind.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/Debug.h"
#include "net/EventDispatcher.h"
#include "net/EventServer.h"
#include "net/GlobalEventServer.h"
#include "net/ThreadCommunicationEventServer.h"

using namespace net;
using engine::LogCapture;
using engine::LogLevel;
using engine::Variant;
using Bridge = ThreadCommunicationEventServer;

namespace {
// Shared by the two recorders below, which are plain functions so that their addresses can be
// compared on removal. A test has to clear it before use.
std::vector<std::string> g_Calls;
void RecordA(const Variant& v) {
    g_Calls.push_back("A:" + v.ToString());
}
void RecordB(const Variant& v) {
    g_Calls.push_back("B:" + v.ToString());
}

struct Listener {
    int hits = 0;
    void OnEvent(const Variant&) { ++hits; }
};
}  // namespace

TEST(EventServer, RegistersFiresAndRemovesTheLastOccurrence) {
    LogCapture log;
    g_Calls.clear();
    EventServer server;
    server.Register("e", &RecordA);
    server.Register("e", &RecordB);
    server.Register("e", &RecordA);
    server.Fire("e", Variant(1));
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"A:1", "B:1", "A:1"}));

    g_Calls.clear();
    server.UnRegister("e", &RecordA);  // the later A goes
    server.UnRegister("missing", &RecordA);
    server.Fire("e", Variant("x"));
    // Removing the first A instead would have left B before A.
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"A:x", "B:x"}));

    // Member callbacks compare by object and method; a copied callable equals itself.
    Listener one, two;
    server.Register("m", EventCallback(&one, &Listener::OnEvent));
    server.Register("m", EventCallback(&two, &Listener::OnEvent));
    server.UnRegister("m", EventCallback(&one, &Listener::OnEvent));
    int lambdaHits = 0;
    // Kept in a variable because a lambda can't be compared with another. Removal works only with
    // this callable or a copy of it.
    EventCallback lambda([&](const Variant&) { ++lambdaHits; });
    server.Register("m", lambda);
    server.Fire("m", Variant());
    EXPECT_EQ(one.hits, 0);
    EXPECT_EQ(two.hits, 1);
    EXPECT_EQ(lambdaHits, 1);
    server.UnRegister("m", lambda);
    server.UnRegister("m",
                      EventCallback([&](const Variant&) { ++lambdaHits; }));  // another callable
    server.Fire("m", Variant());
    // The lambda was removed before this second Fire, so its count stays at 1 while the other
    // listener goes on to 2.
    EXPECT_EQ(lambdaHits, 1);
    EXPECT_EQ(two.hits, 2);
    EXPECT_FALSE(log.Contains("Fire But No Register"));

    // An emptied id fires nothing and warns, as a never-registered one does.
    server.UnRegister("e", &RecordA);
    // One A was still registered after the earlier removal, so taking out that A and this B
    // empties the id.
    server.UnRegister("e", &RecordB);
    server.Fire("e", Variant());
    server.Fire("never", Variant());
    EXPECT_TRUE(
        log.Contains("EventServer.Fire: Fire But No Register, EventID e", LogLevel::Warning));
    EXPECT_TRUE(
        log.Contains("EventServer.Fire: Fire But No Register, EventID never", LogLevel::Warning));
    server.Clear();
    server.Fire("m", Variant());
    EXPECT_EQ(two.hits, 2);
}

TEST(EventServer, ACallbackErrorStopsItsIdOnly) {
    LogCapture log;
    EventServer server;
    int after = 0;
    // Registered first, so its error comes before the counting callback has a turn. Fire catches
    // the error, logs it and returns normally.
    server.Register("e", EventCallback([](const Variant&) { throw std::runtime_error("boom"); }));
    server.Register("e", EventCallback([&](const Variant&) { ++after; }));
    server.Fire("e", Variant());
    EXPECT_EQ(after, 0);
    EXPECT_TRUE(log.Contains("EventServer.Fire: EventID e boom", LogLevel::Error));
    // One failure gives two entries: an error naming the event id and the exception itself.
    EXPECT_TRUE(log.Contains("boom", LogLevel::Exception));
    GlobalEventServer::Instance().mEventServer.Register(
        "g", EventCallback([&](const Variant&) { ++after; }));
    GlobalEventServer::Instance().mEventServer.Fire("g", Variant());
    EXPECT_EQ(after, 1);
    EXPECT_EQ(&GlobalEventServer::Instance(), &GlobalEventServer::Instance());
}

TEST(ThreadBridge, RunsPostsFromOtherThreadsInOrderOnce) {
    std::vector<std::string> ran;
    // Posts in the three forms: without an argument, with a Variant and with a typed value. The
    // thread is joined before the list is read, so the two threads never touch it at once.
    std::thread worker([&] {
        Bridge::DoAction([&] { ran.push_back("A"); });
        Bridge::DoAction([&](const Variant& v) { ran.push_back("B" + v.ToString()); }, Variant(7));
        Bridge::DoAction([&](bool flag) { ran.push_back(flag ? "Ctrue" : "Cfalse"); }, true);
    });
    worker.join();
    EXPECT_TRUE(ran.empty());
    // Posting only queues. The exact count relies on the queue being empty when the test starts.
    EXPECT_EQ(Bridge::QueuedCount(), 3u);
    Bridge::DrainQueue();
    EXPECT_EQ(ran, (std::vector<std::string>{"A", "B7", "Ctrue"}));
    // A second drain finds nothing, as each post is taken out when it runs.
    Bridge::DrainQueue();
    EXPECT_EQ(ran.size(), 3u);
}

TEST(ThreadBridge, PostsFromADrainRunInTheSameDrainAndErrorsDoNotStopIt) {
    LogCapture log;
    std::vector<int> ran;
    Bridge::DoAction([&] {
        ran.push_back(1);
        Bridge::DoAction([&] { ran.push_back(3); });
    });
    Bridge::DoAction([&] { throw std::runtime_error("action failed"); });
    Bridge::DoAction([&] { ran.push_back(2); });
    Bridge::DrainQueue();
    // The post made inside the first action goes to the back of the queue, behind the throwing
    // action and the one that adds 2, so 3 comes last.
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(log.Contains("action failed", LogLevel::Exception));
    EXPECT_EQ(Bridge::QueuedCount(), 0u);
}

TEST(ThreadBridge, EventsAndClear) {
    LogCapture log;
    int hits = 0;
    EventCallback cb([&](const Variant& v) { hits += static_cast<int>(v.AsInt()); });
    Bridge::Register("score", cb);
    Bridge::Fire("score", Variant(5));
    // Fire on the bridge doesn't call back at once; the 5 arrives with the drain.
    EXPECT_EQ(hits, 0);
    Bridge::DrainQueue();
    EXPECT_EQ(hits, 5);

    // Cleared registrations: queued items only warn.
    Bridge::Fire("score", Variant(1));
    Bridge::DoAction([&] { ++hits; });
    // Clear takes away registrations but leaves the queue. The action depends on a registration
    // too, so the drain finds no callback for either item and warns twice.
    Bridge::Clear();
    Bridge::DrainQueue();
    EXPECT_EQ(hits, 5);
    EXPECT_EQ(log.Count("Fire But No Register", LogLevel::Warning), 2u);
}

TEST(ThreadBridge, EventIdsAreUniqueAcrossThreads) {
    std::vector<std::vector<std::string>> ids(4);
    std::vector<std::thread> threads;
    // Each thread fills its own list, so the lists need no lock. The outer vector has its full
    // size from the start, which keeps the captured references valid.
    for (auto& list : ids)
        threads.emplace_back([&list] {
            for (int i = 0; i < 2000; ++i) list.push_back(Bridge::GetEventID());
        });
    for (auto& t : threads) t.join();
    std::set<std::string> all;
    for (auto& list : ids) all.insert(list.begin(), list.end());
    // Four threads with 2000 ids each. A set drops duplicates, so a single repeated id would make
    // it smaller.
    EXPECT_EQ(all.size(), 8000u);
    std::string one = *all.begin();
    auto sep = one.find('_');
    ASSERT_NE(sep, std::string::npos);
    // The part after the underscore is a number from 0 to 9999.
    int r = std::stoi(one.substr(sep + 1));
    EXPECT_GE(r, 0);
    EXPECT_LE(r, 9999);
}

TEST(EventDispatcher, SignaturesAreFixedPerEventType) {
    int score = 0;
    Callback<> add([&] { ++score; });
    EventDispatcher::AddEventListener("Score", add);
    // Adding the same callback twice is allowed and makes it run twice per trigger. One removal
    // takes out only one of the two, which is why the score then goes from 2 to 3.
    EventDispatcher::AddEventListener("Score", add);
    EventDispatcher::TriggerEvent("Score");
    EXPECT_EQ(score, 2);
    EventDispatcher::RemoveEventListener("Score", add);
    EventDispatcher::TriggerEvent("Score");
    EXPECT_EQ(score, 3);

    try {
        // The event already holds a callback without arguments, so one taking an int is refused,
        // and the message names both types.
        EventDispatcher::AddEventListener<int>("Score", Callback<int>([](int) {}));
        FAIL() << "no error";
    } catch (const EventListenerError& e) {
        EXPECT_STREQ(e.what(),
                     "Try to add not correct event Score. Current type is Callback, adding type is "
                     "Callback<int>.");
    }
    try {
        EventDispatcher::RemoveEventListener<int>("Score", Callback<int>([](int) {}));
        FAIL() << "no error";
    } catch (const EventListenerError& e) {
        EXPECT_STREQ(e.what(),
                     "Remove listener Score\" failed, Current type is Callback, adding type is "
                     "Callback<int>.");
    }
    EXPECT_THROW(EventDispatcher::TriggerEvent<int>("Score", 1), EventListenerError);
    EventDispatcher::TriggerEvent("Score");
    EXPECT_EQ(score, 4);  // the registered handler stayed

    EventDispatcher::RemoveEventListener("Score", add);
    // Removing the last handler removes the entry as well, so the later trigger and removal find
    // nothing and don't throw.
    EXPECT_FALSE(EventDispatcher::Controller().ContainsEvent("Score"));
    EventDispatcher::TriggerEvent("Score");  // no entry: nothing
    EventDispatcher::RemoveEventListener("Score", add);

    // Typed forms keep their arguments.
    int total = 0;
    EventDispatcher::AddEventListener<int, int>(
        "Add", Callback<int, int>([&](int a, int b) { total = a + b; }));
    EventDispatcher::TriggerEvent<int, int>("Add", 2, 3);
    EXPECT_EQ(total, 5);
}

TEST(EventDispatcher, CleanupKeepsPermanentTypes) {
    Callback<> none([] {});
    // The mark belongs to the name and can be set before a listener exists.
    EventDispatcher::MarkAsPermanent("Login");
    EventDispatcher::AddEventListener("Login", none);
    EventDispatcher::AddEventListener("Shop", none);
    EventDispatcher::Cleanup();
    // Cleanup drops every type not marked, including those that earlier tests left registered, so
    // only "Login" remains, with its handler.
    EXPECT_EQ(EventDispatcher::TheRouter().size(), 1u);
    EXPECT_TRUE(EventDispatcher::Controller().ContainsEvent("Login"));
    EXPECT_EQ(EventDispatcher::TheRouter().at("Login").HandlerCount(), 1u);
}
