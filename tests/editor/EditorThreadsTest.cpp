// Kel's editor and the other threads: work fired on task threads reaches the
// window only at the GUI thread's drain, in order, with its own copy of the
// payload; nothing posted for a closed window runs; a burst of control values
// leaves one pending closure per control; and while audio renders with
// program changes, controllers and automation, nothing of the editor runs or
// posts on the audio thread.
#include "EditorFixture.h"

#include "editor/MsgPanel.h"
#include "platform/gui/GuiQueue.h"
#include "support/SwitchKel.h"

#include <Poco/Delegate.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace {

// Fires a message on a thread of its own whose lines live only there.
void messageFromTask(const std::string& title, const std::string& line)
{
    // The thread takes copies of title and line, and the list it sends ends with a null pointer.
    // The byte 2 put before the title is not part of the text that the tests later expect in the
    // panel.
    std::thread task([title, line] {
        std::string titled = "\x02" + title;
        std::string body = line;
        const char* lines[] = {titled.c_str(), body.c_str(), nullptr};
        const char** items = lines;
        KelEventHub::messageRequested.notify(nullptr, items);
        // Overwriting in place keeps the length, so a handler that had stored only the pointers
        // could not show the right text at the drain. The expected "second" therefore proves that
        // the payload was copied during notify.
        titled.assign(titled.size(), '#');
        body.assign(body.size(), '#');
    });
    // Joining before returning means that two calls in a row post in call order, and that the
    // sender's strings are gone before the caller drains.
    task.join();
}

// The recorder has no lock, so its notifications must not overlap. The audio test detaches it
// before starting the audio thread.
struct CountRecorder {
    void onCounts(const void*, const PresetBrowserEvents::RealtimeSynthInfo& counts)
    {
        seen.push_back(counts);
    }
    std::vector<PresetBrowserEvents::RealtimeSynthInfo> seen;
};

} // namespace

class EditorThreads : public EditorTest {};

TEST_F(EditorThreads, MessagesFromTaskThreadsArriveAtTheDrainInOrder)
{
    ASSERT_TRUE(openEditor());
    // Opening over the base database brings up the welcome message. It has to go first, or the
    // null check on the shown panel could not tell whether a task's message came up early.
    editor->closeModalPanel();
    messageFromTask("Service unavailable", "first");
    messageFromTask("Service unavailable", "second");
    EXPECT_EQ(editor->getShownPanel(), nullptr) << "shown on the task thread";
    idle();
    ASSERT_EQ(editor->getShownPanel(), editor->getMessagePanel());
    // Both messages use the same panel, so the later one is what remains. Seeing "second" shows
    // that the drain ran them in posting order.
    EXPECT_EQ(messageTexts(*editor), (std::vector<std::string>{"Service unavailable", "second"}));
    render("editor-task-message");
}

TEST_F(EditorThreads, NothingPostedForAClosedWindowRuns)
{
    ASSERT_TRUE(openEditor());
    editor->closeModalPanel();
    messageFromTask("Stale", "posted while open");
    const Poco::UInt64 zero = 0;
    // This toggle is posted from another thread while the window is open, so closing has two
    // different pending pieces of work to discard.
    std::thread([&] { kel->events.userControlLabelModeToggled.notify(nullptr, zero); }).join();
    closeEditor();
    // drain returns how many closures it ran. Zero here means closing discarded the pending work,
    // and zero after the next message means a closed window queues nothing.
    EXPECT_EQ(Vantor::gui::GuiQueue::instance().drain(), 0u);
    messageFromTask("Stale", "posted while closed");
    EXPECT_EQ(Vantor::gui::GuiQueue::instance().drain(), 0u);
    ASSERT_TRUE(openEditor());
    idle(2);
    // Had a stale closure survived into the new window, the panel would read "Stale" or the labels
    // would be in number mode.
    EXPECT_EQ(messageTexts(*editor).front(), "Welcome to Kel");
    EXPECT_FALSE(editor->showsControlNumbers());
}

