// Delivery of the hub events: order, failures and values handed back.
#include "core/KelEventHub.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Every handler writes to a journal held by pointer, so several listeners can share one and its
// entries show the order across all of them. The journal must outlive its listeners. The delegates
// keep the listener's address while the hub's events outlast a test, so each test has to
// unsubscribe its listeners before they go out of scope.
struct Listener {
    std::vector<std::string>* journal;
    std::string name;
    bool fail = false;

    void onTermination(const void*, const Poco::UInt64&)
    {
        // Written before the throw, so a failing handler still shows in the journal as reached.
        journal->push_back(name);
        if (fail)
            throw std::runtime_error(name);
    }
    void onAttributeRemoved(const void*, const Poco::UInt32& id)
    {
        journal->push_back(name + ":" + std::to_string(id));
    }
    void onNewUserTag(const void*, KelEventHub::NewUserTagRequest& request)
    {
        journal->push_back(name + ":" + std::get<1>(request));
        // The tuple comes by non-const reference, so the id lands in the caller's own request and
        // can be read there once notify returns.
        std::get<2>(request) = 30042;
    }
    // Leaves the journal alone, so this call adds no entry to the list compared later.
    void onNoMorePresets(const void*, KelEventHub::PresetCount& count) { std::get<2>(count) = 48; }
    void onRating(const void*, KelEventHub::RatingRequest& rating)
    {
        journal->push_back(name + ":" + std::to_string(std::get<2>(rating)));
    }
};

TEST(EventHubTest, PriorityEventsRunByPriorityThenSubscription)
{
    std::vector<std::string> journal;
    // The names repeat the priorities, and the subscriptions below are made in another order (10,
    // 0, 999, 10). "10" and "10b" share a priority, so only the time of subscription can put one
    // before the other.
    Listener late{&journal, "999"}, first{&journal, "0"}, middle{&journal, "10"}, alsoMiddle{&journal, "10b"};
    auto& event = KelEventHub::globalTerminationRequested;
    event += Poco::priorityDelegate(&middle, &Listener::onTermination, 10);
    event += Poco::priorityDelegate(&first, &Listener::onTermination, 0);
    event += Poco::priorityDelegate(&late, &Listener::onTermination, 999);
    event += Poco::priorityDelegate(&alsoMiddle, &Listener::onTermination, 10);
    event.notify(this, 0);
    EXPECT_EQ(journal, (std::vector<std::string>{"0", "10", "10b", "999"}));

    // A throwing handler ends that delivery; the next one reaches everybody.
    journal.clear();
    middle.fail = true;
    // The exception passes out through notify. The handlers at 0 and 10 have written their names
    // by then, while "10b" and "999" are not reached.
    EXPECT_THROW(event.notify(this, 0), std::runtime_error);
    EXPECT_EQ(journal, (std::vector<std::string>{"0", "10"}));
    journal.clear();
    middle.fail = false;
    event.notify(this, 0);
    EXPECT_EQ(journal.size(), 4u);

    // An unsubscribed delegate is called no more.
    event -= Poco::priorityDelegate(&middle, &Listener::onTermination, 10);
    // A fresh delegate finds the subscribed one by comparing listener, method and priority, so the
    // priority must be repeated here as it was given.
    event -= Poco::priorityDelegate(&first, &Listener::onTermination, 0);
    event -= Poco::priorityDelegate(&late, &Listener::onTermination, 999);
    event -= Poco::priorityDelegate(&alsoMiddle, &Listener::onTermination, 10);
    journal.clear();
    event.notify(this, 0);
    EXPECT_TRUE(journal.empty());
}

TEST(EventHubTest, PlainEventsRunInSubscriptionOrder)
{
    std::vector<std::string> journal;
    Listener a{&journal, "a"}, b{&journal, "b"}, c{&journal, "c"};
    auto& event = KelEventHub::attributeRemoved;
    // Subscribed as b, a, c, so neither the names nor the order of declaration could produce the
    // expected list by chance.
    event += Poco::delegate(&b, &Listener::onAttributeRemoved);
    event += Poco::delegate(&a, &Listener::onAttributeRemoved);
    event += Poco::delegate(&c, &Listener::onAttributeRemoved);
    event.notify(this, 7u);
    EXPECT_EQ(journal, (std::vector<std::string>{"b:7", "a:7", "c:7"}));
    event -= Poco::delegate(&a, &Listener::onAttributeRemoved);
    event -= Poco::delegate(&b, &Listener::onAttributeRemoved);
    event -= Poco::delegate(&c, &Listener::onAttributeRemoved);
}

TEST(EventHubTest, HandlersHandValuesBackThroughTuples)
{
    std::vector<std::string> journal;
    Listener handler{&journal, "db"};
    KelEventHub::presetNewUserTagRequested += Poco::delegate(&handler, &Listener::onNewUserTag);
    // The last field starts at 0 and is the handler's answer, so 30042 afterwards can only come
    // from the handler.
    KelEventHub::NewUserTagRequest request(10000, "Warm pads", 0);
    KelEventHub::presetNewUserTagRequested.notify(this, request);
    EXPECT_EQ(std::get<2>(request), 30042u);
    KelEventHub::presetNewUserTagRequested -= Poco::delegate(&handler, &Listener::onNewUserTag);

    KelEventHub::noMorePresets += Poco::delegate(&handler, &Listener::onNoMorePresets);
    KelEventHub::PresetCount count(5, 50, 0);
    KelEventHub::noMorePresets.notify(this, count);
    EXPECT_EQ(std::get<2>(count), 48u);
    KelEventHub::noMorePresets -= Poco::delegate(&handler, &Listener::onNoMorePresets);

    KelEventHub::presetRatingRequested += Poco::priorityDelegate(&handler, &Listener::onRating, 0);
    KelEventHub::RatingRequest rating(12, 4, 2);
    KelEventHub::presetRatingRequested.notify(this, rating);
    KelEventHub::presetRatingRequested -= Poco::priorityDelegate(&handler, &Listener::onRating, 0);
    // Three events were handled but only two wrote here: the tag name and the rating 2, the third
    // field of (12, 4, 2).
    EXPECT_EQ(journal, (std::vector<std::string>{"db:Warm pads", "db:2"}));

    // A follower of a constant event answers through the flag it points to:
    // clearing it skips the plug-in file for the scanner that asked.
    bool keep = true;
    std::string seen;
    struct Skipper {
        std::string* seen;
        // The tuple itself is const, but the bool behind its pointer is not, which leaves a way to
        // answer.
        void onScanning(const void*, const KelPluginEventHub::Scanning& scanning)
        {
            *seen = std::get<0>(scanning);
            *std::get<1>(scanning) = false;
        }
    } skipper{&seen};
    KelPluginEventHub::pluginScanning += Poco::delegate(&skipper, &Skipper::onScanning);
    KelPluginEventHub::pluginScanning.notify(this, KelPluginEventHub::Scanning("/plugins/a.so", &keep));
    KelPluginEventHub::pluginScanning -= Poco::delegate(&skipper, &Skipper::onScanning);
    EXPECT_FALSE(keep);
    EXPECT_EQ("/plugins/a.so", seen);
}

} // namespace
