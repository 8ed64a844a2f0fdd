// Records every event of one instance's PresetBrowserEvents block, of the
// two process-wide hubs (KelEventHub, KelPluginEventHub) and, when given, of
// a browse context: each firing as its event's name, the sender, a printable
// payload and the firing thread, in firing order, from any thread, while the
// recorder exists. Subscribed last (priority events at the highest number),
// so an in-and-out payload shows what the other subscribers made of it.
//
//   EventRecorder recorder(kel->events, kel->context);
//   dispatch(effEditOpen);
//   EXPECT_EQ(recorder.payloads("creditsChanged"), (std::vector<std::string>{"0"}));
//   EXPECT_EQ(recorder.threads("helpTextChanged").size(), 1u);
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class KelDBContextBase;
class PresetBrowserEvents;

class EventRecorder {
public:
    struct Event {
        std::string name;       // the member's name, e.g. "creditsChanged"
        const void* sender;
        std::string payload;    // see the header of EventRecorder.cpp for the forms
        std::thread::id thread;
    };

    // block and context may be null: only the hubs are recorded then.
    explicit EventRecorder(PresetBrowserEvents* block, KelDBContextBase* context = nullptr);
    ~EventRecorder();
    EventRecorder(const EventRecorder&) = delete;
    EventRecorder& operator=(const EventRecorder&) = delete;

    std::vector<Event> all() const;
    // The firings of one event, in order.
    std::vector<Event> of(const std::string& name) const;
    std::vector<std::string> payloads(const std::string& name) const;
    // "name" or "name payload" (an empty payload leaves the name alone), one
    // per firing, in order.
    std::vector<std::string> lines() const;
    // The threads the events fired on; of one event when a name is given.
    std::set<std::thread::id> threads(const std::string& name = std::string()) const;
    void clear();

    // Called by the subscriptions.
    void add(const char* name, const void* sender, std::string payload);

    class Tap;

private:
    mutable std::mutex lock;
    std::vector<Event> recorded;
    std::vector<std::unique_ptr<Tap>> taps;   // unsubscribe when destroyed
};
