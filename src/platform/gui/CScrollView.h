// A container whose content is larger than its view: a scroll offset moves the
// children, and scrollbars (vertical, horizontal or both) show and change it.
//
// The scroll offset is how far the content is scrolled: (0, 0) shows its
// top-left corner, a positive y shows rows further down. Scrolling moves the
// children's rectangles by the change, so a child added while the view is
// scrolled belongs at its content position minus the offset. The scrollbars
// are not children: getNbViews counts the content only.
//
// A view with a row step (setRowStep) holds rows of one height: it shows
// only whole rows (the part of the view below the last whole row stays
// empty), its vertical offset stops at row starts, and one wheel notch
// moves it one row.
#pragma once

#include "CControl.h"
#include "CViewContainer.h"

namespace VSTGUI {

// A scrollbar: its value (0 to 1) is the scroll position along its direction.
class CScrollbar : public CControl {
public:
    enum ScrollbarDirection { kHorizontal, kVertical };

    CScrollbar(const CRect& size, CControlListener* listener, int32_t tag, ScrollbarDirection direction,
               const CRect& scrollSize);
    CScrollbar(const CScrollbar& other) = default;

    // The content's size (only width and height count) and the visible part.
    void setScrollSize(const CRect& scrollSize);
    const CRect& getScrollSize() const { return scrollSize; }
    void setVisibleSize(CCoord visible);
    ScrollbarDirection getDirection() const { return direction; }

    void setFrameColor(const CColor& color) { frameColor = color; setDirty(); }
    const CColor& getFrameColor() const { return frameColor; }
    void setScrollerColor(const CColor& color) { scrollerColor = color; setDirty(); }
    const CColor& getScrollerColor() const { return scrollerColor; }
    void setBackgroundColor(const CColor& color) { backgroundColor = color; setDirty(); }
    const CColor& getBackgroundColor() const { return backgroundColor; }

    // The scroller's rectangle (in the parent's system).
    CRect getScrollerRect() const;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;
    // One notch away from the user moves the value by the wheel increment towards 0.
    bool onWheel(const CPoint& where, const float& distance, const CButtonState& buttons) override;

    bool isTypeOf(IdStringPtr className) const override;
    CBaseObject* newCopy() const override { return new CScrollbar(*this); }

private:
    CCoord trackLength() const;
    CCoord scrollerLength() const;
    void setValueByUser(float v);

    ScrollbarDirection direction;
    CRect scrollSize;
    CCoord visible = 0;
    CColor frameColor = kBlackCColor;
    CColor scrollerColor = CColor(128, 128, 128);
    CColor backgroundColor = CColor(220, 220, 220);
    bool tracking = false;
    CCoord grabOffset = 0;
};

class CScrollView : public CViewContainer, public CControlListener {
public:
    enum CScrollViewStyle {
        kHorizontalScrollbar = 1 << 1,
        kVerticalScrollbar = 1 << 2,
        kDontDrawFrame = 1 << 3
    };

    CScrollView(const CRect& size, const CRect& containerSize, CFrame* frame, int32_t style,
                CCoord scrollbarWidth = 16, CBitmap* background = nullptr);
    ~CScrollView() override;

    // The content's size (its left and top are ignored). keepVisibleArea keeps
    // the offset where it can; otherwise the view goes back to the top.
    virtual void setContainerSize(const CRect& containerSize, bool keepVisibleArea = false);
    const CRect& getContainerSize() const { return containerSize; }

    // Scrolls so that as much of rect (children's system) as fits is visible.
    virtual void makeRectVisible(const CRect& rect);
    // Scrolls back to the top-left corner.
    virtual void resetScrollOffset();
    const CPoint& getScrollOffset() const { return offset; }
    // Sets the offset directly, clamped to the content.
    void setScrollOffset(const CPoint& newOffset);

    CScrollbar* getVerticalScrollbar() const { return vsb; }
    CScrollbar* getHorizontalScrollbar() const { return hsb; }
    void setScrollbarWidth(CCoord width);
    CCoord getScrollbarWidth() const { return scrollbarWidth; }
    int32_t getStyle() const { return style; }
    // The part of the view that shows content (without the scrollbars and,
    // with a row step, the part below the last whole row).
    CRect getVisibleArea() const;
    // Rows of pitch pixels, gap of them between one row and the next (the
    // last row has none); pitch 0 ends the row step.
    void setRowStep(CCoord pitch, CCoord gap = 0);
    CCoord getRowPitch() const { return rowPitch; }

    void valueChanged(CControl* control) override;

    void setViewSize(const CRect& rect, bool doInvalid = true) override;
    void drawRect(CDrawContext* context, const CRect& updateRect) override;
    // Also redraws the scrollbars when they changed.
    void invalidateDirtyViews() override;
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;
    // Children first; what they leave scrolls vertically (horizontally when
    // there is only a horizontal scrollbar or Shift is held): by the
    // scrollbar's wheel increment, or one row per notch with a row step.
    bool onWheel(const CPoint& where, const float& distance, const CButtonState& buttons) override;
    CView* getViewAt(const CPoint& where, bool deep = false) const override;

    bool isTypeOf(IdStringPtr className) const override;
    CBaseObject* newCopy() const override { return nullptr; }

private:
    void layoutScrollbars();
    // The view without its scrollbars.
    CRect barlessArea() const;
    CPoint maxOffset() const;
    CScrollbar* scrollbarAt(const CPoint& where) const;

    CRect containerSize;
    CPoint offset;
    int32_t style;
    CCoord scrollbarWidth;
    CCoord rowPitch = 0;
    CCoord rowGap = 0;
    CScrollbar* vsb = nullptr;
    CScrollbar* hsb = nullptr;
    CScrollbar* trackingBar = nullptr;
};

} // namespace VSTGUI
