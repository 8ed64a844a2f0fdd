// Scroll view and scrollbar.
#include "CScrollView.h"

#include "CDrawContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace VSTGUI {

namespace {

// Keeps one scroll offset and shows it in two ways: as shifted children and as the values of up to
// two bars. Bar drags, wheel notches, new sizes and rectangles to reveal all end in
// setScrollOffset, the one place that changes the offset. It snaps and clamps the request, moves
// the children by the difference, writes the bar values and asks for a redraw. Whatever changes
// the geometry calls layoutScrollbars first and setScrollOffset after it. The bars are not
// children, so this class draws them, finds them under the mouse and invalidates them itself.
constexpr CCoord kMinScrollerLength = 8;

} // namespace

CScrollbar::CScrollbar(const CRect& size, CControlListener* listener, int32_t tag, ScrollbarDirection direction,
                       const CRect& scrollSize)
    : CControl(size, listener, tag), direction(direction), scrollSize(scrollSize)
{
}

void CScrollbar::setScrollSize(const CRect& newSize)
{
    scrollSize = newSize;
    setDirty();
}

void CScrollbar::setVisibleSize(CCoord newVisible)
{
    visible = newVisible;
    setDirty();
}

CCoord CScrollbar::trackLength() const
{
    return direction == kVertical ? getHeight() : getWidth();
}

CCoord CScrollbar::scrollerLength() const
{
    CCoord content = direction == kVertical ? scrollSize.getHeight() : scrollSize.getWidth();
    CCoord track = trackLength();
    // Content that fits fills the whole track. This also keeps a zero content size out of the
    // division below.
    if (content <= visible || content <= 0)
        return track;
    // The scroller takes the visible share of the track: track 100, visible 50, content 200 gives
    // 25. Content 2000 would give 2, which is raised to 8. The outer min keeps a track shorter
    // than 8 from being overrun.
    return std::min(track, std::max(kMinScrollerLength, std::floor(track * visible / content)));
}

CRect CScrollbar::getScrollerRect() const
{
    CCoord length = scrollerLength();
    // The value spreads over the track left free by the scroller, so 1 puts its end at the track's
    // end. Track 100, length 25 and value 0.5 give floor(37.5) = 37.
    CCoord start = std::floor((trackLength() - length) * getValue());
    CRect r(size);
    if (direction == kVertical) {
        r.top = size.top + start;
        r.bottom = r.top + length;
    } else {
        r.left = size.left + start;
        r.right = r.left + length;
    }
    return r;
}

void CScrollbar::draw(CDrawContext* context)
{
    context->setFillColor(backgroundColor);
    context->drawRect(size, kDrawFilled);
    CRect scroller = getScrollerRect();
    // Only the drawn scroller shrinks; onMouseDown tests against the full rectangle.
    scroller.inset(1, 1);
    context->setFillColor(scrollerColor);
    context->drawRect(scroller, kDrawFilled);
    context->setFrameColor(frameColor);
    context->setLineWidth(1);
    context->drawRect(size, kDrawStroked);
    setDirty(false);
}

// Reads the stored value back after setValue and tells the listener only if that differs, so a
// request that leaves the value as it was sends nothing.
void CScrollbar::setValueByUser(float v)
{
    float old = getValue();
    setValue(v);
    if (getValue() != old)
        valueChanged();
}

CMouseEventResult CScrollbar::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    if (!buttons.isLeftButton())
        return kMouseEventNotHandled;
    CRect scroller = getScrollerRect();
    CCoord at = direction == kVertical ? where.y : where.x;
    CCoord scrollerStart = direction == kVertical ? scroller.top : scroller.left;
    CCoord scrollerEnd = direction == kVertical ? scroller.bottom : scroller.right;
    if (at >= scrollerStart && at < scrollerEnd) {
        // Starts a drag, whose beginEdit is closed by the endEdit in onMouseUp. The result
        // kMouseEventHandled is what makes CScrollView send the following moves to this bar.
        tracking = true;
        grabOffset = at - scrollerStart;
        beginEdit();
        return kMouseEventHandled;
    }
    // A press on the track moves by one page towards it.
    CCoord content = direction == kVertical ? scrollSize.getHeight() : scrollSize.getWidth();
    // One page as a share of the scroll range: visible 100 of content 500 gives 100 / 400 = 0.25,
    // which the view turns back into 0.25 * 400 = 100 pixels. Content that fits has no range to
    // divide by.
    float page = content > visible ? static_cast<float>(visible / (content - visible)) : 1.f;
    setValueByUser(getValue() + (at < scrollerStart ? -page : page));
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

