// The in-frame text field: UTF-8 editing, caret, selection, drawing.
#include "CTextEdit.h"

#include "CDrawContext.h"
#include "CFontDesc.h"
#include "CFrame.h"

#include "PlatformFont.h"

#include <cmath>
#include <cstring>

namespace VSTGUI {

namespace {

constexpr CCoord kTextInset = 3;
const char* const kBullet = "\xE2\x80\xA2";

bool isContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

size_t previousBoundary(const std::string& text, size_t at)
{
    if (at == 0)
        return 0;
    do
        --at;
    while (at > 0 && isContinuation(text[at]));
    return at;
}

size_t nextBoundary(const std::string& text, size_t at)
{
    if (at >= text.size())
        return text.size();
    do
        ++at;
    while (at < text.size() && isContinuation(text[at]));
    return at;
}

size_t characterCount(const std::string& text, size_t end)
{
    size_t count = 0;
    for (size_t i = 0; i < end && i < text.size(); ++i)
        if (!isContinuation(text[i]))
            ++count;
    return count;
}

// The UTF-8 form of a code point; empty for control characters, surrogates
// and values beyond Unicode.
std::string utf8Of(int32_t code)
{
    std::string out;
    if (code < 0x20 || code == 0x7F || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        return out;
    auto c = static_cast<uint32_t>(code);
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

} // namespace

CTextEdit::CTextEdit(const CRect& size, CControlListener* listener, int32_t tag, UTF8StringPtr initial,
                     CBitmap* background, int32_t style)
    : CControl(size, listener, tag, background), text(initial ? initial : ""), style(style)
{
    setWantsFocus(true);
    caret = anchor = text.size();
}

CTextEdit::CTextEdit(const CTextEdit& other)
    : CControl(other), text(other.text), caret(other.text.size()), anchor(other.text.size()),
      secure(other.secure), font(other.font), fontColor(other.fontColor), backColor(other.backColor),
      frameColor(other.frameColor), horiAlign(other.horiAlign), style(other.style)
{
    if (font)
        font->remember();
}

CTextEdit::~CTextEdit()
{
    if (font)
        font->forget();
}

void CTextEdit::setText(UTF8StringPtr newText)
{
    text = newText ? newText : "";
    caret = anchor = text.size();
    setDirty();
}

void CTextEdit::setSecureStyle(bool state)
{
    secure = state;
    setDirty();
}

void CTextEdit::setFont(CFontDesc* newFont)
{
    if (newFont)
        newFont->remember();
    if (font)
        font->forget();
    font = newFont;
    setDirty();
}

void CTextEdit::setFontColor(const CColor& color)
{
    fontColor = color;
    setDirty();
}

void CTextEdit::setBackColor(const CColor& color)
{
    backColor = color;
    setDirty();
}

void CTextEdit::setFrameColor(const CColor& color)
{
    frameColor = color;
    setDirty();
}

void CTextEdit::setSelection(size_t newAnchor, size_t newCaret)
{
    auto clampToBoundary = [this](size_t at) {
        at = std::min(at, text.size());
        while (at > 0 && at < text.size() && isContinuation(text[at]))
            --at;
        return at;
    };
    anchor = clampToBoundary(newAnchor);
    caret = clampToBoundary(newCaret);
    setDirty();
}

std::string CTextEdit::getSelectedText() const
{
    size_t from = std::min(anchor, caret);
    return text.substr(from, std::max(anchor, caret) - from);
}

std::string CTextEdit::shownText() const
{
    if (!secure)
        return text;
    std::string bullets;
    for (size_t n = characterCount(text, text.size()); n > 0; --n)
        bullets += kBullet;
    return bullets;
}

CCoord CTextEdit::caretX(CDrawContext* context, size_t offset) const
{
    std::string prefix;
    if (secure) {
        for (size_t n = characterCount(text, offset); n > 0; --n)
            prefix += kBullet;
    } else {
        prefix = text.substr(0, offset);
    }
    return context->getStringWidth(prefix.c_str());
}

void CTextEdit::draw(CDrawContext* context)
{
    const CRect& box = getViewSize();
    if (backColor.alpha) {
        context->setFillColor(backColor);
        context->drawRect(box, kDrawFilled);
    }
    if (frameColor.alpha) {
        context->setFrameColor(frameColor);
        context->setLineWidth(1);
        context->drawRect(box, kDrawStroked);
    }
    if (font)
        context->setFont(font);
    context->setFontColor(fontColor);

    std::string shown = shownText();
    CRect inner(box);
    inner.inset(kTextInset, 0);
    CCoord lineWidth = context->getStringWidth(shown.c_str());
    CCoord start = inner.left;
    if (!editing || lineWidth < inner.getWidth()) {
        scroll = 0;
        if (horiAlign == kCenterText)
            start += (inner.getWidth() - lineWidth) / 2;
        else if (horiAlign == kRightText)
            start += inner.getWidth() - lineWidth;
    } else {
        // Keep the caret inside the field.
        CCoord at = caretX(context, caret);
        if (at - scroll > inner.getWidth())
            scroll = at - inner.getWidth();
        if (at < scroll)
            scroll = at;
        start -= scroll;
    }

    CRect oldClip;
    context->getClipRect(oldClip);
    CRect clip(inner);
    clip.bound(oldClip);
    context->setClipRect(clip);
    if (editing && anchor != caret) {
        CCoord a = start + caretX(context, std::min(anchor, caret));
        CCoord b = start + caretX(context, std::max(anchor, caret));
        context->setFillColor(CColor(80, 130, 220));
        context->drawRect(CRect(a, box.top + 2, b, box.bottom - 2), kDrawFilled);
    }
    context->drawString(shown.c_str(), CRect(start, box.top, start + lineWidth + 1, box.bottom), kLeftText, true);
    if (editing) {
        CCoord x = std::floor(start + caretX(context, caret));
        context->setFrameColor(fontColor);
        context->setLineWidth(1);
        context->drawLine(CPoint(x, box.top + 2), CPoint(x, box.bottom - 3));
    }
    context->setClipRect(oldClip);
    setDirty(false);
}

CMouseEventResult CTextEdit::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    if (!buttons.isLeftButton())
        return kMouseEventNotHandled;
    CFrame* frame = getFrame();
    if (frame && frame->getFocusView() != this) {
        frame->setFocusView(this);
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    // Place the caret at the character nearest to the press.
    const CRect& box = getViewSize();
    CCoord target = where.x - box.left - kTextInset + scroll;
    size_t best = 0;
    CCoord bestDistance = -1;
    CFontDesc fallback("DejaVu Sans", 12);
    const CFontDesc& measure = font ? *font : fallback;
    for (size_t at = 0;; at = nextBoundary(text, at)) {
        std::string prefix = secure ? std::string() : text.substr(0, at);
        if (secure)
            for (size_t n = characterCount(text, at); n > 0; --n)
                prefix += kBullet;
        CCoord distance = std::abs(measure.getPlatformFont()->getStringWidth(prefix.c_str()) - target);
        if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            best = at;
        }
        if (at >= text.size())
            break;
    }
    moveCaret(best, (buttons.getModifierState() & kShift) != 0);
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

void CTextEdit::replaceSelection(const std::string& with)
{
    size_t from = std::min(anchor, caret);
    size_t to = std::max(anchor, caret);
    text.replace(from, to - from, with);
    caret = anchor = from + with.size();
    setDirty();
    platformTextDidChange();
}

void CTextEdit::moveCaret(size_t to, bool extend)
{
    caret = to;
    if (!extend)
        anchor = to;
    setDirty();
}

int32_t CTextEdit::onKeyDown(VstKeyCode& key)
{
    if (!editing)
        return -1;
    bool shift = (key.modifier & MODIFIER_SHIFT) != 0;
    bool control = (key.modifier & (MODIFIER_CONTROL | MODIFIER_COMMAND)) != 0;
    switch (key.virt) {
    case VKEY_RETURN:
    case VKEY_ENTER:
        finishEditing(true);
        return 1;
    case VKEY_ESCAPE:
        text = textAtStart;
        finishEditing(false);
        return 1;
    case VKEY_BACK:
        if (anchor == caret)
            anchor = previousBoundary(text, caret);
        if (anchor != caret)
            replaceSelection("");
        return 1;
    case VKEY_DELETE:
        if (anchor == caret)
            anchor = nextBoundary(text, caret);
        if (anchor != caret)
            replaceSelection("");
        return 1;
    case VKEY_LEFT:
        moveCaret(!shift && anchor != caret ? std::min(anchor, caret) : previousBoundary(text, caret), shift);
        return 1;
    case VKEY_RIGHT:
        moveCaret(!shift && anchor != caret ? std::max(anchor, caret) : nextBoundary(text, caret), shift);
        return 1;
    case VKEY_HOME:
    case VKEY_UP:
        moveCaret(0, shift);
        return 1;
    case VKEY_END:
    case VKEY_DOWN:
        moveCaret(text.size(), shift);
        return 1;
    case VKEY_TAB:
        return -1;
    default:
        break;
    }
    if (control) {
        if (key.character == 'a' || key.character == 'A') {
            setSelection(0, text.size());
            return 1;
        }
        return -1;
    }
    std::string typed = utf8Of(key.character);
    if (typed.empty())
        return -1;
    replaceSelection(typed);
    return 1;
}

void CTextEdit::takeFocus()
{
    if (editing)
        return;
    editing = true;
    returnPressed = false;
    textAtStart = text;
    caret = anchor = text.size();
    scroll = 0;
    setDirty();
}

void CTextEdit::finishEditing(bool byReturn)
{
    returnPressed = byReturn;
    CFrame* frame = getFrame();
    if (frame && frame->getFocusView() == this)
        frame->setFocusView(nullptr);
    else
        looseFocus();
}

void CTextEdit::looseFocus()
{
    if (!editing)
        return;
    editing = false;
    anchor = caret;
    setDirty();
    if (text != textAtStart && listener) {
        beginEdit();
        valueChanged();
        endEdit();
    }
}

bool CTextEdit::isTypeOf(IdStringPtr className) const
{
    return (className && std::strcmp(className, "CTextEdit") == 0) || CControl::isTypeOf(className);
}

} // namespace VSTGUI
