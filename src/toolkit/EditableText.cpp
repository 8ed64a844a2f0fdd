// In-place editing: the box side and the text field side.
#include "toolkit/EditableText.h"

#include "platform/gui/CFrame.h"
#include "toolkit/MyTextEdit.h"

using namespace VSTGUI;

namespace Vantor {

// Runs an in-place edit and keeps box and text field from outliving their links to each other.
// startEditing adds the field to the frame, and attaching it takes the focus. Typing reaches the
// box as uncommitted text. Losing the focus takes the field out of its parent, and removed() then
// reports the final text if Return was pressed.
EditableText::~EditableText()
{
    // The edit must not report to a box being destroyed.
    if (MyTextEdit* edit = activeEdit) {
        edit->owner = nullptr;
        activeEdit = nullptr;
        if (auto* parent = dynamic_cast<CViewContainer*>(edit->getParentView()))
            parent->removeView(edit, true);
    }
}

std::string EditableText::trimmed(const std::string& text)
{
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    // For " ab \n" first is 1 and the last character kept is at 2, so the two bytes from 1 give
    // "ab".
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool EditableText::startEditing(CView* owner, const std::string& text)
{
    CFrame* frame = owner ? owner->getFrame() : nullptr;
    if (!frame)
        return false;
    CRect rect;
    getEditRect(rect);
    CPoint corner = rect.getTopLeft();
    owner->localToFrame(corner);
    rect.moveTo(corner);
    auto* edit = new MyTextEdit(rect, text.c_str(), this);
    setupTextEdit(edit);
    // A box edits one text at a time: a field still open is closed first.
    if (activeEdit)
        frame->setFocusView(nullptr);
    // Read after the focus change, because a field that closes clears activeEdit itself in
    // removed().
    MyTextEdit* previous = activeEdit;
    activeEdit = edit;
    if (!frame->addView(edit)) {
        activeEdit = previous;
        edit->owner = nullptr;
        edit->forget();
        return false;
    }
    return true;
}

MyTextEdit::MyTextEdit(const CRect& size, const char* text, EditableText* owner)
    : CTextEdit(size, nullptr, 0, text), owner(owner)
{
}

MyTextEdit::~MyTextEdit()
{
    if (owner && owner->activeEdit == this)
        owner->activeEdit = nullptr;
}

bool MyTextEdit::attached(CView* parent)
{
    if (!CTextEdit::attached(parent))
        return false;
    if (CFrame* frame = getFrame())
        frame->setFocusView(this);
    return true;
}

void MyTextEdit::platformTextDidChange()
{
    if (owner)
        owner->textEdited(getText(), false);
}

void MyTextEdit::looseFocus()
{
    // removeView leads to removed(), which may clear the frame's focus and so come back here.
    if (inLooseFocus)
        return;
    inLooseFocus = true;
    CTextEdit::looseFocus();
    // The frame's dispatch holds a reference until this handler is done.
    if (auto* parent = dynamic_cast<CViewContainer*>(getParentView()))
        parent->removeView(this, true);
    inLooseFocus = false;
}

bool MyTextEdit::removed(CView* parent)
{
    CFrame* frame = getFrame();
    if (frame && frame->getFocusView() == this)
        frame->setFocusView(nullptr);
    // Both links are cut before the report, so textEdited can open a new edit without this field
    // clearing its activeEdit later.
    EditableText* reportTo = owner;
    if (owner && owner->activeEdit == this)
        owner->activeEdit = nullptr;
    owner = nullptr;
    if (reportTo && bWasReturnPressed())
        reportTo->textEdited(getText(), true);
    return CTextEdit::removed(parent);
}

} // namespace Vantor
