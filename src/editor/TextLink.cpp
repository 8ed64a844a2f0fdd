// The plain text link.
#include "editor/TextLink.h"

#include <cstring>

// Builds the link on the adjusting text box, answers to its own class name before asking the base,
// and ends each press at the mouse-down, so a derived link has to act there.
TextLink::TextLink(const char* text) : AdjustingTextVectorBox(text) {}

TextLink::TextLink(const VSTGUI::CRect& size, const char* text) : AdjustingTextVectorBox(size)
{
    setText(text);
}

bool TextLink::isTypeOf(VSTGUI::IdStringPtr className) const
{
    return (className && std::strcmp(className, "TextLink") == 0) || AdjustingTextVectorBox::isTypeOf(className);
}

VSTGUI::CBaseObject* TextLink::newCopy() const
{
    return new TextLink(*this);
}

VSTGUI::CMouseEventResult TextLink::onMouseDown(VSTGUI::CPoint&, const VSTGUI::CButtonState&)
{
    return VSTGUI::kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}
