// The view container: children, background, drawing and event forwarding.
#include "CViewContainer.h"

#include "CBitmap.h"
#include "CDrawContext.h"
#include "CFrame.h"
#include "GuiErrors.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace VSTGUI {

using Vantor::gui::guarded;

namespace {

// Keeps an ordered list of children and relays drawing and events to them, shifting coordinates by
// the container's local origin. The list runs from bottom to top: drawing walks it forwards and
// hit tests walk it backwards, so the view seen on top is asked first. A child that handles a
// press becomes mouseDownView and gets the moves and the release that follow; dragView is the
// child a drag is currently over. Handlers may remove views, so removal clears both pointers, and
// a child is held by a reference while it draws or handles an event.
bool passesThrough(const CView* view)
{
    auto container = dynamic_cast<const CViewContainer*>(view);
    return container && container->getTransparency();
}

} // namespace

CViewContainer::CViewContainer(const CRect& size, CFrame* frame, CBitmap* background) : CView(size)
{
    // Sets the frame without attaching: isAttached stays false until attached runs, which replaces
    // this pointer with the parent's frame.
    parentFrame = frame;
    setBackground(background);
}

// Children are not copied, since a view belongs to one container at a time; the copy starts empty.
CViewContainer::CViewContainer(const CViewContainer& other)
    : CView(other), backgroundColor(other.backgroundColor), transparent(other.transparent)
{
    parentFrame = nullptr;
}

CViewContainer::~CViewContainer()
{
    removeAll(true);
}

bool CViewContainer::addView(CView* view)
{
    return addView(view, nullptr);
}

bool CViewContainer::addView(CView* view, CView* before)
{
    // A view that still has a parent is refused, so it must be removed from its old container
    // first. This keeps a single owner per view.
    if (!view || view == this || view->parentView)
        return false;
    // Only a child is looked for: adding on top is the common case and costs nothing.
    auto at = children.end();
    // If before is null or belongs to another container, the position stays at the end and the
    // view lands on top.
    if (before && before->parentView == this)
        at = std::find(children.begin(), children.end(), before);
    children.insert(at, view);
    view->parentView = this;
    // In an unattached container the child waits: attached reaches it once the container itself
    // joins a parent.
    if (isAttached()) {
        view->attached(this);
        view->invalid();
    }
    return true;
}

bool CViewContainer::removeView(CView* view, bool withForget)
{
    if (!view || view->parentView != this)
        return false;
    // From the top: lists grow and shrink at the end, so their boxes are found at once.
    auto at = std::find(children.rbegin(), children.rend(), view);
    if (at == children.rend())
        return false;
    // The base of a reverse iterator lies one past its element, hence the step. For the child at
    // index 2, at.base() points to index 3 and next(at).base() to index 2.
    children.erase(std::next(at).base());
    // The view leaves the list and the mouse and drag targets before the frame and the view are
    // told, so events sent from their handlers no longer reach it.
    forgetMouseView(view);
    if (isAttached()) {
        if (CFrame* frame = getFrame())
            frame->onViewRemoved(view);
        invalidRect(view->getViewSize());
        view->removed(this);
    }
    // Cleared after removed, so the view can still find its parent in that handler. The forget
    // comes last because it may destroy the view.
    view->parentView = nullptr;
    if (withForget)
        view->forget();
    return true;
}

bool CViewContainer::removeAll(bool withForget)
{
    // Taken out first: a child's removal may add or remove views here.
    std::vector<CView*> leaving;
    leaving.swap(children);
    mouseDownView = nullptr;
    dragView = nullptr;
    for (CView* view : leaving) {
        if (isAttached()) {
            if (CFrame* frame = getFrame())
                frame->onViewRemoved(view);
            view->removed(this);
        }
        view->parentView = nullptr;
        if (withForget)
            view->forget();
    }
    // One request for the whole container stands in for one per child.
    if (!leaving.empty())
        invalid();
    return true;
}

CView* CViewContainer::getView(int32_t index) const
{
    if (index < 0 || index >= getNbViews())
        return nullptr;
    return children[static_cast<size_t>(index)];
}

