// A box whose text can be edited where it stands: startEditing opens a text
// field (MyTextEdit) exactly over the rectangle getEditRect gives, styled by
// setupTextEdit. The box hears of every change while the user types (not
// committed) and of the final text when Return ends the edit (committed);
// Escape or a click elsewhere ends it without a commit.
//
// A box destroyed while its text is being edited ends the edit first,
// without a report. GUI thread only.
#pragma once

#include "platform/gui/CRect.h"

#include <string>

namespace VSTGUI {
class CView;
}

namespace Vantor {

class MyTextEdit;

// Text the user typed as it is used: blanks, tabs, line feeds and carriage
// returns cut off at both ends.
std::string trimTyped(const std::string& text);

class EditableText {
public:
    virtual ~EditableText();

    // Opens the edit over owner's edit rectangle, with text; answers whether
    // the frame took the edit (false also when owner is not in a frame).
    virtual bool startEditing(VSTGUI::CView* owner, const std::string& text);
    // Closes an open edit without a report; nothing when none is open.
    void cancelEditing();
    bool isEditing() const { return activeEdit != nullptr; }
    // The rectangle to edit, in the coordinates of the owner view's own rectangle.
    virtual void getEditRect(VSTGUI::CRect& rect) = 0;
    virtual void textEdited(const std::string& text, bool committed) = 0;
    // Styles a new edit before it is shown.
    virtual void setupTextEdit(MyTextEdit* edit) = 0;

private:
    friend class MyTextEdit;

    MyTextEdit* activeEdit = nullptr;
};

} // namespace Vantor
