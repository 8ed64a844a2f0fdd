// The text field opened over an EditableText box: a direct child of the
// frame that takes the keyboard focus when attached, with its whole text
// selected (the first key typed replaces it), reports each change of
// its text to its owner, and removes itself (and so is destroyed) when it
// loses the focus; the removal reports the text, committed, when Return
// ended the edit. GUI thread only.
#pragma once

#include "platform/gui/CTextEdit.h"

namespace Vantor {

class EditableText;

class MyTextEdit : public VSTGUI::CTextEdit {
public:
    MyTextEdit(const VSTGUI::CRect& size, const char* text, EditableText* owner);
    ~MyTextEdit() override;

    bool attached(VSTGUI::CView* parent) override;
    bool removed(VSTGUI::CView* parent) override;
    void looseFocus() override;
    void platformTextDidChange() override;
    VSTGUI::CBaseObject* newCopy() const override { return nullptr; }

    EditableText* getOwner() const { return owner; }

private:
    friend class EditableText;
    EditableText* owner;
    bool inLooseFocus = false;
};

} // namespace Vantor