TEST_F(EditorThreads, ABurstOfControlValuesLeavesOnePendingClosurePerControl)
{
    ASSERT_TRUE(openEditor());
    // Empties the queue of whatever opening posted, so that the count at the end belongs to the
    // burst alone.
    Vantor::gui::GuiQueue::instance().drain();
    std::thread burst([&] {
        for (int round = 0; round < 50; ++round)
            for (int control = 0; control < 4; ++control) {
                // Values run from 0 to 0.98 in steps of 0.02. The 50 rounds over 4 controls make
                // 200 notifications, which must collapse to 4 closures.
                const PresetBrowserEvents::UserControlValue change{control, round / 50.0f};
                kel->events.userControlChanged.notify(nullptr, change);
            }
    });
    // All 200 notifications are in before the drain starts. A drain running alongside the burst
    // could take a control's closure early and let a second one be posted.
    burst.join();
    EXPECT_EQ(Vantor::gui::GuiQueue::instance().drain(), 4u);
}

TEST_F(EditorThreads, IdlesWithoutAChangeReportNoCounts)
{
    CountRecorder counts;
    kel->events.realtimeSynthInfoChanged += Poco::delegate(&counts, &CountRecorder::onCounts);
    ASSERT_TRUE(openEditor());
    idle(2);
    EXPECT_TRUE(counts.seen.empty());
    // The recorder stays attached after closing, so the idles of a closed window are checked as
    // well.
    closeEditor();
    idle(2);
    EXPECT_TRUE(counts.seen.empty());
    kel->events.realtimeSynthInfoChanged -= Poco::delegate(&counts, &CountRecorder::onCounts);
}

namespace {

// The threads on which the events the editor handles reach their handlers.
struct EditorEventThreads {
    explicit EditorEventThreads(PresetBrowserEvents& events) : events(events) { wire(true); }
    // The delegates hold this object's address, so they must be removed before it goes. In the
    // test it is declared after the SwitchKel that owns the events and is therefore destroyed
    // first.
    ~EditorEventThreads() { wire(false); }
    template <class T>
    void note(const void*, T&)
    {
        // Notifications may come from several threads at once. Both vectors grow under the same
        // lock, so index i in one always belongs to index i in the other.
        std::lock_guard<std::mutex> guard(lock);
        threads.push_back(std::this_thread::get_id());
        // typeid ignores a top-level const, so const Poco::UInt64 and Poco::UInt64 are recorded
        // under the same name.
        names.push_back(typeid(T).name());
    }
    // Adding and removing go through one list, so the two cannot drift apart. Poco removes a
    // delegate by comparing target and method, which is why a freshly built equal one works.
    void wire(bool on)
    {
        const auto link = [on](auto& event, auto&& delegate) {
            if (on)
                event += delegate;
            else
                event -= delegate;
        };
        using E = EditorEventThreads;
        link(events.userControlBankSelected, Poco::delegate(this, &E::note<const int>));
        link(events.userControlChanged, Poco::delegate(this, &E::note<const PresetBrowserEvents::UserControlValue>));
        link(events.configWindowRequested, Poco::delegate(this, &E::note<const Poco::UInt64>));
        link(events.modalPanelCloseRequested, Poco::delegate(this, &E::note<const Poco::UInt64>));
        link(events.aboutPanelRequested, Poco::delegate(this, &E::note<const Poco::UInt64>));
        link(KelEventHub::messageRequested, Poco::delegate(this, &E::note<const char**>));
        link(events.messagePanelRequested, Poco::delegate(this, &E::note<const char** const>));
        link(events.openHostIORequested, Poco::delegate(this, &E::note<const Poco::UInt64>));
        link(events.userControlLabelModeToggled, Poco::delegate(this, &E::note<const Poco::UInt64>));
        link(events.userControlLabelQuery, Poco::delegate(this, &E::note<const PresetBrowserEvents::UserControlLabel>));
        link(events.buyCreditsPageRequested, Poco::delegate(this, &E::note<const Poco::UInt64>));
        link(KelEventHub::newVersionAvailable, Poco::delegate(this, &E::note<Poco::UInt64>));
        link(events.realtimeSynthInfoChanged,
             Poco::delegate(this, &E::note<const PresetBrowserEvents::RealtimeSynthInfo>));
    }
    PresetBrowserEvents& events;
    std::mutex lock;
    std::vector<std::thread::id> threads;
    std::vector<std::string> names;   // the payload type of each
};

} // namespace

