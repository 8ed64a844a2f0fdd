// The text label: background, one-pixel frame, text.
#include "CTextLabel.h"

#include "CDrawContext.h"
#include "CFontDesc.h"

#include <cstring>

namespace VSTGUI {

// Keeps the text, font and colours of a label and paints them in one go. Changes to the text or
// font mark the view dirty, and the next draw shows them and clears the mark.
CTextLabel::CTextLabel(const CRect& size, UTF8StringPtr initial) : CControl(size), text(initial ? initial : "") {}

CTextLabel::CTextLabel(const CTextLabel& other)
    : CControl(other), text(other.text), font(other.font), fontColor(other.fontColor), backColor(other.backColor),
      frameColor(other.frameColor), horiAlign(other.horiAlign)
{
    // The initializers copied a bare pointer, so the copy takes its own reference to balance the
    // forget in its destructor.
    if (font)
        font->remember();
}

CTextLabel::~CTextLabel()
{
    if (font)
        font->forget();
}

void CTextLabel::setText(UTF8StringPtr newText)
{
    const char* next = newText ? newText : "";
    // Setting the text already shown stops here, so repeated updates with an unchanged value cost
    // no redraw.
    if (text == next)
        return;
    text = next;
    setDirty();
}

void CTextLabel::setFont(CFontDesc* newFont)
{
    exchangeReference(font, newFont);
    setDirty();
}

void CTextLabel::draw(CDrawContext* context)
{
    const CRect box = getViewSize();
    context->setLineWidth(1);
    context->setFillColor(backColor);
    context->setFrameColor(frameColor);
    context->drawRect(box, kDrawFilledAndStroked);
    if (!text.empty()) {
        if (font)
            context->setFont(font);
        context->setFontColor(fontColor);
        context->drawString(text.c_str(), box, horiAlign, true);
    }
    setDirty(false);
}

bool CTextLabel::isTypeOf(IdStringPtr className) const
{
    return (className && std::strcmp(className, "CTextLabel") == 0) || CControl::isTypeOf(className);
}

} // namespace VSTGUI
