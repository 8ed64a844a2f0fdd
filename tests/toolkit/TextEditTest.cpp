// In-place editing of a text box: the field over the box, typed text
// committed by Return or dropped by Escape and clicks elsewhere, and a box
// destroyed while it is being edited.
#include "skin/TextEditVectorBox.h"

#include "GuiFixtures.h"
#include "skin/SkinNames.h"
#include "support/SkinnedFrameTest.h"

#include <gtest/gtest.h>

using namespace VSTGUI;
using namespace Vantor;

namespace {

// A box that notes each call of textEdited before passing it on to the real one. The log belongs
// to the test and must outlive the box, since the box holds a bare pointer to it.
class NameBox : public TextEditVectorBox<CurrentPresetNameDisplayerName> {
public:
    NameBox(const CRect& size, std::vector<std::string>* log) : TextEditVectorBox(size), log(log) {}
    void textEdited(const std::string& newText, bool committed) override
    {
        log->push_back((committed ? "commit " : "typed ") + newText);
        TextEditVectorBox::textEdited(newText, committed);
    }
    std::vector<std::string>* log;
};

const char* skinText = "CurrentPresetNameDisplayer.borderColor = none\n"
                       "CurrentPresetNameDisplayer.backgroundColor = #204060\n"
                       "CurrentPresetNameDisplayer.foregroundColor = #FFFFFF\n"
                       "CurrentPresetNameDisplayer.font = Sans-12\n";

class TextEditTest : public SkinnedFrameTest {
public:
    TextEditTest() : SkinnedFrameTest(skinText) {}
    void SetUp() override
    {
        // The base makes the frame that the panel is added to at the end, so it has to run first.
        SkinnedFrameTest::SetUp();
        // The box lies inside a container, so the field must be placed in frame coordinates.
        auto* panel = new CViewContainer(CRect(20, 30, 180, 90));
        panel->setBackgroundColor(kWhiteCColor);
        // The box's place is relative to the panel: (10, 5) inside a panel at (20, 30) is (30, 35)
        // in the frame. The clicks at (40, 40) therefore hit the box.
        box = new NameBox(CRect(10, 5, 110, 25), &log);
        box->setText("Pad");
        box->editable = true;
        panel->addView(box);
        frame->addView(panel);
    }
    void click(CCoord x, CCoord y)
    {
        CPoint where(x, y);
        frame->onMouseDown(where, kLButton);
        frame->onMouseUp(where, 0);
    }
    void type(const std::string& text)
    {
        // Sends one key for each byte, which suits the ASCII text used here; a character of
        // several bytes would arrive in pieces.
        for (char c : text) {
            VstKeyCode key;
            key.character = c;
            frame->onKeyDown(key);
        }
    }
    void press(unsigned char virtualKey)
    {
        VstKeyCode key;
        key.virt = virtualKey;
        frame->onKeyDown(key);
    }
    // Null when nothing has the focus or when the focused view is no text field, so one check
    // covers both "an edit is open" and "it is the right kind of view".
    MyTextEdit* edit() const { return dynamic_cast<MyTextEdit*>(frame->getFocusView()); }

    NameBox* box = nullptr;
    std::vector<std::string> log;
};

} // namespace

TEST_F(TextEditTest, TypedTextIsCommittedByReturn)
{
    click(40, 40);
    ASSERT_NE(nullptr, edit());
    // The field is a child of the frame, not of the panel, so its rectangle is the box's moved by
    // the panel's origin. This is also why an open edit shows as a second view in the frame.
    EXPECT_EQ(CRect(30, 35, 130, 55), edit()->getViewSize());
    EXPECT_EQ(frame, edit()->getParentView());
    EXPECT_EQ(box, static_cast<EditableText*>(edit()->getOwner()));
    render("text-edit-open");
    // Two pixels inside the field's corner, clear of the glyphs: the field takes over the
    // background colour of the box.
    EXPECT_EQ(CColor(0x20, 0x40, 0x60), pixel(32, 37));

    // The field opens with the box's text selected: the first key replaces it.
    EXPECT_EQ("Pad", edit()->getSelectedText());
    type("Ls");
    press(VKEY_BACK);
    type("!");
    press(VKEY_RETURN);
    // "L" replaces the selected "Pad", "s" is added, Backspace takes it away and "!" follows. Each
    // of these keys reports the full text so far, and Return adds the single commit.
    EXPECT_EQ((std::vector<std::string>{"typed L", "typed Ls", "typed L", "typed L!", "commit L!"}), log);
    EXPECT_EQ("L!", box->text);
    EXPECT_EQ(nullptr, frame->getFocusView());
    EXPECT_EQ(1, frame->getNbViews());
}

TEST_F(TextEditTest, EditsEndedWithoutReturnCommitNothing)
{
    struct Case {
        const char* name;
        // Each way of ending is a function on the fixture, so both run through the same steps
        // before and the same checks after.
        std::function<void(TextEditTest&)> end;
    } cases[] = {
        {"escape", [](TextEditTest& t) { t.press(VKEY_ESCAPE); }},
        {"click elsewhere", [](TextEditTest& t) { t.click(5, 5); }},
    };
    for (const Case& c : cases) {
        // The box and the frame are reused, so the second round also proves that the first edit
        // closed fully and that the box can be opened again.
        log.clear();
        click(40, 40);
        ASSERT_NE(nullptr, edit()) << c.name;
        // End drops the selection and puts the cursor behind the text. Without it, "x" would
        // replace "Pad" instead of giving "Padx".
        press(VKEY_END);
        type("x");
        c.end(*this);
        // What was typed has been reported but not committed, so the box must still hold its old
        // text.
        EXPECT_EQ(std::vector<std::string>{"typed Padx"}, log) << c.name;
        EXPECT_EQ("Pad", box->text) << c.name;
        EXPECT_EQ(1, frame->getNbViews()) << c.name;
    }
}

TEST_F(TextEditTest, ReturnWithUnchangedTextStillCommits)
{
    click(40, 40);
    press(VKEY_RETURN);
    // Return reports a commit even if no key changed the text, and there is no "typed" entry
    // before it.
    EXPECT_EQ(std::vector<std::string>{"commit Pad"}, log);
}

TEST_F(TextEditTest, PressOnABoxThatIsNotEditableOpensNothing)
{
    box->editable = false;
    click(40, 40);
    EXPECT_EQ(nullptr, frame->getFocusView());
    EXPECT_EQ(1, frame->getNbViews());
}

TEST_F(TextEditTest, BoxDestroyedWhileEditingEndsTheEditFirst)
{
    click(40, 40);
    type("s");
    // The panel and the field. The panel was added first, so it is view 0 below.
    ASSERT_EQ(2, frame->getNbViews());
    auto* panel = static_cast<CViewContainer*>(frame->getView(0));
    // Destroys the box while the field still names it as owner. The fixture's box pointer is dead
    // from here on, so the test looks at the frame and the log and no longer at the box.
    panel->removeView(box, true);
    EXPECT_EQ(1, frame->getNbViews());
    EXPECT_EQ(nullptr, frame->getFocusView());
    // Keys and idle reach nothing that is gone.
    press(VKEY_RETURN);
    render("text-edit-owner-gone");
    // The edit ends without a commit, and the Return sent afterwards adds nothing.
    EXPECT_EQ(std::vector<std::string>{"typed s"}, log);
}