bool CViewContainer::isChild(CView* view, bool deep) const
{
    for (CView* child : children) {
        if (child == view)
            return true;
        if (deep)
            if (auto container = dynamic_cast<CViewContainer*>(child))
                if (container->isChild(view, true))
                    return true;
    }
    return false;
}

void CViewContainer::forgetMouseView(CView* view)
{
    if (mouseDownView == view)
        mouseDownView = nullptr;
    if (dragView == view)
        dragView = nullptr;
}

// Goes by visibility and mouseable area alone; the mouse-enabled flag and hitTest, which presses
// and the wheel consult, play no part here.
CView* CViewContainer::childAt(const CPoint& local) const
{
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if ((*it)->isVisible() && (*it)->getMouseableArea().pointInside(local))
            return *it;
    return nullptr;
}

CView* CViewContainer::getViewAt(const CPoint& where, bool deep) const
{
    CPoint local = where - getLocalOrigin();
    CView* view = childAt(local);
    // A nested container with no child at the point is itself the answer, so a deep search returns
    // null just when no direct child is hit.
    if (deep)
        if (auto container = dynamic_cast<CViewContainer*>(view))
            if (CView* inner = container->getViewAt(local, true))
                return inner;
    return view;
}

void CViewContainer::setBackgroundColor(const CColor& color)
{
    backgroundColor = color;
    setDirty(true);
}

void CViewContainer::setTransparency(bool state)
{
    transparent = state;
    setDirty(true);
}

void CViewContainer::drawBackgroundRect(CDrawContext* context, const CRect& rect)
{
    // A bitmap takes the place of the colour, which is then not painted beneath it. The part's
    // corner is also passed as the bitmap offset, so a partial redraw starting at (30, 10)
    // continues the picture from (30, 10).
    if (CBitmap* bitmap = getBackground()) {
        CRect all(0, 0, getWidth(), getHeight());
        CRect part(rect);
        part.bound(all);
        bitmap->draw(context, part, part.getTopLeft());
    } else if (backgroundColor.alpha != 0) {
        context->setFillColor(backgroundColor);
        context->drawRect(rect, kDrawFilled);
    }
}

void CViewContainer::draw(CDrawContext* context)
{
    drawRect(context, size);
}

void CViewContainer::drawRect(CDrawContext* context, const CRect& updateRect)
{
    CRect area(updateRect);
    area.bound(size);
    if (area.isEmpty()) {
        setDirty(false);
        return;
    }
    // From here on area is in the children's coordinates. For a container at (10, 20)-(110, 120),
    // an update of (0, 0)-(50, 50) is cut to (10, 20)-(50, 50) and shifted to (0, 0)-(40, 30).
    CPoint origin = getLocalOrigin();
    area.offset(-origin.x, -origin.y);

    CPoint oldOffset = context->getOffset();
    CRect oldClip;
    context->getClipRect(oldClip);
    context->setOffset(oldOffset + origin);
    context->setClipRect(area);

    if (!transparent)
        guarded("CViewContainer::drawBackgroundRect", [&] { drawBackgroundRect(context, area); });

    // A child may remove views while drawing, so walk a copy that holds them:
    // only the children in the area, which in a long list are a few of many.
    std::vector<CView*> drawing;
    for (CView* child : children)
        if (child->isVisible() && child->getViewSize().rectOverlap(area)) {
            child->remember();
            drawing.push_back(child);
        }
    for (CView* child : drawing) {
        // A child drawn earlier in this pass may have hidden or removed this one. Its rectangle is
        // read again below because it may have moved too.
        if (!child->isVisible() || child->parentView != this)
            continue;
        CRect childArea(child->getViewSize());
        childArea.bound(area);
        if (childArea.isEmpty())
            continue;
        context->setClipRect(childArea);
        // guarded keeps an exception in one child from skipping its siblings, the forget loop and
        // the restoring of the context.
        guarded("CView::draw", [&] { child->drawRect(context, childArea); });
    }
    // Gives back the references taken above, also for children the loop skipped; one removed
    // meanwhile may be destroyed here.
    for (CView* child : drawing)
        child->forget();

    // The offset goes back first because oldClip was read under it.
    context->setOffset(oldOffset);
    context->setClipRect(oldClip);
    setDirty(false);
}

