// The scrolling list's boxes, grid and scroll size.
#include "toolkit/IScrollingBoxesListDisplayer.h"

#include "toolkit/GuiProperties.h"

#include <Poco/Delegate.h>
#include <Poco/Exception.h>

#include <string>

using namespace VSTGUI;

namespace Vantor {

IScrollingBoxesListDisplayer::IScrollingBoxesListDisplayer(const CRect& size, CFrame* frame, int32_t columns,
                                                           int32_t scrollbarWidth, IAbstractDataSource* source)
    : CScrollView(size, size, frame, kVerticalScrollbar | kDontDrawFrame, scrollbarWidth),
      source(source),
      columns(columns)
{
    // Every grid place divides by the columns.
    if (columns < 1)
        throw Poco::InvalidArgumentException("a list of " + std::to_string(columns) + " columns");
    GuiProperties* skin = GuiProperties::instance();
    CColor frameColor = skin->readColor("scrollbarFrameColor");
    CColor backgroundColor = skin->readColor("scrollbarBackgroundColor");
    CColor scrollerColor = skin->readColor("scrollbarColor");
    if (CScrollbar* bar = getVerticalScrollbar()) {
        bar->setFrameColor(frameColor);
        bar->setBackgroundColor(backgroundColor);
        bar->setScrollerColor(scrollerColor);
    }
    // Last, so that a skin error leaves no delegate on the source.
    if (source) {
        source->contentChanged += Poco::delegate(this, &IScrollingBoxesListDisplayer::onContentChanged);
        source->countChanged += Poco::delegate(this, &IScrollingBoxesListDisplayer::onCountChanged);
    }
}

IScrollingBoxesListDisplayer::~IScrollingBoxesListDisplayer()
{
    if (source) {
        source->contentChanged -= Poco::delegate(this, &IScrollingBoxesListDisplayer::onContentChanged);
        source->countChanged -= Poco::delegate(this, &IScrollingBoxesListDisplayer::onCountChanged);
    }
    Poco::FastMutex::ScopedLock guard(lock);
    removeAll(true);
    boxes.clear();
}

void IScrollingBoxesListDisplayer::getControlRect(int32_t index, CRect& rect)
{
    CRect box;
    getControlSize(box);
    // Truncating division, as for a negative index (the empty list's last row).
    int32_t column = index % columns;
    int32_t row = index / columns;
    rect = box;
    rect.offset(column * (box.right + hspacing), row * (box.bottom + vspacing));
}

void IScrollingBoxesListDisplayer::onContentChanged(const void*, int&)
{
    if (!inFrame())
        return;
    {
        Poco::FastMutex::ScopedLock guard(lock);
        for (CView* box : boxes)
            box->setDirty(true);
    }
    setDirty(true);
}

void IScrollingBoxesListDisplayer::onCountChanged(const void*, int&)
{
    if (!inFrame())
        return;
    int32_t now = getBoxCount();
    int32_t wanted = source ? source->getCount() : 0;
    if (wanted < now)
        removeControls(now - wanted);
    else
        addControls(wanted - now);
    int unused = 0;
    onContentChanged(this, unused);
}

void IScrollingBoxesListDisplayer::addControls(int32_t count)
{
    if (count <= 0)
        return;
    {
        Poco::FastMutex::ScopedLock guard(lock);
        CPoint scrolled = getScrollOffset();
        // Boxes only: other children of the view (a list's own buttons) take
        // no place in the grid.
        int32_t index = static_cast<int32_t>(boxes.size());
        for (int32_t k = 0; k < count; ++k, ++index) {
            CRect rect;
            getControlRect(index, rect);
            rect.offset(-scrolled.x, -scrolled.y);
            CView* box = createControl(rect, nullptr, 0, source, index);
            box->setVisible(false);
            addView(box);
            box->setVisible(true);
            box->setDirty(true);
            boxes.push_back(box);
        }
    }
    updateScrollSize();
}

void IScrollingBoxesListDisplayer::removeControls(int32_t count)
{
    {
        Poco::FastMutex::ScopedLock guard(lock);
        for (int32_t k = 0; k < count && !boxes.empty(); ++k) {
            CView* box = boxes.back();
            boxes.pop_back();
            box->setVisible(false);
            removeView(box, true);
        }
    }
    updateScrollSize();
}

void IScrollingBoxesListDisplayer::updateScrollSize()
{
    CRect box;
    getControlSize(box);
    CRect last;
    getControlRect(getBoxCount() - 1, last);
    CRect content(0, 0, columns * box.right, last.bottom);
    // Rows of the grid: whole rows show, and the wheel moves one at a time.
    setRowStep(box.getHeight() + vspacing, vspacing);
    // The list stays where it was scrolled to, as far as the content still reaches.
    setContainerSize(content, true);
    // The scrollbar's own wheel increment is a row too, as a part of its range.
    const CRect visible = getVisibleArea();
    if (CScrollbar* bar = getVerticalScrollbar())
        if (content.getHeight() > visible.getHeight())
            bar->setWheelInc(static_cast<float>((box.getHeight() + vspacing) / (content.getHeight() - visible.getHeight())));
    if (CScrollbar* bar = getHorizontalScrollbar())
        if (content.getWidth() > visible.getWidth())
            bar->setWheelInc(static_cast<float>((box.getWidth() + hspacing) / (content.getWidth() - visible.getWidth())));
    setDirty(true);
}

void IScrollingBoxesListDisplayer::invalidateControl(int32_t index)
{
    Poco::FastMutex::ScopedLock guard(lock);
    if (index >= 0 && index < static_cast<int32_t>(boxes.size()))
        boxes[static_cast<size_t>(index)]->setDirty(true);
}

int32_t IScrollingBoxesListDisplayer::getBoxCount()
{
    Poco::FastMutex::ScopedLock guard(lock);
    return static_cast<int32_t>(boxes.size());
}

CView* IScrollingBoxesListDisplayer::getBox(int32_t index)
{
    Poco::FastMutex::ScopedLock guard(lock);
    return index >= 0 && index < static_cast<int32_t>(boxes.size()) ? boxes[static_cast<size_t>(index)] : nullptr;
}

} // namespace Vantor