CMouseEventResult CScrollbar::onMouseMoved(CPoint& where, const CButtonState& buttons)
{
    if (!tracking)
        return kMouseEventNotHandled;
    // With no free track there is nothing to divide by, yet the move still counts as handled
    // because the drag goes on.
    CCoord room = trackLength() - scrollerLength();
    if (room <= 0)
        return kMouseEventHandled;
    // Each move is worked out from the pointer and the grab point, not from the last value. A
    // listener that rewrites the value, as the row snapping does, therefore adds no drift to the
    // drag.
    CCoord at = (direction == kVertical ? where.y - size.top : where.x - size.left) - grabOffset;
    setValueByUser(static_cast<float>(at / room));
    return kMouseEventHandled;
}

CMouseEventResult CScrollbar::onMouseUp(CPoint& where, const CButtonState& buttons)
{
    if (tracking) {
        tracking = false;
        endEdit();
    }
    return kMouseEventHandled;
}

bool CScrollbar::onWheel(const CPoint&, const float& distance, const CButtonState&)
{
    setValueByUser(getValue() - distance * getWheelInc());
    return true;
}

// A null name skips strcmp and goes on to the base class.
bool CScrollbar::isTypeOf(IdStringPtr className) const
{
    return (className && std::strcmp(className, "CScrollbar") == 0) || CControl::isTypeOf(className);
}

CScrollView::CScrollView(const CRect& size, const CRect& containerSize, CFrame* frame, int32_t style,
                         CCoord scrollbarWidth, CBitmap* background)
    : CViewContainer(size, frame, background), containerSize(containerSize), style(style),
      scrollbarWidth(scrollbarWidth)
{
    // The view listens to its bars and valueChanged tells them apart by pointer, not by the tags 0
    // and 1. They start with empty rectangles, which layoutScrollbars fills in.
    if (style & kVerticalScrollbar)
        vsb = new CScrollbar(CRect(), this, 0, CScrollbar::kVertical, containerSize);
    if (style & kHorizontalScrollbar)
        hsb = new CScrollbar(CRect(), this, 1, CScrollbar::kHorizontal, containerSize);
    layoutScrollbars();
}

CScrollView::~CScrollView()
{
    // Gives back the reference that came with new; the bars are not in the child list, so this is
    // done here.
    if (vsb)
        vsb->forget();
    if (hsb)
        hsb->forget();
}

CRect CScrollView::barlessArea() const
{
    CRect area(size);
    // The max stops a view narrower than its bar at width 0 instead of turning the rectangle
    // inside out.
    if (vsb && scrollbarWidth > 0)
        area.right = std::max(area.left, area.right - scrollbarWidth);
    if (hsb && scrollbarWidth > 0)
        area.bottom = std::max(area.top, area.bottom - scrollbarWidth);
    return area;
}

CRect CScrollView::getVisibleArea() const
{
    CRect area = barlessArea();
    // The gap is added because the last row has none. Height 100, pitch 22 and gap 2 give
    // floor(102 / 22) = 4 rows, and the area ends at 4 * 22 - 2 = 86.
    if (rowPitch > 0) {
        // A view lower than one row shows the part of it that fits.
        const CCoord rows = std::floor((area.getHeight() + rowGap) / rowPitch);
        if (rows >= 1)
            area.bottom = area.top + rows * rowPitch - rowGap;
    }
    return area;
}

void CScrollView::setRowStep(CCoord pitch, CCoord gap)
{
    rowPitch = pitch > 0 ? pitch : 0;
    rowGap = rowPitch > 0 ? std::max<CCoord>(0, gap) : 0;
    layoutScrollbars();
    // Passing the same offset again snaps it to the new row starts and clamps it to the new
    // visible height.
    setScrollOffset(offset);
}

void CScrollView::layoutScrollbars()
{
    // With a horizontal bar the area is stretched down to that bar again, so the bar sits at the
    // view's lower edge and not directly under the last whole row.
    CRect area = getVisibleArea();
    if (hsb)
        area.bottom = barlessArea().bottom;
    if (vsb) {
        vsb->setViewSize(CRect(area.right, size.top, size.right, area.bottom), false);
        vsb->setMouseableArea(vsb->getViewSize());
        vsb->setScrollSize(containerSize);
        vsb->setVisibleSize(area.getHeight());
        // At width 0 the bars are hidden but still exist: drawing and mouse presses pass them by,
        // while onWheel goes on using them.
        vsb->setVisible(scrollbarWidth > 0);
    }
    if (hsb) {
        hsb->setViewSize(CRect(size.left, area.bottom, area.right, size.bottom), false);
        hsb->setMouseableArea(hsb->getViewSize());
        hsb->setScrollSize(containerSize);
        hsb->setVisibleSize(area.getWidth());
        hsb->setVisible(scrollbarWidth > 0);
    }
}

