// Keys a host forwards through effEditKeyDown/effEditKeyUp (the host's window
// has the keyboard, not Kel's): they reach the field being edited; with no
// field edited and no modal panel the host keeps them for its own shortcuts.
#include "EditorFixture.h"

#include "platform/gui/CTextEdit.h"

using namespace VSTGUI;

TEST_F(EditorTest, KeysTheHostForwardsReachTheFieldBeingEdited)
{
    ASSERT_TRUE(openEditor());
    auto* field = new ReportingEdit(CRect(10, 10, 200, 30), nullptr, "");
    frame()->addView(field);

    EXPECT_EQ(dispatch(effEditKeyDown, 'x'), 0) << "nothing edited: the host keeps the key";
    EXPECT_EQ(dispatch(effEditKeyDown, 0, VKEY_SPACE), 0);

    frame()->setFocusView(field);
    ASSERT_TRUE(field->isEditing());
    for (char c : std::string("Kel 1")) {
        EXPECT_EQ(dispatch(effEditKeyDown, c), 1) << c;
        EXPECT_EQ(dispatch(effEditKeyUp, c), 1) << c;
    }
    EXPECT_EQ(dispatch(effEditKeyDown, 0, VKEY_BACK), 1);
    EXPECT_EQ(std::string(field->getText()), "Kel ");
    EXPECT_EQ(dispatch(effEditKeyDown, 0, VKEY_RETURN), 1);
    EXPECT_EQ(frame()->getFocusView(), nullptr) << "Return ends the edit";
    EXPECT_EQ(dispatch(effEditKeyDown, 'y'), 0);
    EXPECT_EQ(std::string(field->getText()), "Kel ");

    closeEditor();
    EXPECT_EQ(dispatch(effEditKeyDown, 'z'), 0) << "a closed editor takes no keys";
}
