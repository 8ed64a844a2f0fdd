// A one-line text field drawn inside the frame: it edits while it holds the
// frame's keyboard focus. Keys arrive as VstKeyCode (the X11 window turns key
// presses into characters); the text is kept as UTF-8, with a caret and a
// selection on character boundaries.
//
// Editing keys: characters replace the selection; Backspace and Delete;
// Left, Right, Home and End move the caret, Ctrl+Left and Ctrl+Right by
// words (with Shift they extend the selection); Ctrl+A selects everything;
// Ctrl+C, Ctrl+X and Ctrl+V copy, cut and paste through the clipboard;
// Ctrl+Z undoes the last change (a run of typing is one change), and undoes
// the undo when pressed again. Return (or Enter) ends the edit and records
// that it was ended by Return; Escape puts back the text the edit started
// with and ends it without that record. Both end the edit by taking the
// frame's focus away, which calls looseFocus. Tab is left to the frame,
// which moves the focus on.
//
// The mouse: a press places the caret, a drag selects, a double click
// selects a word, Shift extends the selection to the press; the middle
// button pastes the primary selection there. A selection made by the user
// becomes the primary selection, as in other X applications.
//
// The secure style shows one bullet per character instead of the text (the
// key boxes of the options window); its text never leaves by copy, cut or
// the primary selection, though text may be pasted in.
#pragma once

#include "CColor.h"
#include "CControl.h"

#include <memory>
#include <string>

namespace VSTGUI {

class CFontDesc;

class CTextEdit : public CControl {
public:
    CTextEdit(const CRect& size, CControlListener* listener, int32_t tag, UTF8StringPtr text = nullptr,
              CBitmap* background = nullptr, int32_t style = 0);
    CTextEdit(const CTextEdit& other);
    ~CTextEdit() override;

    // The text; while editing, the text as typed so far.
    virtual void setText(UTF8StringPtr text);
    virtual UTF8StringPtr getText() const { return text.c_str(); }

    void setSecureStyle(bool state);
    bool getSecureStyle() const { return secure; }

    void setFont(CFontDesc* font);
    CFontDesc* getFont() const { return font; }
    void setFontColor(const CColor& color);
    const CColor& getFontColor() const { return fontColor; }
    void setBackColor(const CColor& color);
    const CColor& getBackColor() const { return backColor; }
    void setFrameColor(const CColor& color);
    const CColor& getFrameColor() const { return frameColor; }
    void setHoriAlign(CHoriTxtAlign align) { horiAlign = align; setDirty(); }
    // The most characters (code points) typing and pasting leave in the
    // text, 0 for no limit: what goes beyond is cut off the inserted text.
    void setMaxCharacters(size_t most) { maxCharacters = most; }

    // Whether the last edit was ended by Return or Enter.
    bool bWasReturnPressed() const { return returnPressed; }
    bool isEditing() const { return editing; }

    // Caret and selection as byte offsets into the UTF-8 text; selection
    // runs from its anchor to the caret.
    size_t getCaret() const { return caret; }
    void setSelection(size_t anchor, size_t caret);
    std::string getSelectedText() const;

    // Called after every change of the text while editing (each keystroke).
    virtual void platformTextDidChange() {}

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;
    int32_t onKeyDown(VstKeyCode& keyCode) override;
    // Gaining the focus starts editing with the caret at the end; losing it
    // ends editing and tells the listener when the text changed.
    void takeFocus() override;
    void looseFocus() override;
    bool wantsFocus() const override { return true; }

    bool isTypeOf(IdStringPtr className) const override;
    CBaseObject* newCopy() const override { return new CTextEdit(*this); }

protected:
    // What the field shows: the text, or bullets in the secure style.
    std::string shownText() const;
    // The first offset bytes of the text as shown (bullets in a masked field).
    std::string shownPrefix(size_t offset) const;
    // Pixel position of a byte offset of the text within the shown line.
    CCoord caretX(CDrawContext* context, size_t offset) const;
    // The byte offset of the character boundary nearest to x (in the
    // coordinates of the view's size), where the field last drew its text.
    size_t offsetAt(CCoord x) const;

    std::string text;
    std::string textAtStart;
    size_t caret = 0;
    size_t anchor = 0;
    bool editing = false;
    bool returnPressed = false;
    bool secure = false;
    CFontDesc* font = nullptr;
    CColor fontColor = kBlackCColor;
    CColor backColor = kWhiteCColor;
    CColor frameColor = kTransparentCColor;
    CHoriTxtAlign horiAlign = kLeftText;
    int32_t style;
    size_t maxCharacters = 0;

private:
    // Replaces the selection; typing tells that it is a typed character,
    // which joins the change of the characters typed just before it.
    void replaceSelection(const std::string& with, bool typing = false);
    void moveCaret(size_t to, bool extend);
    void finishEditing(bool byReturn);
    // Where a caret key (with Ctrl: by words) takes the caret.
    size_t caretTarget(unsigned char virt, bool byWord, bool extend) const;
    // Ctrl+key: select all, copy, cut, paste, undo. -1 for other keys.
    int32_t onShortcut(int32_t character);
    void copySelection();
    void paste(TextSelection from);
    void undo();
    // A selection the user made becomes the primary selection.
    void offerPrimary();

    CCoord scroll = 0;      // horizontal shift that keeps the caret in view
    CCoord textStart = 3;   // where the text last started, from the left edge
    bool dragging = false;
    // One level of undo: the text and selection before the last change.
    struct Snapshot {
        std::string text;
        size_t anchor = 0;
        size_t caret = 0;
    } beforeChange;
    bool canUndo = false;
    bool typingRun = false;
    // Pastes arrive later; one that finds this field gone is dropped.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace VSTGUI