CPoint CScrollView::maxOffset() const
{
    CRect area = getVisibleArea();
    return CPoint(std::max<CCoord>(0, containerSize.getWidth() - area.getWidth()),
                  std::max<CCoord>(0, containerSize.getHeight() - area.getHeight()));
}

void CScrollView::setScrollOffset(const CPoint& wanted)
{
    CPoint limit = maxOffset();
    // With a row step the top row shows whole: the offset stops at the
    // nearest row start (or at the end of a content that is not all rows).
    const CCoord wantedY = rowPitch > 0 ? std::round(wanted.y / rowPitch) * rowPitch : wanted.y;
    CPoint next(std::round(std::min(std::max<CCoord>(0, wanted.x), limit.x)),
                std::round(std::min(std::max<CCoord>(0, wantedY), limit.y)));
    CPoint delta = next - offset;
    // wanted may refer to offset itself, as in setRowStep and setViewSize, so it must not be read
    // from here on.
    offset = next;
    if (delta.x != 0 || delta.y != 0) {
        for (CView* child : children) {
            CRect r = child->getViewSize();
            r.offset(-delta.x, -delta.y);
            // The mouse area can differ from the view rectangle, so it moves separately. It is
            // read before setViewSize and set after it, because a child's setViewSize may
            // overwrite it, as the one in this class does.
            CRect mouse = child->getMouseableArea();
            mouse.offset(-delta.x, -delta.y);
            child->setViewSize(r, false);
            child->setMouseableArea(mouse);
        }
    }
    // The bars are written even when the offset stays, since the limit may have changed or a
    // dragged bar may stand between two rows.
    if (vsb)
        vsb->setValue(limit.y > 0 ? static_cast<float>(offset.y / limit.y) : 0.f);
    if (hsb)
        hsb->setValue(limit.x > 0 ? static_cast<float>(offset.x / limit.x) : 0.f);
    invalid();
}

void CScrollView::setContainerSize(const CRect& newSize, bool keepVisibleArea)
{
    containerSize = newSize;
    layoutScrollbars();
    setScrollOffset(keepVisibleArea ? offset : CPoint(0, 0));
}

void CScrollView::resetScrollOffset()
{
    setScrollOffset(CPoint(0, 0));
}

void CScrollView::makeRectVisible(const CRect& rect)
{
    CRect area = getVisibleArea();
    CCoord width = area.getWidth();
    CCoord height = area.getHeight();
    CPoint next(offset);
    // rect is in the children's system, whose (0, 0) is the view's corner.
    if (rect.bottom > height)
        next.y += rect.bottom - height;
    // A rectangle above the view, or one too tall for it, is aligned by its top, which overrides
    // the step above. With offset 50 and top -30 the result is 20.
    if (rect.top < 0 || rect.getHeight() > height)
        next.y = offset.y + rect.top;
    if (rect.right > width)
        next.x += rect.right - width;
    if (rect.left < 0 || rect.getWidth() > width)
        next.x = offset.x + rect.left;
    // Whole rows: far enough that none of rect stays behind a row start.
    if (rowPitch > 0)
        next.y = (next.y > offset.y ? std::ceil(next.y / rowPitch) : std::floor(next.y / rowPitch)) * rowPitch;
    setScrollOffset(next);
}

void CScrollView::setScrollbarWidth(CCoord width)
{
    scrollbarWidth = width;
    layoutScrollbars();
    setScrollOffset(offset);
}

// Turns the bar's value into pixels. With a row step the bar is then corrected: 0.5 of 414 is 207,
// which snaps to 198, and setScrollOffset writes 198 / 414 back to the bar.
void CScrollView::valueChanged(CControl* control)
{
    CPoint limit = maxOffset();
    CPoint next(offset);
    if (control == vsb)
        next.y = vsb->getValue() * limit.y;
    else if (control == hsb)
        next.x = hsb->getValue() * limit.x;
    setScrollOffset(next);
}

void CScrollView::setViewSize(const CRect& rect, bool doInvalid)
{
    // The base class must take the new rectangle first, since the layout and the clamping below
    // are worked out from it.
    CViewContainer::setViewSize(rect, doInvalid);
    setMouseableArea(rect);
    layoutScrollbars();
    setScrollOffset(offset);
}

