// NewUserTagButton: the button beside a tag list that creates a user tag of
// the list's attribute type. A press opens a field with "<new tag>"; Return
// asks the database for the tag named by the trimmed text (leading dashes
// make it a sub-tag), which the list then shows at its end. An empty name
// asks for nothing. GUI thread only; the events block outlives the button.
#pragma once

#include "skin/BitmapBox.h"
#include "skin/BitmapBoxNames.h"
#include "toolkit/EditableText.h"

#include <Poco/Types.h>

class PresetBrowserEvents;

class NewUserTagButton : public Vantor::BitmapBox<NewUserTagButtonClassName>, public Vantor::EditableText {
public:
    using Box = Vantor::BitmapBox<NewUserTagButtonClassName>;

    NewUserTagButton(const VSTGUI::CRect& size, Poco::UInt32 typeId, PresetBrowserEvents* events);
    NewUserTagButton(const NewUserTagButton& other);

    bool isTypeOf(VSTGUI::IdStringPtr className) const override;
    VSTGUI::CBaseObject* newCopy() const override { return new NewUserTagButton(*this); }
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    void onHoverChanged() override;

    void getEditRect(VSTGUI::CRect& rect) override;
    void setupTextEdit(Vantor::MyTextEdit* edit) override;
    void textEdited(const std::string& text, bool committed) override;

private:
    Poco::UInt32 typeId;
    PresetBrowserEvents* events;
};