void CViewContainer::invalid()
{
    setDirty(false);
    // size is already in the parent's coordinates, so it goes straight to the parent and not
    // through this class's invalidRect, which would shift it again.
    if (isAttached() && parentView)
        parentView->invalidRect(size);
}

void CViewContainer::invalidRect(const CRect& rect)
{
    if (!isAttached() || !parentView)
        return;
    // rect is in the children's coordinates. With the container at (10, 20)-(110, 120), a child's
    // (90, 0)-(150, 10) becomes (100, 20)-(160, 30) and is cut to (100, 20)-(110, 30), so an
    // overhanging child redraws nothing outside.
    CRect inParent(rect);
    inParent.offset(getLocalOrigin());
    inParent.bound(size);
    if (!inParent.isEmpty())
        parentView->invalidRect(inParent);
}

void CViewContainer::invalidateDirtyViews()
{
    if (!isVisible())
        return;
    // The qualified call reads the container's own mark, whatever an override of isDirty says.
    // Redrawing the container covers its children, so the walk ends here.
    if (CView::isDirty()) {
        invalid();
        return;
    }
    for (CView* child : children) {
        if (!child->isVisible())
            continue;
        if (auto container = dynamic_cast<CViewContainer*>(child))
            container->invalidateDirtyViews();
        else if (child->isDirty())
            child->invalid();
    }
}

// Offers a press, already in the children's coordinates, from the top child down. A child that
// declines also ends the search unless it is a transparent container, so a press does not fall
// through an ordinary view to the one beneath.
CMouseEventResult CViewContainer::mouseDownOnChildren(CPoint& where, const CButtonState& buttons)
{
    mouseDownView = nullptr;
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        CView* child = *it;
        if (!child->isVisible() || !child->getMouseEnabled() || !child->hitTest(where, buttons))
            continue;
        // The handler gets the point by reference and may change it; a copy keeps where intact for
        // the children below.
        CPoint local(where);
        SharedPointerScope hold(child);
        CMouseEventResult result = guarded("CView::onMouseDown", kMouseEventNotHandled,
                                           [&] { return child->onMouseDown(local, buttons); });
        // Only kMouseEventHandled claims the moves and the release; other answers are passed on
        // without setting mouseDownView.
        if (result != kMouseEventNotHandled) {
            // The child may have left during its handler.
            if (result == kMouseEventHandled && child->parentView == this)
                mouseDownView = child;
            return result;
        }
        if (!passesThrough(child))
            return result;
    }
    return kMouseEventNotHandled;
}

CMouseEventResult CViewContainer::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    CPoint local = where - getLocalOrigin();
    return mouseDownOnChildren(local, buttons);
}

CMouseEventResult CViewContainer::onMouseUp(CPoint& where, const CButtonState& buttons)
{
    CView* view = mouseDownView;
    // Cleared before the call, so the gesture is over even if the handler fails, and a target set
    // during the handler survives.
    mouseDownView = nullptr;
    if (!view)
        return kMouseEventNotHandled;
    CPoint local = where - getLocalOrigin();
    SharedPointerScope hold(view);
    return guarded("CView::onMouseUp", kMouseEventNotHandled, [&] { return view->onMouseUp(local, buttons); });
}

CMouseEventResult CViewContainer::onMouseMoved(CPoint& where, const CButtonState& buttons)
{
    // No hit test here: the pressed child keeps getting moves after the pointer has left its area.
    CView* view = mouseDownView;
    if (!view)
        return kMouseEventNotHandled;
    CPoint local = where - getLocalOrigin();
    SharedPointerScope hold(view);
    CMouseEventResult result = guarded("CView::onMouseMoved", kMouseEventNotHandled,
                                       [&] { return view->onMouseMoved(local, buttons); });
    // A child that declines a move, or throws, also gives up the release. The comparison spares a
    // target set during the handler.
    if (result == kMouseEventNotHandled && mouseDownView == view)
        mouseDownView = nullptr;
    return result;
}

