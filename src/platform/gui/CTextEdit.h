// A one-line text field drawn inside the frame: it edits while it holds the
// frame's keyboard focus. Keys arrive as VstKeyCode (the X11 window turns key
// presses into characters); the text is kept as UTF-8, with a caret and a
// selection on character boundaries.
//
// Editing keys: characters replace the selection; Backspace and Delete;
// Left, Right, Home and End move the caret (with Shift they extend the
// selection); Ctrl+A selects everything. Return (or Enter) ends the edit and
// records that it was ended by Return; Escape puts back the text the edit
// started with and ends it without that record. Both end the edit by taking
// the frame's focus away, which calls looseFocus.
//
// The secure style shows one bullet per character instead of the text (the
// key boxes of the options window).
#pragma once

#include "CColor.h"
#include "CControl.h"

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
    // Pixel position of a byte offset of the text within the shown line.
    CCoord caretX(CDrawContext* context, size_t offset) const;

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

private:
    void replaceSelection(const std::string& with);
    void moveCaret(size_t to, bool extend);
    void finishEditing(bool byReturn);
    CCoord scroll = 0;   // horizontal shift that keeps the caret in view
};

} // namespace VSTGUI
