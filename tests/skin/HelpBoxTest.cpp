// The help line: priorities of incoming help texts, its own text while
// hovered, and texts ignored behind a modal view.
#include "skin/GenericHelpBox.h"

#include "GuiFixtures.h"
#include "skin/SkinNames.h"
#include "platform/gui/GuiQueue.h"
#include "support/SkinnedFrameTest.h"

#include <gtest/gtest.h>

#include <thread>

using namespace VSTGUI;
using namespace Vantor;

namespace {

class TestHelpBox : public GenericHelpBox<HelpBoxName> {
public:
    using GenericHelpBox::GenericHelpBox;
    const char* getHelpText() override { return "This is the help line."; }
};

const char* skinText = "HelpBox.borderColor = none\nHelpBox.backgroundColor = none\nHelpBox.font = Sans\n";

class HelpBoxTest : public SkinnedFrameTest {
protected:
    HelpBoxTest() : SkinnedFrameTest(skinText) {}
    void SetUp() override
    {
        SkinnedFrameTest::SetUp();
        gui::GuiQueue::setGuiThread(std::this_thread::get_id());
        box = new TestHelpBox(CRect(0, 100, 200, 120), event);
        event += Poco::delegate(this, &HelpBoxTest::record);
    }
    void TearDown() override
    {
        event -= Poco::delegate(this, &HelpBoxTest::record);
        SkinnedFrameTest::TearDown();
        gui::GuiQueue::setGuiThread(std::thread::id());
    }
    void record(const void* sender, const char* const& text) { fired.push_back(text ? text : "(null)"); }

    TestHelpBox::HelpTextEvent event;
    TestHelpBox* box = nullptr;
    std::vector<std::string> fired;
};

} // namespace

TEST_F(HelpBoxTest, TextsOfLowerPriorityThanTheShownOneAreDropped)
{
    frame->addView(box);
    struct Step {
        const char* text;
        const char* shown;
        int32_t priority;
    } steps[] = {
        // A status line on a fresh line shows with the blank after its mark.
        {"* Downloaded preset Pad [Kars]", " Downloaded preset Pad [Kars]", 0},
        {"plain", "plain", 1},
        {"*status", "plain", 1},
        {"+warning", "warning", 2},
        {"other", "warning", 2},
        {"|", "", 0},
        {"*status", "status", 0},
        {nullptr, "", 0},
        {"|hint", "hint", 2},
        // A priority-2 text blocks null texts; a bar or plus text replaces it,
        // and a plus alone clears the line and lowers the priority.
        {nullptr, "hint", 2},
        {"+bar", "bar", 2},
        {"+", "", 0},
        // A null text clears a plain text; an empty plain text clears too.
        {"Plain help", "Plain help", 1},
        {nullptr, "", 0},
        {"*next", "next", 0},
        {"Plain", "Plain", 1},
        {"", "", 0},
    };
    for (const Step& s : steps) {
        event.notify(this, s.text);
        EXPECT_EQ(s.shown, box->text) << (s.text ? s.text : "(null)");
        EXPECT_EQ(s.priority, box->priority) << (s.text ? s.text : "(null)");
    }
    EXPECT_EQ(kLeftText, box->textAlignment);
    EXPECT_TRUE(box->isTypeOf("Vantor::GenericHelpBox<HelpBox>"));
    EXPECT_EQ(nullptr, box->newCopy());
}

TEST_F(HelpBoxTest, HoverFiresItsOwnTextThenClearsIt)
{
    frame->addView(box);
    fired.clear();
    CPoint over(10, 110), away(10, 10);
    frame->onMouseMoved(over, 0);
    frame->onMouseMoved(away, 0);
    EXPECT_EQ((std::vector<std::string>{"This is the help line.", "(null)"}), fired);
    EXPECT_EQ("", box->text);
}

TEST_F(HelpBoxTest, TextsAreIgnoredWhenDetachedOrBehindAModalView)
{
    event.notify(this, "early");
    EXPECT_EQ("", box->text);
    frame->addView(box);
    auto* modal = new CViewContainer(CRect(50, 10, 150, 60));
    frame->setModalView(modal);
    event.notify(this, "behind");
    EXPECT_EQ("", box->text);
    frame->setModalView(nullptr);
    modal->forget();
    event.notify(this, "shown");
    EXPECT_EQ("shown", box->text);
}
