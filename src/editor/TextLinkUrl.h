// A text link that opens a web page: a press of any button hands its address
// to the web-page opener (Vantor::os::openWebPage) at once. GUI thread.
#pragma once

#include "editor/TextLink.h"

#include <string>

class TextLinkUrl : public TextLink {
public:
    TextLinkUrl(const VSTGUI::CRect& size, const std::string& text, const std::string& address);
    TextLinkUrl(const TextLinkUrl& other) = default;

    bool isTypeOf(VSTGUI::IdStringPtr className) const override;
    VSTGUI::CBaseObject* newCopy() const override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;

    const std::string& getAddress() const { return address; }

private:
    std::string address;
};