TEST(EditorThreadsAudio, NothingOfTheEditorRunsOrPostsOnTheAudioThread)
{
    auto clock = std::make_shared<Vantor::gui::FakeGuiClock>();
    const auto previousClock = Vantor::gui::GuiClock::install(clock);
    {
        // User controls 0 and 1 follow controllers 20 and 21.
        SwitchKel k({"kel.maxPresetTransition: 1", "kel.userControl1.midiAssignment: 20",
                     "kel.userControl2.midiAssignment: 21"});
        layDefaultSkin(k.home.db().folder());
        auto* editor = dynamic_cast<PresetBrowserVstiEditor*>(k.kel->getEditor());
        ASSERT_NE(editor, nullptr);
        editor->platformType = VSTGUI::kOffscreen;
        int parent = 0;
        ASSERT_EQ(k.effect->dispatcher(k.effect, effEditOpen, 0, 0, &parent, 0), 1);
        k.setSlot(0, SwitchKel::testOne, SwitchKel::testSynth, 1);
        k.setSlot(1, SwitchKel::testTwo, SwitchKel::testSynth, 2);
        k.kel->lastStateChange -= 60'000'000;
        k.select(SwitchKel::testOne);
        k.kel->prepareBankSlots();

        CountRecorder counts;
        k.kel->events.realtimeSynthInfoChanged += Poco::delegate(&counts, &CountRecorder::onCounts);
        k.effect->dispatcher(k.effect, effEditIdle, 0, 0, nullptr, 0);
        k.effect->dispatcher(k.effect, effEditIdle, 0, 0, nullptr, 0);
        // Two idles but one report: the first sees the count change to 1, the second finds nothing
        // new.
        ASSERT_EQ(counts.seen.size(), 1u) << "a playing instrument is counted once";
        EXPECT_EQ(std::get<0>(counts.seen.front()), 1);
        k.kel->events.realtimeSynthInfoChanged -= Poco::delegate(&counts, &CountRecorder::onCounts);

        // Attached only after the setup, so events caused by opening, selecting and the first
        // idles are not recorded.
        EditorEventThreads seen(k.kel->events);
        std::atomic<bool> audioDone{false};
        // A plain variable is enough: the audio thread writes it and this thread reads it only
        // after the join.
        std::thread::id audioThread;
        std::thread audio([&] {
            audioThread = std::this_thread::get_id();
            for (int round = 0; round < 120; ++round) {
                // Even rounds move controller 20 and odd rounds 21, so round 7 sends value 7 on
                // controller 21.
                k.midi({{0x90, 60, 100}, {0xB0, 20 + round % 2, round % 128}});
                k.effect->setParameter(k.effect, round % 8, static_cast<float>(round % 10) / 10.0f);
                k.render(128);
                // Rounds 5, 15 and so on up to 115 send a program change while the note is held:
                // program 0 at round 5, program 1 at round 15, then alternating, 12 in all.
                if (round % 10 == 5)
                    k.midi({{0xC0, (round / 10) % 2, 0}});
                k.midi({{0x80, 60, 0}});
                k.render(128);
            }
            audioDone = true;
        });
        // The host's GUI thread idles the window meanwhile.
        while (!audioDone)
            k.effect->dispatcher(k.effect, effEditIdle, 0, 0, nullptr, 0);
        audio.join();
        // Requests left by the last audio blocks are delivered here, on the test's thread, and the
        // idle that follows handles what they posted.
        k.kel->deliverAudioRequests();
        k.effect->dispatcher(k.effect, effEditIdle, 0, 0, nullptr, 0);
        {
            std::lock_guard<std::mutex> guard(seen.lock);
            // Without this check the loop below would pass on an empty record.
            EXPECT_FALSE(seen.threads.empty()) << "the controls moved nothing";
            for (size_t i = 0; i < seen.threads.size(); ++i)
                EXPECT_NE(seen.threads[i], audioThread) << seen.names[i];
        }
        k.effect->dispatcher(k.effect, effEditClose, 0, 0, nullptr, 0);
    }
    // Restored after the inner block, so the instance and its editor are destroyed while the fake
    // clock is still installed.
    Vantor::gui::GuiClock::install(previousClock);
}
