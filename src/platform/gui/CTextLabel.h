// A one-line text label: a frame and a background of their own colours with
// the text drawn over them in a font and a colour, centred by default. It
// takes no input; its value is not drawn. GUI thread only.
#pragma once

#include "CColor.h"
#include "CControl.h"

#include <string>

namespace VSTGUI {

class CFontDesc;

class CTextLabel : public CControl {
public:
    explicit CTextLabel(const CRect& size, UTF8StringPtr text = nullptr);
    CTextLabel(const CTextLabel& other);
    ~CTextLabel() override;

    // Null stands for the empty text; marks the label dirty when the text changed.
    virtual void setText(UTF8StringPtr text);
    UTF8StringPtr getText() const { return text.c_str(); }

    // The label keeps a reference to font (null: the context's font).
    void setFont(CFontDesc* font);
    CFontDesc* getFont() const { return font; }
    void setFontColor(const CColor& color) { fontColor = color; setDirty(); }
    const CColor& getFontColor() const { return fontColor; }
    void setBackColor(const CColor& color) { backColor = color; setDirty(); }
    const CColor& getBackColor() const { return backColor; }
    void setFrameColor(const CColor& color) { frameColor = color; setDirty(); }
    const CColor& getFrameColor() const { return frameColor; }
    void setHoriAlign(CHoriTxtAlign align) { horiAlign = align; setDirty(); }

    void draw(CDrawContext* context) override;
    bool isTypeOf(IdStringPtr className) const override;
    CBaseObject* newCopy() const override { return new CTextLabel(*this); }

protected:
    std::string text;
    CFontDesc* font = nullptr;
    CColor fontColor = kWhiteCColor;
    CColor backColor = kBlackCColor;
    CColor frameColor = kBlackCColor;
    CHoriTxtAlign horiAlign = kCenterText;
};

} // namespace VSTGUI