bool CViewContainer::onWheel(const CPoint& where, const float& distance, const CButtonState& buttons)
{
    CPoint local = where - getLocalOrigin();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        CView* child = *it;
        if (!child->isVisible() || !child->getMouseEnabled() || !child->hitTest(local, buttons))
            continue;
        SharedPointerScope hold(child);
        if (guarded("CView::onWheel", false, [&] { return child->onWheel(local, distance, buttons); }))
            return true;
        // The rule for presses holds here too: only a transparent container lets the wheel through
        // to what lies beneath.
        if (!passesThrough(child))
            return false;
    }
    return false;
}

bool CViewContainer::onDrop(CDragContainer* drag, const CPoint& where)
{
    CPoint local = where - getLocalOrigin();
    // The drop ends the drag, so the target is forgotten without an onDragLeave; the receiver is
    // looked up afresh from the point.
    dragView = nullptr;
    CView* view = childAt(local);
    if (!view)
        return false;
    SharedPointerScope hold(view);
    return guarded("CView::onDrop", false, [&] { return view->onDrop(drag, local); });
}

void CViewContainer::onDragEnter(CDragContainer* drag, const CPoint& where)
{
    CPoint local = where - getLocalOrigin();
    dragView = childAt(local);
    if (CView* view = dragView) {
        SharedPointerScope hold(view);
        guarded("CView::onDragEnter", [&] { view->onDragEnter(drag, local); });
    }
}

void CViewContainer::onDragLeave(CDragContainer* drag, const CPoint& where)
{
    CPoint local = where - getLocalOrigin();
    CView* view = dragView;
    dragView = nullptr;
    if (view) {
        SharedPointerScope hold(view);
        guarded("CView::onDragLeave", [&] { view->onDragLeave(drag, local); });
    }
}

// Turns movement into enter and leave calls. Over the same child it forwards the move; on crossing
// to another, the old child gets onDragLeave and the new one onDragEnter, with no onDragMove for
// that step.
void CViewContainer::onDragMove(CDragContainer* drag, const CPoint& where)
{
    CPoint local = where - getLocalOrigin();
    CView* view = childAt(local);
    SharedPointerScope hold(view);
    if (view == dragView) {
        if (view)
            guarded("CView::onDragMove", [&] { view->onDragMove(drag, local); });
        return;
    }
    if (CView* old = dragView) {
        SharedPointerScope holdOld(old);
        guarded("CView::onDragLeave", [&] { old->onDragLeave(drag, local); });
    }
    // The old view's handler may have removed this one.
    if (view && view->parentView != this)
        view = nullptr;
    // Set before onDragEnter, so that if the handler removes the view, forgetMouseView can clear
    // the pointer.
    dragView = view;
    if (view)
        guarded("CView::onDragEnter", [&] { view->onDragEnter(drag, local); });
}

bool CViewContainer::attached(CView* parent)
{
    // The container's own link comes first because each child copies its frame from here.
    if (!CView::attached(parent))
        return false;
    // Walks a copy of the list, since a child's handler may add or remove views.
    for (CView* child : std::vector<CView*>(children))
        child->attached(this);
    return true;
}

bool CViewContainer::removed(CView* parent)
{
    if (!isAttached())
        return false;
    // The reverse order of attached: children leave while the container still has its frame, which
    // CView::removed clears at the end.
    for (CView* child : std::vector<CView*>(children))
        child->removed(this);
    mouseDownView = nullptr;
    dragView = nullptr;
    return CView::removed(parent);
}

CPoint& CViewContainer::localToFrame(CPoint& point) const
{
    // Takes a point in the children's coordinates and adds one origin per level. With this
    // container at (10, 20) inside one at (100, 50), (5, 5) becomes (15, 25) and then (115, 75).
    point.offset(getLocalOrigin());
    return CView::localToFrame(point);
}

CPoint& CViewContainer::frameToLocal(CPoint& point) const
{
    // The outer levels are undone first, the reverse of localToFrame: (115, 75) becomes (15, 25)
    // and then (5, 5).
    CView::frameToLocal(point);
    return point.offset(-getLocalOrigin().x, -getLocalOrigin().y);
}

bool CViewContainer::isTypeOf(IdStringPtr className) const
{
    return (className && std::strcmp(className, "CViewContainer") == 0) || CView::isTypeOf(className);
}

} // namespace VSTGUI
