// The in-frame text field: UTF-8 editing, caret, selection, undo, copy and
// paste, drawing.
#include "CTextEdit.h"

#include "CDrawContext.h"
#include "CFontDesc.h"
#include "CFrame.h"

#include "PlatformFont.h"
#include "Utf8.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <optional>

namespace VSTGUI {

namespace {

// Holds one line of UTF-8 text with an anchor and a caret, both byte offsets at character starts.
// takeFocus opens an edit and remembers the text; looseFocus closes it and tells the listener if
// the text is now different. Typed, pasted and deleted text all goes through replaceSelection,
// which also keeps the single undo state and the length limit. draw works out the scroll and the
// start of the text, and offsetAt uses that start to turn a mouse position into an offset, so hit
// testing follows the last drawing.
constexpr CCoord kTextInset = 3;
const char* const kBullet = "\xE2\x80\xA2";

bool isContinuation(char c)
{
    // Bytes of the form 10xxxxxx carry on a character. In C3 A9 (é) the second byte masks to 80
    // and counts as one, while C3 masks to C0 and starts the character.
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Steps back at least one byte and then over continuation bytes: from offset 3 in "aé" to 1. At 0
// it stays at 0.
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

// Counts the bytes before end that start a character, so "aéb" with end 3 gives 2.
size_t characterCount(const std::string& text, size_t end)
{
    size_t count = 0;
    for (size_t i = 0; i < end && i < text.size(); ++i)
        if (!isContinuation(text[i]))
            ++count;
    return count;
}

// Letters and digits of any script make words; ASCII punctuation and
// spaces part them. (Every character beyond ASCII counts as a letter.)
bool isWordCharacter(const std::string& text, size_t at)
{
    // The cast matters: std::isalnum is undefined for the negative values that a plain char may
    // hold.
    auto c = static_cast<unsigned char>(text[at]);
    return c >= 0x80 || std::isalnum(c) || c == '_';
}

// Skips the separators before the caret first and then the word itself: in "foo bar  " offset 9
// goes to 7 and then to 4.
size_t previousWordStart(const std::string& text, size_t at)
{
    while (at > 0 && !isWordCharacter(text, previousBoundary(text, at)))
        at = previousBoundary(text, at);
    while (at > 0 && isWordCharacter(text, previousBoundary(text, at)))
        at = previousBoundary(text, at);
    return at;
}

size_t nextWordEnd(const std::string& text, size_t at)
{
    while (at < text.size() && !isWordCharacter(text, at))
        at = nextBoundary(text, at);
    while (at < text.size() && isWordCharacter(text, at))
        at = nextBoundary(text, at);
    return at;
}

// What a field of one line takes of pasted text: line breaks and tabs become
// spaces (a line break at the end goes), other control characters and
// malformed bytes go.
std::string oneLineOf(const std::string& pasted)
{
    std::string line;
    std::u32string codes = Vantor::gui::codePointsOf(pasted);
    while (!codes.empty() && (codes.back() == U'\n' || codes.back() == U'\r'))
        codes.pop_back();
    for (size_t i = 0; i < codes.size(); ++i) {
        char32_t c = codes[i];
        // The CR of a CR LF pair is dropped and its LF becomes the space, so "a\r\nb" turns into
        // "a b" with a single space.
        if (c == U'\r' && i + 1 < codes.size() && codes[i + 1] == U'\n')
            continue;
        if (c == U'\n' || c == U'\r' || c == U'\t')
            line += ' ';
        else if (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0) && c != U'\uFFFD')
            line += Vantor::gui::utf8Of(c);
    }
    return line;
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
    // The copy shares the font object and needs a reference of its own, which its destructor gives
    // back.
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
    // The undo state belongs to the replaced text; keeping it would let undo bring that text back.
    canUndo = typingRun = false;
    setDirty();
}

void CTextEdit::setSecureStyle(bool state)
{
    secure = state;
    setDirty();
}

void CTextEdit::setFont(CFontDesc* newFont)
{
    exchangeReference(font, newFont);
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
    // An offset past the end becomes the end, and one inside a character moves back to its start,
    // so later edits never cut a character in two.
    auto clampToBoundary = [this](size_t at) {
        at = std::min(at, text.size());
        while (at > 0 && at < text.size() && isContinuation(text[at]))
            --at;
        return at;
    };
    anchor = clampToBoundary(newAnchor);
    caret = clampToBoundary(newCaret);
    typingRun = false;
    setDirty();
}

// The anchor may lie on either side of the caret. The real text is returned even for a secure
// field, so offerPrimary and copySelection check secure themselves.
std::string CTextEdit::getSelectedText() const
{
    size_t from = std::min(anchor, caret);
    return text.substr(from, std::max(anchor, caret) - from);
}

std::string CTextEdit::shownText() const
{
    return shownPrefix(text.size());
}

// offset counts bytes of the real text, also when bullets are shown. One bullet stands for each
// character, so widths measured from this prefix match what draw puts on screen.
std::string CTextEdit::shownPrefix(size_t offset) const
{
    if (!secure)
        return text.substr(0, offset);
    std::string bullets;
    for (size_t n = characterCount(text, offset); n > 0; --n)
        bullets += kBullet;
    return bullets;
}

// Measures with the font currently set in the context, which is why draw sets the font before it
// asks for positions.
CCoord CTextEdit::caretX(CDrawContext* context, size_t offset) const
{
    const std::string prefix = shownPrefix(offset);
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
    // Alignment applies when the field is not being edited or the text is narrower than it;
    // otherwise the text scrolls. A centred text of 60 in a width of 100 starts 20 further right.
    if (!editing || lineWidth < inner.getWidth()) {
        scroll = 0;
        if (horiAlign == kCenterText)
            start += (inner.getWidth() - lineWidth) / 2;
        else if (horiAlign == kRightText)
            start += inner.getWidth() - lineWidth;
    } else {
        // Keep the caret inside the field.
        CCoord at = caretX(context, caret);
        // scroll is kept between drawings, so the text moves only when the caret would leave the
        // field. With width 94 a caret at 150 gives 56; when it then goes back to 40, scroll
        // becomes 40.
        if (at - scroll > inner.getWidth())
            scroll = at - inner.getWidth();
        if (at < scroll)
            scroll = at;
        start -= scroll;
    }

    // Stored relative to the box, so offsetAt still works after the field has been moved.
    textStart = start - box.left;

    CRect oldClip;
    context->getClipRect(oldClip);
    CRect clip(inner);
    // Bounded by the clip already in force, so the text cannot reach outside what the caller
    // allowed.
    clip.bound(oldClip);
    context->setClipRect(clip);
    CRect textRect(start, box.top, start + lineWidth + 1, box.bottom);
    if (editing && anchor != caret) {
        // The selection: light text on a highlight.
        CCoord a = start + caretX(context, std::min(anchor, caret));
        CCoord b = start + caretX(context, std::max(anchor, caret));
        CRect selection(a, box.top + 2, b, box.bottom - 2);
        context->setFillColor(CColor(80, 130, 220));
        context->drawRect(selection, kDrawFilled);
        // The whole line is drawn in the normal colour and then again in white with the clip
        // narrowed to the selection. Splitting the string instead could shift the characters at
        // the seams.
        context->drawString(shown.c_str(), textRect, kLeftText, true);
        selection.bound(clip);
        context->setClipRect(selection);
        context->setFontColor(kWhiteCColor);
        context->drawString(shown.c_str(), textRect, kLeftText, true);
        context->setFontColor(fontColor);
        // The wider clip returns before the caret is drawn, as the caret stands at an edge of the
        // selection and could be cut off.
        context->setClipRect(clip);
    } else {
        context->drawString(shown.c_str(), textRect, kLeftText, true);
    }
    if (editing) {
        CCoord x = std::floor(start + caretX(context, caret));
        context->setFrameColor(fontColor);
        context->setLineWidth(1);
        context->drawLine(CPoint(x, box.top + 2), CPoint(x, box.bottom - 3));
    }
    context->setClipRect(oldClip);
    setDirty(false);
}

size_t CTextEdit::offsetAt(CCoord x) const
{
    CCoord target = x - getViewSize().left - textStart;
    size_t best = 0;
    CCoord bestDistance = -1;
    // The font is made only for a field that has none of its own.
    std::optional<CFontDesc> fallback;
    if (!font)
        fallback.emplace("DejaVu Sans", 12);
    const CFontDesc& measure = font ? *font : *fallback;
    // Tries each character start and keeps the one nearest to the press. With prefix widths 0, 8
    // and 16, a target of 11 gives the second; on a tie the earlier one stays.
    for (size_t at = 0;; at = nextBoundary(text, at)) {
        const std::string prefix = shownPrefix(at);
        CCoord distance = std::abs(measure.getPlatformFont()->getStringWidth(prefix.c_str()) - target);
        if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            best = at;
        }
        // Tested after measuring, so the end of the text is a candidate too and empty text gives
        // 0. nextBoundary stays at the end, so this is the loop's only way out.
        if (at >= text.size())
            break;
    }
    return best;
}

CMouseEventResult CTextEdit::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    bool middle = (buttons.getButtonState() & kMButton) != 0;
    if (!buttons.isLeftButton() && !middle)
        return kMouseEventNotHandled;
    CFrame* frame = getFrame();
    if (frame && frame->getFocusView() != this)
        frame->setFocusView(this);
    // editing is set in takeFocus alone. If the focus did not arrive, the press moves no caret.
    if (!editing)
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    size_t at = offsetAt(where.x);
    if (middle) {
        // The caret goes to the press and drops the selection first, so the pasted text is
        // inserted there and replaces nothing.
        moveCaret(at, false);
        paste(TextSelection::primary);
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    if (buttons.isDoubleClick()) {
        // The word (or the run of spaces and signs) under the press.
        bool word = (at < text.size() && isWordCharacter(text, at))
                    || (at > 0 && isWordCharacter(text, previousBoundary(text, at)));
        size_t from = at;
        size_t to = at;
        while (from > 0 && isWordCharacter(text, previousBoundary(text, from)) == word)
            from = previousBoundary(text, from);
        while (to < text.size() && isWordCharacter(text, to) == word)
            to = nextBoundary(text, to);
        setSelection(from, to);
        offerPrimary();
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    moveCaret(at, (buttons.getModifierState() & kShift) != 0);
    dragging = true;
    return kMouseEventHandled;
}

CMouseEventResult CTextEdit::onMouseMoved(CPoint& where, const CButtonState& buttons)
{
    if (!dragging || !editing || !buttons.isLeftButton())
        return kMouseEventNotHandled;
    moveCaret(offsetAt(where.x), true);
    return kMouseEventHandled;
}

CMouseEventResult CTextEdit::onMouseUp(CPoint& where, const CButtonState& buttons)
{
    if (!dragging)
        return kMouseEventNotHandled;
    dragging = false;
    // The selection is offered once, when the drag ends, and not on each move.
    offerPrimary();
    return kMouseEventHandled;
}

void CTextEdit::replaceSelection(const std::string& with, bool typing)
{
    // A run of typed characters shares the snapshot taken before its first one, so typing "abc" is
    // undone in one step. Deleting or pasting takes a new snapshot each time.
    if (!typing || !typingRun) {
        beforeChange = Snapshot{text, anchor, caret};
        canUndo = true;
    }
    typingRun = typing;
    size_t from = std::min(anchor, caret);
    size_t to = std::max(anchor, caret);
    std::string inserted = with;
    if (maxCharacters != 0) {
        // Selected characters do not count, since they are about to go. Five characters with two
        // selected and a limit of 6 leave room for three. A limit of 0 means none.
        const size_t kept = characterCount(text, text.size()) - (characterCount(text, to) - characterCount(text, from));
        inserted = Vantor::gui::firstCharacters(with, kept < maxCharacters ? maxCharacters - kept : 0);
    }
    text.replace(from, to - from, inserted);
    // Uses the size of what was really inserted, which the limit may have made shorter than the
    // request.
    caret = anchor = from + inserted.size();
    setDirty();
    platformTextDidChange();
}

// Takes the offset as it is, without the clamping of setSelection, so callers must pass a
// character start, as offsetAt and caretTarget return. Ending the typing run makes the next typed
// character a new undo step.
void CTextEdit::moveCaret(size_t to, bool extend)
{
    caret = to;
    if (!extend)
        anchor = to;
    typingRun = false;
    setDirty();
}

void CTextEdit::offerPrimary()
{
    CFrame* frame = getFrame();
    if (frame && anchor != caret && !secure)
        frame->offerText(TextSelection::primary, getSelectedText());
}

void CTextEdit::copySelection()
{
    CFrame* frame = getFrame();
    if (frame && anchor != caret && !secure)
        frame->offerText(TextSelection::clipboard, getSelectedText());
}

void CTextEdit::paste(TextSelection from)
{
    CFrame* frame = getFrame();
    if (!frame)
        return;
    // The answer may come after the field is gone. The weak pointer tells the callback so without
    // touching the object.
    std::weak_ptr<bool> stillHere = alive;
    frame->requestText(from, [this, stillHere](const std::string& pasted) {
        std::string line = oneLineOf(pasted);
        // expired must be tested first, because editing is a member and can only be read while the
        // field exists.
        if (stillHere.expired() || !editing || line.empty())
            return;
        replaceSelection(line);
    });
}

void CTextEdit::undo()
{
    if (!canUndo)
        return;
    // The undo itself can be undone: the two states change places.
    Snapshot now{text, anchor, caret};
    text = beforeChange.text;
    anchor = beforeChange.anchor;
    caret = beforeChange.caret;
    beforeChange = now;
    typingRun = false;
    setDirty();
    platformTextDidChange();
}

size_t CTextEdit::caretTarget(unsigned char virt, bool byWord, bool extend) const
{
    switch (virt) {
    case VKEY_LEFT:
        // A jump by word starts at the caret even when there is a selection.
        if (byWord)
            return previousWordStart(text, caret);
        // Without Shift, Left leaves a selection at its start.
        return !extend && anchor != caret ? std::min(anchor, caret) : previousBoundary(text, caret);
    case VKEY_RIGHT:
        if (byWord)
            return nextWordEnd(text, caret);
        return !extend && anchor != caret ? std::max(anchor, caret) : nextBoundary(text, caret);
    case VKEY_HOME:
    case VKEY_UP:
        return 0;
    default:
        return text.size();
    }
}

int32_t CTextEdit::onShortcut(int32_t character)
{
    // Codes from 0x80 up become 0 and so match no shortcut; std::tolower is not defined for values
    // beyond an unsigned char.
    switch (std::tolower(character < 0x80 ? character : 0)) {
    case 'a':
        setSelection(0, text.size());
        offerPrimary();
        return 1;
    case 'c':
        copySelection();
        return 1;
    case 'x':
        // secure is tested here as well: copySelection would copy nothing from such a field, and
        // the deletion would then lose the text.
        if (anchor != caret && !secure) {
            copySelection();
            replaceSelection("");
        }
        return 1;
    case 'v':
        paste(TextSelection::clipboard);
        return 1;
    case 'z':
        undo();
        return 1;
    default:
        return -1;
    }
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
        // Restored before the edit is closed, so looseFocus finds no difference and the listener
        // is not called.
        text = textAtStart;
        finishEditing(false);
        return 1;
    case VKEY_BACK:
        // Without a selection the character before the caret is selected and then deleted like any
        // other selection. At the start of the text both offsets stay equal and nothing happens.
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
    case VKEY_RIGHT:
    case VKEY_HOME:
    case VKEY_UP:
    case VKEY_END:
    case VKEY_DOWN:
        moveCaret(caretTarget(key.virt, control, shift), shift);
        // A selection made with Shift is offered as the primary selection.
        if (shift)
            offerPrimary();
        return 1;
    case VKEY_TAB:
        return -1;
    default:
        break;
    }
    // With Control or Command held a character is never typed; one that is no shortcut returns -1.
    if (control)
        return onShortcut(key.character);
    int32_t c = key.character;
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0))
        return -1;
    std::string typed = Vantor::gui::utf8Of(static_cast<char32_t>(c));
    if (typed.empty())
        return -1;
    replaceSelection(typed, true);
    return 1;
}

void CTextEdit::takeFocus()
{
    // A second call during an edit must not replace textAtStart, or Escape would go back to a
    // half-edited text.
    if (editing)
        return;
    editing = true;
    returnPressed = false;
    textAtStart = text;
    caret = anchor = text.size();
    canUndo = typingRun = dragging = false;
    scroll = 0;
    setDirty();
}

void CTextEdit::finishEditing(bool byReturn)
{
    // Set before the focus changes, so it already holds when looseFocus calls the listener.
    returnPressed = byReturn;
    CFrame* frame = getFrame();
    // Only a field that holds the frame's focus may clear it; otherwise it would take the focus
    // from another view, so the edit is closed directly.
    if (frame && frame->getFocusView() == this)
        frame->setFocusView(nullptr);
    else
        looseFocus();
}

void CTextEdit::looseFocus()
{
    if (!editing)
        return;
    // The edit is closed before the listener is called, so a further looseFocus from there returns
    // at once.
    editing = false;
    anchor = caret;
    setDirty();
    // Compares texts and not keystrokes: typing a letter and deleting it again sends nothing.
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