void CScrollView::drawRect(CDrawContext* context, const CRect& updateRect)
{
    CRect area(updateRect);
    area.bound(getVisibleArea());
    if (!area.isEmpty())
        CViewContainer::drawRect(context, area);
    // Below the last whole row: the background alone.
    CRect below = barlessArea();
    // The strip between the last whole row and the horizontal bar or lower edge. Without a row
    // step both bottoms are equal and the strip is empty.
    below.top = getVisibleArea().bottom;
    below.bound(updateRect);
    if (!below.isEmpty() && !getTransparency()) {
        context->setFillColor(getBackgroundColor());
        context->drawRect(below, kDrawFilled);
    }
    // The bars and then the frame come after the content, so they end up on top of it.
    for (CScrollbar* bar : {vsb, hsb})
        if (bar && bar->isVisible() && bar->getViewSize().rectOverlap(updateRect))
            bar->draw(context);
    if (!(style & kDontDrawFrame)) {
        context->setFrameColor(vsb ? vsb->getFrameColor() : hsb ? hsb->getFrameColor() : kBlackCColor);
        context->setLineWidth(1);
        context->drawRect(size, kDrawStroked);
    }
    setDirty(false);
}

void CScrollView::invalidateDirtyViews()
{
    // Bar rectangles are in the parent's system, so the view's corner is subtracted to get the
    // children's system. The copy is needed because offset changes the rectangle it is called on.
    // The dirty mark stays until the bar draws.
    for (CScrollbar* bar : {vsb, hsb})
        if (bar && bar->isDirty())
            CViewContainer::invalidRect(CRect(bar->getViewSize()).offset(-size.left, -size.top));
    CViewContainer::invalidateDirtyViews();
}

CScrollbar* CScrollView::scrollbarAt(const CPoint& where) const
{
    for (CScrollbar* bar : {vsb, hsb})
        if (bar && bar->isVisible() && bar->getViewSize().pointInside(where))
            return bar;
    return nullptr;
}

// A child reaching under a bar or below the last whole row is not found there, since that part of
// it is not shown.
CView* CScrollView::getViewAt(const CPoint& where, bool deep) const
{
    if (!getVisibleArea().pointInside(where))
        return nullptr;
    return CViewContainer::getViewAt(where, deep);
}

CMouseEventResult CScrollView::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    if (CScrollbar* bar = scrollbarAt(where)) {
        CMouseEventResult result = bar->onMouseDown(where, buttons);
        // Only a grabbed scroller is tracked. A page press returns another code and is complete at
        // once.
        trackingBar = result == kMouseEventHandled ? bar : nullptr;
        return result;
    }
    trackingBar = nullptr;
    if (!getVisibleArea().pointInside(where))
        return kMouseEventNotHandled;
    return CViewContainer::onMouseDown(where, buttons);
}

CMouseEventResult CScrollView::onMouseMoved(CPoint& where, const CButtonState& buttons)
{
    // A drag belongs to its bar until the button is released, even when the pointer leaves the
    // bar.
    if (trackingBar)
        return trackingBar->onMouseMoved(where, buttons);
    return CViewContainer::onMouseMoved(where, buttons);
}

CMouseEventResult CScrollView::onMouseUp(CPoint& where, const CButtonState& buttons)
{
    if (CScrollbar* bar = trackingBar) {
        // Cleared before the call, so the view is no longer tracking when the bar's endEdit runs.
        trackingBar = nullptr;
        return bar->onMouseUp(where, buttons);
    }
    return CViewContainer::onMouseUp(where, buttons);
}

bool CScrollView::onWheel(const CPoint& where, const float& distance, const CButtonState& buttons)
{
    if (getVisibleArea().pointInside(where) && CViewContainer::onWheel(where, distance, buttons))
        return true;
    CScrollbar* bar = (hsb && (!vsb || (buttons.getModifierState() & kShift))) ? hsb : vsb;
    // Steps by rows here instead of through the bar, whose increment could come to less than half
    // a row and snap back to where it was.
    if (bar && bar == vsb && rowPitch > 0) {
        // A notch away from the user shows the row above.
        setScrollOffset(CPoint(offset.x, offset.y - distance * rowPitch));
        return true;
    }
    return bar ? bar->onWheel(where, distance, buttons) : false;
}

bool CScrollView::isTypeOf(IdStringPtr className) const
{
    return (className && std::strcmp(className, "CScrollView") == 0) || CViewContainer::isTypeOf(className);
}

} // namespace VSTGUI
