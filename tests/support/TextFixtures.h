// Fixtures of tests that draw skinned text: the rectangle a self-sizing
// text takes, a container that counts the size changes its children report,
// and a count of drawn pixels.
#pragma once

#include "platform/gui/CFontDesc.h"
#include "platform/gui/COffscreenContext.h"
#include "platform/gui/CViewContainer.h"
#include "toolkit/GuiProperties.h"

#include <cmath>

// The rectangle a text that sizes itself takes from the rectangle from, in
// the font of the skin font value fontSpec (ascent + descent high, the
// text's width + 1 wide, both truncated).
inline VSTGUI::CRect measuredText(const VSTGUI::CRect& from, const char* fontSpec, const char* text)
{
    VSTGUI::COffscreenContext context(1, 1);
    VSTGUI::CFontDesc* font = Vantor::GuiProperties::instance()->getFont("measure", fontSpec);
    context.setFont(font);
    VSTGUI::CRect r(from);
    r.bottom = r.top + std::trunc(font->getAscent() + font->getDescent());
    r.right = r.left + std::trunc(context.getStringWidth(text) + 1);
    font->forget();
    return r;
}

// Counts the kMsgViewSizeChanged messages of its children.
class SizeWatcher : public VSTGUI::CViewContainer {
public:
    using CViewContainer::CViewContainer;
    VSTGUI::CMessageResult notify(VSTGUI::CBaseObject* sender, VSTGUI::IdStringPtr message) override
    {
        if (VSTGUI::isMessage(message, VSTGUI::kMsgViewSizeChanged))
            ++sizeChanges;
        return CViewContainer::notify(sender, message);
    }
    int sizeChanges = 0;
};

// The pixels of rect (device coordinates) that are not background.
inline int pixelsOtherThan(const VSTGUI::COffscreenContext* image, const VSTGUI::CRect& rect,
                           const VSTGUI::CColor& background)
{
    int count = 0;
    for (int y = static_cast<int>(rect.top); y < rect.bottom; ++y)
        for (int x = static_cast<int>(rect.left); x < rect.right; ++x)
            count += image->getPixel(x, y) != background;
    return count;
}
