// The editor's help line over the default skin (the priorities of texts are
// the generic box's, tested with it): its own description while hovered,
// texts ignored behind another modal view, stepping aside
// while a preset for sale is current, and texts fired on other threads
// (and the selection events) arriving only at the GUI queue's drain.
#include "editor/HelpBox.h"

#include "EditorSkinTest.h"
#include "GuiFixtures.h"
#include "platform/gui/GuiQueue.h"
#include "skin/SkinNames.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace VSTGUI;
using namespace Vantor;

namespace {

const char* const ownText = "This is the HelpBox. Watch this area for contextual help messages.";

// A help line that notes every text it is asked to show.
class ShowingHelpBox : public HelpBox {
public:
    using HelpBox::HelpBox;
    void showHelpText(const char* text) override
    {
        shown.push_back(text ? text : "(null)");
        HelpBox::showHelpText(text);
    }
    std::vector<std::string> shown;
};

class HelpBoxTest : public EditorSkinTest {
protected:
    void SetUp() override
    {
        EditorSkinTest::SetUp();
        gui::GuiQueue::setGuiThread(std::this_thread::get_id());
        box = new ShowingHelpBox(NamedObject<HelpBoxName>::getSkinRect(), events);
    }
    void TearDown() override
    {
        if (box && !box->isAttached())
            box->forget();
        EditorSkinTest::TearDown();
        gui::GuiQueue::instance().drain();
        gui::GuiQueue::setGuiThread(std::thread::id());
    }
    void fire(const char* text) { events.helpTextChanged.notify(this, text); }
    // Pixels of the box's rectangle in the box's background colour.
    int backgroundPixels() const
    {
        const CColor fill = box->getProperties(VARIANT_NONE)->backgroundColor;
        const CRect r = box->getViewSize();
        int count = 0;
        for (int y = static_cast<int>(r.top) + 6; y < r.bottom - 6; ++y)
            for (int x = static_cast<int>(r.left) + 6; x < r.right - 6; ++x)
                count += pixel(x, y) == fill;
        return count;
    }

    PresetBrowserEvents events;
    ShowingHelpBox* box = nullptr;
};

} // namespace

TEST_F(HelpBoxTest, HoverShowsItsOwnDescriptionThenClearsIt)
{
    frame->addView(box);
    fire("*status");
    // Its own description while hovered, cleared on leaving.
    const CRect r = box->getViewSize();
    CPoint over(r.left + 5, r.top + 5), away(5, 5);
    frame->onMouseMoved(over, 0);
    EXPECT_EQ(ownText, box->text);
    EXPECT_EQ(1, box->priority);
    frame->onMouseMoved(away, 0);
    EXPECT_EQ("", box->text);
    EXPECT_EQ(0, box->priority);

    EXPECT_EQ(kLeftText, box->textAlignment);
    for (const char* type : {"HelpBox", "Vantor::GenericHelpBox<HelpBox>"})
        EXPECT_TRUE(box->isTypeOf(type)) << type;
    EXPECT_FALSE(box->isTypeOf("_parentClass"));
}

TEST_F(HelpBoxTest, CopyKeepsTextAndPriorityAndFollowsTheEvents)
{
    frame->addView(box);
    fire("|kept");
    auto* copy = static_cast<HelpBox*>(box->newCopy());
    EXPECT_EQ("kept", copy->text);
    EXPECT_EQ(2, copy->priority);
    copy->setViewSize(CRect(12, 600, 989, 624));
    frame->addView(copy);
    fire("plain");
    fire("|both");
    events.presetForSaleSelected.notify(this, 1u);
    EXPECT_EQ("both", copy->text);
    EXPECT_FALSE(copy->isVisible());
    frame->removeView(copy);
    fire("|original only");
    EXPECT_EQ("original only", box->text);
}

TEST_F(HelpBoxTest, OnlyTheHelpLineOfTheModalPanelFollowsTexts)
{
    frame->addView(box);
    fire("before");
    auto* panel = new CViewContainer(CRect(200, 200, 800, 500));
    auto* panelBox = new ShowingHelpBox(CRect(10, 250, 590, 270), events);
    panel->addView(panelBox);
    frame->setModalView(panel);
    fire("|inside the options");
    fire("+");
    fire("*status");
    EXPECT_EQ("before", box->text);
    EXPECT_EQ((std::vector<std::string>{"before"}), box->shown);
    EXPECT_EQ("status", panelBox->text);
    frame->setModalView(nullptr);
    panel->forget();
    fire("after");
    EXPECT_EQ("after", box->text);
}

TEST_F(HelpBoxTest, StepsAsideWhileAPresetForSaleIsCurrent)
{
    frame->addView(box);
    fire("Free preset");
    render("help-line");
    EXPECT_GT(backgroundPixels(), 0);

    events.presetForSaleSelected.notify(this, 7u);
    EXPECT_FALSE(box->isVisible());
    fire(nullptr);
    fire("Accepted while hidden");
    frame->invalid();
    render("help-line-hidden");
    EXPECT_EQ(0, backgroundPixels());

    for (auto* shown : {&events.freePresetSelected, &events.boughtPresetSelected}) {
        events.presetForSaleSelected.notify(this, 8u);
        shown->notify(this, 9u);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ("Accepted while hidden", box->text);
    }
    frame->invalid();
    render("help-line-shown-again");
    EXPECT_GT(backgroundPixels(), 0);
}

TEST_F(HelpBoxTest, TextsFromTaskThreadsArriveAtTheDrainInEachThreadsOrder)
{
    // Threads in the name: ThreadSanitizer runs it.
    frame->addView(box);
    const int threads = 4, texts = 50;
    std::vector<std::thread> firing;
    for (int t = 0; t < threads; ++t)
        firing.emplace_back([this, t] {
            for (int i = 0; i < texts; ++i) {
                const std::string text = "|" + std::to_string(t) + ":" + std::to_string(i);
                events.helpTextChanged.notify(nullptr, text.c_str());
            }
        });
    for (std::thread& thread : firing)
        thread.join();
    EXPECT_TRUE(box->shown.empty());
    EXPECT_EQ("", box->text);

    gui::GuiQueue::instance().drain();
    ASSERT_EQ(static_cast<size_t>(threads * texts), box->shown.size());
    std::map<int, int> next;
    for (const std::string& text : box->shown) {
        const int thread = std::stoi(text.substr(0, text.find(':')));
        EXPECT_EQ(next[thread]++, std::stoi(text.substr(text.find(':') + 1))) << text;
    }

    // The selection events of a server task: the last one of a burst counts.
    std::thread task([this] {
        events.presetForSaleSelected.notify(nullptr, 1u);
        events.freePresetSelected.notify(nullptr, 2u);
        events.presetForSaleSelected.notify(nullptr, 3u);
    });
    task.join();
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(1u, gui::GuiQueue::instance().drain());
    EXPECT_FALSE(box->isVisible());

    // Texts still waiting when the box goes are dropped with it.
    std::thread late([this] {
        events.helpTextChanged.notify(nullptr, "|too late");
        events.boughtPresetSelected.notify(nullptr, 4u);
    });
    late.join();
    frame->removeView(box);
    box = nullptr;
    EXPECT_EQ(0u, gui::GuiQueue::instance().drain());
}
