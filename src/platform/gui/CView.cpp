// The view base: geometry, attachment and the default event answers.
#include "CView.h"

#include "CBitmap.h"
#include "CDrawContext.h"
#include "CFrame.h"
#include "CViewContainer.h"

#include <cstring>

namespace VSTGUI {

// Gives a view its rectangle, its link to a parent and a frame, and event defaults that take
// nothing. Redraw requests climb the parent chain: invalid passes the view's rectangle to
// invalidRect, which hands it to the parent while the view is attached. Point conversion climbs
// the same chain, and attached and removed switch the link to the frame on and off.
CView::CView(const CRect& size) : size(size), mouseableArea(size) {}

CView::CView(const CView& other)
    : CBaseObject(other),
      size(other.size),
      mouseableArea(other.mouseableArea),
      visible(other.visible),
      mouseEnabled(other.mouseEnabled),
      wantsFocusFlag(other.wantsFocusFlag)
{
    setDirty(other.isDirty());
    // The copy's background is still null here, so a bitmap is referenced anew; it also marks the
    // copy dirty, even if the original was clean.
    setBackground(other.background);
}

CView::~CView()
{
    if (background)
        background->forget();
}

void CView::draw(CDrawContext* context)
{
    if (background)
        background->draw(context, size);
    setDirty(false);
}

void CView::drawRect(CDrawContext* context, const CRect& updateRect)
{
    draw(context);
}

void CView::invalid()
{
    // The request below covers the whole view, so the mark goes; otherwise the idle pass would ask
    // for the same redraw again.
    setDirty(false);
    invalidRect(size);
}

void CView::invalidRect(const CRect& rect)
{
    if (attachedFlag && parentView)
        parentView->invalidRect(rect);
}

CMouseEventResult CView::onMouseDown(CPoint&, const CButtonState&) { return kMouseEventNotHandled; }
CMouseEventResult CView::onMouseUp(CPoint&, const CButtonState&) { return kMouseEventNotHandled; }
CMouseEventResult CView::onMouseMoved(CPoint&, const CButtonState&) { return kMouseEventNotHandled; }
CMouseEventResult CView::onMouseEntered(CPoint&, const CButtonState&) { return kMouseEventNotHandled; }
CMouseEventResult CView::onMouseExited(CPoint&, const CButtonState&) { return kMouseEventNotHandled; }
bool CView::onWheel(const CPoint&, const float&, const CButtonState&) { return false; }

bool CView::onDrop(CDragContainer*, const CPoint&) { return false; }
void CView::onDragEnter(CDragContainer*, const CPoint&) {}
void CView::onDragLeave(CDragContainer*, const CPoint&) {}
void CView::onDragMove(CDragContainer*, const CPoint&) {}

int32_t CView::onKeyDown(VstKeyCode&) { return -1; }
int32_t CView::onKeyUp(VstKeyCode&) { return -1; }

bool CView::hitTest(const CPoint& where, const CButtonState&) const
{
    return mouseableArea.pointInside(where);
}

void CView::setViewSize(const CRect& rect, bool doInvalid)
{
    if (rect == size)
        return;
    // invalid reads size, so it runs before the assignment for the area being left and again after
    // it for the new one.
    if (doInvalid)
        invalid();
    size = rect;
    if (doInvalid)
        invalid();
    // The parent hears of the change even without doInvalid, and even before the view is attached.
    if (parentView)
        parentView->notify(this, kMsgViewSizeChanged);
}

void CView::setVisible(bool state)
{
    if (visible == state)
        return;
    if (!state)
        invalidRect(size);
    visible = state;
    if (state)
        invalid();
}

void CView::setBackground(CBitmap* bitmap)
{
    if (bitmap == background)
        return;
    exchangeReference(background, bitmap);
    setDirty(true);
}

bool CView::attached(CView* parent)
{
    if (attachedFlag)
        return false;
    parentView = parent;
    // The frame is taken from the parent at this moment, so a parent has to be attached before its
    // children.
    parentFrame = parent ? parent->getFrame() : nullptr;
    attachedFlag = true;
    return true;
}

bool CView::removed(CView* parent)
{
    if (!attachedFlag)
        return false;
    // parentView stays set: a view in a detached container still belongs to it, and the container
    // clears the pointer when it gives the view up.
    parentFrame = nullptr;
    attachedFlag = false;
    return true;
}

CPoint& CView::localToFrame(CPoint& point) const
{
    if (parentView)
        return parentView->localToFrame(point);
    return point;
}

CPoint& CView::frameToLocal(CPoint& point) const
{
    if (parentView)
        return parentView->frameToLocal(point);
    return point;
}

bool CView::isTypeOf(IdStringPtr className) const
{
    return (className && std::strcmp(className, "CView") == 0) || CBaseObject::isTypeOf(className);
}

} // namespace VSTGUI
