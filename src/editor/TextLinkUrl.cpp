// The link that opens a web page.
#include "editor/TextLinkUrl.h"

#include "platform/os/WebPageOpener.h"

#include <cstring>

// Keeps the address beside the link's text and hands it to openWebPage on every press; the result
// then tells the frame that no move or release is wanted, so one press makes one call.
TextLinkUrl::TextLinkUrl(const VSTGUI::CRect& size, const std::string& text, const std::string& address)
    : TextLink(size, text.c_str()), address(address)
{
}

bool TextLinkUrl::isTypeOf(VSTGUI::IdStringPtr className) const
{
    return (className && std::strcmp(className, "TextLinkUrl") == 0) || TextLink::isTypeOf(className);
}

VSTGUI::CBaseObject* TextLinkUrl::newCopy() const
{
    return new TextLinkUrl(*this);
}

VSTGUI::CMouseEventResult TextLinkUrl::onMouseDown(VSTGUI::CPoint&, const VSTGUI::CButtonState&)
{
    Vantor::os::openWebPage(address);
    return VSTGUI::kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}
