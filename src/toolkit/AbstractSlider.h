// A horizontal slider drawn with vectors: a framed body, the track filled up
// to the value, a handle, and an optional value text, in the colours and font
// of the skin record of its variant ("hover" while the pointer is over it,
// else "default"). The left button drags the value (Shift for fine steps),
// Ctrl+click resets it to 0, the wheel steps it.
//
// Geometry: the inner rectangle is the view inset by 2; the handle (size from
// the class's shared record) travels over the inner width less its own width.
// The fill and handle rectangles are computed by setValue. GUI thread only.
#pragma once

#include "platform/gui/CColor.h"
#include "platform/gui/CControl.h"
#include "toolkit/IHoverable.h"

namespace VSTGUI {
class CFontDesc;
}

namespace Vantor {

// The look of a slider in one variant; the skin's records derive from it.
struct SliderProperties {
    VSTGUI::CColor borderColor = VSTGUI::kWhiteCColor;
    VSTGUI::CColor backgroundColor = VSTGUI::kWhiteCColor;
    VSTGUI::CColor fillColor = VSTGUI::kWhiteCColor;
    VSTGUI::CColor handleBorderColor = VSTGUI::kWhiteCColor;
    VSTGUI::CColor handleBackgroundColor = VSTGUI::kWhiteCColor;
    VSTGUI::CFontDesc* font = nullptr;
    VSTGUI::CColor textColor = VSTGUI::kWhiteCColor;
};

// What every variant of a slider class shares.
struct SliderGlobalProperties {
    VSTGUI::CPoint handleSize;   // x = width, y = height
    VSTGUI::CPoint size;         // the size the skin names for the class
};

class AbstractSlider : public VSTGUI::CControl, public IHoverable {
public:
    static constexpr int valueTextSize = 64;

    AbstractSlider(const VSTGUI::CRect& size, VSTGUI::CControlListener* listener, int32_t tag);
    AbstractSlider(const AbstractSlider& other) = default;

    // Fills buffer (valueTextSize bytes) with the text to show; false shows none.
    virtual bool getValueText(char* buffer) { return false; }
    // The "hover" record while hovered, else the "default" one.
    virtual const SliderProperties* getCurrentProperties();
    // The record of variant, or null for a variant the class does not have.
    virtual const SliderProperties* getProperties(const char* variant) = 0;
    virtual const SliderGlobalProperties* getGlobalProperties() = 0;
    virtual VSTGUI::CPoint getHandleSize() { return getGlobalProperties()->handleSize; }

    void draw(VSTGUI::CDrawContext* context) override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseUp(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseMoved(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseEntered(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseExited(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    bool onWheel(const VSTGUI::CPoint& where, const float& distance, const VSTGUI::CButtonState& buttons) override;
    // Keeps the value as given and places the fill and the handle for it.
    void setValue(float value) override;
    // 0 for every slider.
    float getDefaultValue() const override { return 0.f; }
    void onHoverChanged() override;

    const VSTGUI::CRect& getFillRect() const { return fillRect; }
    const VSTGUI::CRect& getHandleRect() const { return handleRect; }

protected:
    VSTGUI::CRect innerRect() const;
    // Sets v, tells the listener and redraws.
    void changeValue(float v);
    // Draws text in rect, left- or right-aligned, in the context's font and
    // colour. A text that would run under the handle goes to its other side
    // instead: starting 2 pixels right of it, or (right-aligned) ending 2
    // pixels left of it, so that it stays readable wherever the handle stands.
    void drawTextBesideHandle(VSTGUI::CDrawContext* context, const char* text, VSTGUI::CRect rect,
                              VSTGUI::CHoriTxtAlign align);

    VSTGUI::CRect fillRect;
    VSTGUI::CRect handleRect;
    char valueText[valueTextSize] = {};
};

} // namespace Vantor
