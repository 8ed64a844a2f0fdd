// Preset drags inside the editor window.
#include "toolkit/IDragable.h"

#include "platform/gui/CFrame.h"
#include "toolkit/DragBox.h"

#include <algorithm>

using namespace VSTGUI;

namespace Vantor {

// Runs a drag as a small state machine over pressButtons and dragging: a press arms it, the first
// move far enough creates the DragBox, later moves hit-test the frame's children and send enter
// and leave, and the release drops and resets both. Points arrive in the source view's coordinates
// and pass through localToFrame before a hit test or a placement of the box. dropTarget and
// dragBox each own a reference, given back by setDropTarget and removeDragBox.
IDragable::~IDragable()
{
    removeDragBox();
    setDropTarget(nullptr);
}

void* IDragable::first(int32_t& size, int32_t& type)
{
    size = 1;
    type = getDragType();
    // The pointer is the id widened to pointer size, so a receiver converts it back to an integer
    // and must not dereference it.
    return reinterpret_cast<void*>(static_cast<uintptr_t>(getDragData()));
}

void* IDragable::next(int32_t& size, int32_t& type)
{
    size = 0;
    type = kError;
    return nullptr;
}

int32_t IDragable::getType(int32_t) const
{
    return const_cast<IDragable*>(this)->getDragType();
}

CMouseEventResult IDragable::handleMouseDown(CPoint& where, const CButtonState& buttons)
{
    dragging = false;
    // Gives back a reference still held on the last drag's target.
    setDropTarget(nullptr);
    pressPoint = where;
    pressButtons = buttons;
    return kMouseEventHandled;
}

CView* IDragable::viewUnder(CPoint where) const
{
    CView* source = const_cast<IDragable*>(this)->getDragSourceView();
    CFrame* frame = source ? source->getFrame() : nullptr;
    if (!frame)
        return nullptr;
    // Backwards, because later children lie on top: the topmost visible one wins.
    for (int32_t i = frame->getNbViews() - 1; i >= 0; --i) {
        CView* view = frame->getView(i);
        if (view != dragBox && view->isVisible() && view->getMouseableArea().pointInside(where))
            return view;
    }
    return nullptr;
}

void IDragable::setDropTarget(CView* view)
{
    // The new view is referenced before the old one is released, so passing the current target
    // again cannot free it in between.
    if (view)
        view->remember();
    if (dropTarget)
        dropTarget->forget();
    dropTarget = view;
}

void IDragable::removeDragBox()
{
    // The member is cleared first, so a call coming back during removeView finds no box.
    // removeView gives up the container's reference and forget the one taken in handleMouseMoved;
    // a box already out of its container needs only the latter.
    DragBox* box = dragBox;
    dragBox = nullptr;
    if (!box)
        return;
    if (CView* parent = box->getParentView())
        if (auto* container = dynamic_cast<CViewContainer*>(parent))
            container->removeView(box, true);
    box->forget();
}

CMouseEventResult IDragable::handleMouseMoved(CPoint& where, const CButtonState& buttons)
{
    // handleMouseUp zeroes pressButtons, so moves without a press end here.
    if (!(pressButtons & (kLButton | kRButton)))
        return kMouseEventHandled;
    CView* source = getDragSourceView();
    CFrame* frame = source ? source->getFrame() : nullptr;
    if (!frame)
        return kMouseEventHandled;
    CPoint inFrame(where);
    source->localToFrame(inFrame);

    if (!dragging) {
        if (buttons.getButtonState() != pressButtons.getButtonState()) {
            // The press goes back to the frame as a release.
            CPoint press(pressPoint);
            source->localToFrame(press);
            CButtonState pressed(pressButtons);
            frame->onMouseUp(press, pressed);
            return kMouseEventHandled;
        }
        CCoord dx = where.x - pressPoint.x;
        CCoord dy = where.y - pressPoint.y;
        // Compares squares: a move of (2, 0) gives 4 and is still a click, while (2, 1) gives 5
        // and starts the drag.
        if (dx * dx + dy * dy <= 4)
            return kMouseEventHandled;
        onDragStart(where, buttons);
        dragging = true;
        CRect rect;
        const char* text = nullptr;
        getDragBoxInfo(rect, text);
        auto* box = new DragBox(rect);
        box->setText(text);
        const CRect window(0, 0, frame->getWidth(), frame->getHeight());
        // Limited to the window first, since placeNear can keep only a box no larger than its
        // bounds inside them.
        const CPoint size(box->fittingWidth(std::min(rect.getWidth(), window.getWidth())),
                          std::min(rect.getHeight(), window.getHeight()));
        box->setViewSize(placeNear(inFrame, size, window), true);
        // A reference of our own beside the frame's, so dragBox stays valid if the frame drops the
        // view.
        box->remember();
        dragBox = box;
        frame->addView(box);
        return kMouseEventHandled;
    }

    CView* view = viewUnder(inFrame);
    if (dropTarget && dropTarget != view) {
        CView* left = dropTarget;
        // Keeps the view alive through onDragLeave once dropTarget has let go of it.
        left->remember();
        setDropTarget(nullptr);
        // A target removed from the frame meanwhile hears nothing more.
        if (left->isAttached())
            left->onDragLeave(this, inFrame);
        left->forget();
    }
    if (view != source) {
        setDropTarget(view);
        if (view)
            view->onDragEnter(this, inFrame);
    }
    if (dragBox) {
        // Invalidated before and after the move, so both the old and the new area are repainted.
        dragBox->invalid();
        const CRect rect(dragBox->getViewSize());
        const CRect window(0, 0, frame->getWidth(), frame->getHeight());
        dragBox->setViewSize(placeNear(inFrame, CPoint(rect.getWidth(), rect.getHeight()), window), true);
        dragBox->invalid();
    }
    return kMouseEventHandled;
}

CRect IDragable::placeNear(const CPoint& where, const CPoint& size, const CRect& bounds)
{
    // With bounds 0 to 100 and the pointer at 80, a width of 30 would reach 110, so left becomes
    // 50; a width of 90 gives -10, which the clamp below raises to 0.
    CCoord left = where.x + size.x > bounds.right ? where.x - size.x : where.x;
    CCoord top = where.y + size.y > bounds.bottom ? where.y - size.y : where.y;
    left = std::max(bounds.left, std::min(left, bounds.right - size.x));
    top = std::max(bounds.top, std::min(top, bounds.bottom - size.y));
    return CRect(left, top, left + size.x, top + size.y);
}

CMouseEventResult IDragable::handleMouseUp(CPoint& where, const CButtonState& buttons)
{
    if (dragging) {
        onDragEnd(where, buttons);
        CPoint inFrame(where);
        if (CView* source = getDragSourceView())
            source->localToFrame(inFrame);
        // The receiver is looked up afresh at the release point, not taken from dropTarget, and is
        // held because onDrop may remove it.
        if (CView* view = viewUnder(inFrame)) {
            SharedPointerScope hold(view);
            view->onDrop(this, inFrame);
        }
    }
    pressButtons = 0;
    dragging = false;
    removeDragBox();
    return kMouseEventHandled;
}

} // namespace Vantor
