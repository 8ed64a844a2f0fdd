// The frame: window, back buffer, mouse routing, hover, focus and idle.
#include "CFrame.h"

#include "COffscreenContext.h"
#include "CVSTGUITimer.h"
#include "GuiErrors.h"
#include "HoverMoves.h"
#include "PlatformFrame.h"
#include "FrameEditorInterface.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace VSTGUI {

using Vantor::gui::guarded;

namespace {

// A frame point in the system of view's size (its parent's local system).
CPoint inViewSystem(const CView* view, const CPoint& where)
{
    // frameToLocal changes the point it is given, so it works on a copy. A view without a parent
    // gets the frame point back unchanged.
    CPoint point(where);
    if (CView* parent = view->getParentView())
        parent->frameToLocal(point);
    return point;
}

// Walks up the parent links. A view counts as inside itself, and null is inside nothing.
bool isInside(const CView* view, const CView* ancestor)
{
    for (; view; view = view->getParentView())
        if (view == ancestor)
            return true;
    return false;
}

} // namespace

CFrame::CFrame(const CRect& size, FrameEditorInterface* editor) : CViewContainer(size), editor(editor)
{
    parentFrame = nullptr;
}

CFrame::~CFrame()
{
    // Returns at once when close() has already shut the frame down; a frame dropped while still
    // open is detached from its window here.
    shutDown();
    // The views leave while the frame is still a frame.
    removeAll(true);
}

bool CFrame::open(void* parent, PlatformType type)
{
    if (openFlag)
        return false;
    // Fractional sizes round up, so a frame 100.2 wide gets 101 pixels and its last partial column
    // still has a place.
    int width = static_cast<int>(std::ceil(getWidth()));
    int height = static_cast<int>(std::ceil(getHeight()));
    if (type == kOffscreen)
        return start(Vantor::gui::createOffscreenPlatformFrame());
    return start(Vantor::gui::createX11PlatformFrame(
        *this, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(parent)), width, height));
}

bool CFrame::openWindow(const Vantor::gui::X11WindowOptions& options)
{
    if (openFlag)
        return false;
    int width = static_cast<int>(std::ceil(getWidth()));
    int height = static_cast<int>(std::ceil(getHeight()));
    return start(Vantor::gui::createX11Window(*this, 0, width, height, options));
}

// The common end of open() and openWindow(): takes over the new window and builds the back buffer
// for it. A null platform leaves the frame closed.
bool CFrame::start(std::unique_ptr<Vantor::gui::PlatformFrame> newPlatform)
{
    platform = std::move(newPlatform);
    if (!platform)
        return false;
    backBuffer = std::make_unique<COffscreenContext>(static_cast<int>(std::ceil(getWidth())),
                                                     static_cast<int>(std::ceil(getHeight())));
    // Must be set before the two calls below: invalidRect() ignores a closed frame, so the first
    // full redraw would be lost.
    openFlag = true;
    attached(nullptr);
    invalid();
    return true;
}

void CFrame::shutDown()
{
    if (!openFlag)
        return;
    // Cleared first, so that whatever the views do while they are detached below finds a closed
    // frame, and a nested shutDown() returns at once.
    openFlag = false;
    modalView = nullptr;
    focusView = nullptr;
    hovered.clear();
    leaving.clear();
    entering.clear();
    removed(nullptr);
    // Closed from inside one of its own window events: the window goes once
    // the event loop has returned.
    if (inPlatformEvents)
        retiredPlatform = std::move(platform);
    platform.reset();
    backBuffer.reset();
}

void CFrame::close()
{
    // The focus goes before the views do, so that the focus view still hears looseFocus; removal
    // through onViewRemoved() would drop it silently.
    setFocusView(nullptr);
    removeAll(true);
    shutDown();
    // Comes last, since dropping the creator's reference may delete the frame.
    forget();
}

void CFrame::idle()
{
    idleFrame(true);
}

void CFrame::idleWindow()
{
    idleFrame(false);
}

void CFrame::idleFrame(bool withTimers)
{
    if (!openFlag)
        return;
    // Events, timers and drawing may call close(). This reference keeps the frame's members alive
    // until the matching forget() at the end.
    remember();
    inPlatformEvents = true;
    guarded("CFrame::idle", [&] { platform->processEvents(); });
    inPlatformEvents = false;
    retiredPlatform.reset();
    if (withTimers)
        CVSTGUITimer::fireDueTimers();
    // Asked again because an event or a timer may have closed the frame since the check at the
    // top.
    if (openFlag) {
        invalidateDirtyViews();
        paintInvalidArea();
    }
    forget();
}

void CFrame::paintInvalidArea()
{
    // Drawing may invalidate again: that waits for the next idle.
    std::vector<CRect> painted;
    for (CRect area : invalidArea.take()) {
        // A frame closed by a view's drawing has no back buffer left.
        if (!openFlag)
            return;
        // The area may date from before setViewSize() made the back buffer smaller, so it is cut
        // to the present size; nothing may be left of it.
        area.bound(CRect(0, 0, backBuffer->getWidth(), backBuffer->getHeight()));
        if (area.isEmpty())
            continue;
        // The clip rectangle is given in the current system, so the origin goes back to (0, 0)
        // before any clip is set. The same reset after drawing keeps a view's offset or clip from
        // reaching the next area.
        backBuffer->setOffset(CPoint(0, 0));
        backBuffer->resetClipRect();
        // Wipes the area to transparent first; translucent views would otherwise mix with their
        // own earlier image at each redraw.
        backBuffer->clear(CColor(0, 0, 0, 0), area);
        backBuffer->setClipRect(area);
        guarded("CFrame::draw", [&] { drawRect(backBuffer.get(), area); });
        backBuffer->setOffset(CPoint(0, 0));
        backBuffer->resetClipRect();
        painted.push_back(area);
    }
    // All painted areas are shown with one call. The flag is read again because the drawing of the
    // last area may have closed the frame.
    if (openFlag && !painted.empty())
        guarded("CFrame::present", [&] { platform->present(*backBuffer, painted); });
}

void CFrame::onPlatformExpose(const CRect& rect)
{
    if (openFlag)
        platform->present(*backBuffer, {rect});
}

bool CFrame::saveScreenshot(const std::string& pngPath) const
{
    return backBuffer && backBuffer->savePNG(pngPath);
}

unsigned long CFrame::getSystemWindow() const
{
    return platform ? platform->getWindowId() : 0;
}

void CFrame::raiseOver(unsigned long owner)
{
    if (platform)
        platform->raiseOver(owner);
}

void CFrame::invalid()
{
    setDirty(false);
    invalidRect(CRect(0, 0, getWidth(), getHeight()));
}

void CFrame::invalidRect(const CRect& rect)
{
    if (!openFlag)
        return;
    CRect area(rect);
    // Cuts the area to the frame: with a frame of 100 by 50, (90, 40, 120, 60) is recorded as (90,
    // 40, 100, 50).
    area.bound(CRect(0, 0, getWidth(), getHeight()));
    invalidArea.add(area);
}

void CFrame::setViewSize(const CRect& rect, bool doInvalid)
{
    // The base class need not invalidate anything. The new back buffer made below holds none of
    // the old image, so an open frame is redrawn whole whatever doInvalid says.
    CViewContainer::setViewSize(rect, false);
    if (!openFlag)
        return;
    int width = static_cast<int>(std::ceil(getWidth()));
    int height = static_cast<int>(std::ceil(getHeight()));
    backBuffer = std::make_unique<COffscreenContext>(width, height);
    platform->setSize(width, height);
    invalid();
}

bool CFrame::setModalView(CView* view)
{
    if (view && modalView)
        return false;
    if (modalView) {
        CView* old = modalView;
        // Cleared before the view leaves, so that code run by the removal already sees no modal
        // view.
        modalView = nullptr;
        removeView(old, false);
    }
    if (view) {
        // Set before addView(), so that code run while the view is attached already sees it as
        // modal; taken back when adding fails.
        modalView = view;
        if (!addView(view)) {
            modalView = nullptr;
            return false;
        }
        // The views under the pointer outside the modal view lose it.
        CPoint where(mouseLocation);
        updateHover(where, mouseButtons);
    }
    return true;
}

void CFrame::setFocusView(CView* view)
{
    if (view == focusView)
        return;
    CView* old = focusView;
    // Changed before either view is told. A handler that calls setFocusView() itself then works on
    // the new state, and the checks below notice its change.
    focusView = view;
    if (old) {
        // A view that removes itself when it loses the focus lives until its handler is done.
        SharedPointerScope hold(old);
        guarded("CView::looseFocus", [&] { old->looseFocus(); });
    }
    // The old view's handler may have removed the new one.
    if (view && focusView == view && view->wantsFocus()) {
        SharedPointerScope hold(view);
        guarded("CView::takeFocus", [&] { view->takeFocus(); });
        // The window has the keyboard only while a view takes keys: other
        // presses leave it with the host's window.
        if (focusView == view && platform)
            platform->keysTaken();
    }
    // Tests focusView and not the argument, because a handler may have given the focus to another
    // view meanwhile.
    if (old && !focusView && platform)
        platform->keysReleased();
}

void CFrame::advanceFocus(bool backwards)
{
    std::vector<CView*> order;
    // Collects depth first, a container before its children. An invisible view leaves out its
    // whole subtree. It is a std::function because the lambda calls itself.
    std::function<void(CView*)> collect = [&](CView* view) {
        if (!view->isVisible())
            return;
        if (view->wantsFocus())
            order.push_back(view);
        if (auto container = dynamic_cast<CViewContainer*>(view))
            for (int32_t i = 0; i < container->getNbViews(); ++i)
                collect(container->getView(i));
    };
    if (modalView) {
        collect(modalView);
    } else {
        for (int32_t i = 0; i < getNbViews(); ++i)
            collect(getView(i));
    }
    if (order.empty())
        return;
    auto at = std::find(order.begin(), order.end(), focusView);
    // Without a focus view in the list, going forwards starts at the first view and going
    // backwards at the last.
    size_t next = 0;
    if (at != order.end()) {
        auto index = static_cast<size_t>(at - order.begin());
        // With three views, backwards from index 0 gives (0 + 3 - 1) % 3 = 2, and forwards from 2
        // gives 0. Adding the size first keeps the unsigned index from wrapping below zero.
        next = backwards ? (index + order.size() - 1) % order.size() : (index + 1) % order.size();
    } else if (backwards) {
        next = order.size() - 1;
    }
    setFocusView(order[next]);
}

void CFrame::offerText(TextSelection which, const std::string& text)
{
    if (platform)
        platform->offerText(which, text);
}

void CFrame::requestText(TextSelection which, std::function<void(const std::string&)> deliver)
{
    if (platform)
        platform->requestText(which, std::move(deliver));
}

void CFrame::setCursor(CCursorType newCursor)
{
    cursor = newCursor;
    if (platform)
        platform->setCursor(newCursor);
}

void CFrame::beginEdit(int32_t index)
{
    if (editor)
        editor->beginEdit(index);
}

void CFrame::endEdit(int32_t index)
{
    if (editor)
        editor->endEdit(index);
}

// Needs the parent links still in place, since isInside() climbs them: removing a container also
// drops a focused, modal or hovered view deep within it. No handler is called.
void CFrame::onViewRemoved(CView* view)
{
    if (focusView && isInside(focusView, view))
        focusView = nullptr;
    if (modalView && isInside(modalView, view))
        modalView = nullptr;
    auto gone = [view](CView* v) { return isInside(v, view); };
    hovered.erase(std::remove_if(hovered.begin(), hovered.end(), gone), hovered.end());
    leaving.erase(std::remove_if(leaving.begin(), leaving.end(), gone), leaving.end());
    entering.erase(std::remove_if(entering.begin(), entering.end(), gone), entering.end());
}

void CFrame::updateHover(const CPoint& where, const CButtonState& buttons)
{
    // The views under the pointer, outermost first.
    std::vector<CView*> chain;
    if (openFlag) {
        CView* view = nullptr;
        // With a modal view the chain can start only there. When the pointer is outside it the
        // chain stays empty, and every hovered view is told the pointer left.
        if (modalView) {
            if (modalView->isVisible() && modalView->getMouseableArea().pointInside(where))
                view = modalView;
        } else {
            view = getViewAt(where, false);
        }
        // A view with the mouse disabled ends the chain, so neither it nor its children count as
        // hovered.
        while (view && view->getMouseEnabled()) {
            chain.push_back(view);
            auto container = dynamic_cast<CViewContainer*>(view);
            view = container ? container->getViewAt(inViewSystem(container, where), false) : nullptr;
        }
    }
    auto inChain = [&chain](CView* v) { return std::find(chain.begin(), chain.end(), v) != chain.end(); };
    auto wasHovered = [this](CView* v) { return std::find(hovered.begin(), hovered.end(), v) != hovered.end(); };
    // Compares the old list with the new chain. If hovered is {A, B} and the chain is {A, C}, B
    // goes to leaving, C to entering, and A hears nothing.
    for (CView* v : hovered)
        if (!inChain(v))
            leaving.push_back(v);
    hovered.erase(std::remove_if(hovered.begin(), hovered.end(), [&](CView* v) { return !inChain(v); }),
                  hovered.end());
    entering.clear();
    for (CView* v : chain)
        if (!wasHovered(v))
            entering.push_back(v);

    // Handlers may remove views; onViewRemoved takes them out of these lists.
    tellLeaving(where, buttons);
    while (!entering.empty()) {
        CView* view = entering.front();
        // Moved from entering to hovered before its handler runs. A handler may cause another
        // updateHover() or a removal, so the loop reads the list afresh each round and keeps no
        // iterator.
        entering.erase(entering.begin());
        hovered.push_back(view);
        CPoint local = inViewSystem(view, where);
        SharedPointerScope hold(view);
        guarded("CView::onMouseEntered", [&] { view->onMouseEntered(local, buttons); });
    }
}

CMouseEventResult CFrame::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    mouseLocation = where;
    mouseButtons = buttons;
    if (!openFlag)
        return kMouseEventNotHandled;
    remember();
    // The hover is brought up to date first, so that a view hears onMouseEntered before the press,
    // even if no move came before it.
    updateHover(where, buttons);
    // A press outside the focus view takes the focus away.
    if (focusView) {
        if (!focusView->hitTest(inViewSystem(focusView, where), buttons))
            setFocusView(nullptr);
    }
    CMouseEventResult result = kMouseEventNotHandled;
    if (modalView) {
        mouseDownView = nullptr;
        CView* modal = modalView;
        if (modal->isVisible() && modal->getMouseEnabled() && modal->hitTest(where, buttons)) {
            CPoint local(where);
            SharedPointerScope hold(modal);
            result = guarded("CView::onMouseDown", kMouseEventNotHandled,
                             [&] { return modal->onMouseDown(local, buttons); });
            // The modal view is kept as the press's owner only if it took the press and is still
            // modal; its handler may have removed it.
            if (result == kMouseEventHandled && modalView == modal)
                mouseDownView = modal;
        }
    } else {
        result = CViewContainer::onMouseDown(where, buttons);
    }
    forget();
    return result;
}

CMouseEventResult CFrame::onMouseUp(CPoint& where, const CButtonState& buttons)
{
    mouseLocation = where;
    mouseButtons = 0;
    return CViewContainer::onMouseUp(where, buttons);
}

CMouseEventResult CFrame::onMouseMoved(CPoint& where, const CButtonState& buttons)
{
    mouseLocation = where;
    mouseButtons = buttons;
    remember();
    updateHover(where, buttons);
    CMouseEventResult result = CViewContainer::onMouseMoved(where, buttons);
    // Hover moves are a fallback: they are sent only when the normal routing left the move
    // unhandled and none of the three buttons is held.
    if (result == kMouseEventNotHandled && !(buttons & (kLButton | kMButton | kRButton))) {
        // The list is outermost first, so it is searched from the back to find the innermost
        // marked view.
        for (auto it = hovered.rbegin(); it != hovered.rend(); ++it) {
            CView* view = *it;
            if (!dynamic_cast<Vantor::gui::HoverMoves*>(view))
                continue;
            CPoint local = inViewSystem(view, where);
            SharedPointerScope hold(view);
            result = guarded("CView::onMouseMoved", kMouseEventNotHandled,
                             [&] { return view->onMouseMoved(local, buttons); });
            // One view gets the move, whatever it returns. Leaving the loop here also matters
            // because the handler may have changed hovered, which would make the iterator invalid.
            break;
        }
    }
    forget();
    return result;
}

void CFrame::tellLeaving(const CPoint& where, const CButtonState& buttons)
{
    while (!leaving.empty()) {
        CView* view = leaving.back();
        // Taken off the list before the call, so that a nested tellLeaving() does not tell the
        // same view twice. Working from the back gives innermost first.
        leaving.pop_back();
        CPoint local = inViewSystem(view, where);
        SharedPointerScope hold(view);
        guarded("CView::onMouseExited", [&] { view->onMouseExited(local, buttons); });
    }
}

CMouseEventResult CFrame::onMouseExited(CPoint& where, const CButtonState& buttons)
{
    remember();
    // Appended, not assigned: if a handler of an outer tellLeaving() led here, views may still be
    // waiting in the list.
    leaving.insert(leaving.end(), hovered.begin(), hovered.end());
    hovered.clear();
    tellLeaving(where, buttons);
    forget();
    return kMouseEventHandled;
}

bool CFrame::onWheel(const CPoint& where, const float& distance, const CButtonState& buttons)
{
    mouseLocation = where;
    if (!openFlag)
        return false;
    if (modalView) {
        CView* modal = modalView;
        // A wheel turn that misses the modal view ends here and is not passed to the views beneath
        // it.
        if (!modal->isVisible() || !modal->getMouseEnabled() || !modal->hitTest(where, buttons))
            return false;
        SharedPointerScope hold(modal);
        return guarded("CView::onWheel", false, [&] { return modal->onWheel(where, distance, buttons); });
    }
    return CViewContainer::onWheel(where, distance, buttons);
}

// A result of -1 means the key was not taken, and only then is the next view asked. The member
// pointer lets key down and key up share this path, and the call still reaches a view's override.
int32_t CFrame::dispatchKey(VstKeyCode& keyCode, int32_t (CView::*handler)(VstKeyCode&), const char* where)
{
    int32_t result = -1;
    auto offer = [&](CView* view) {
        if (result == -1 && view) {
            SharedPointerScope hold(view);
            result = guarded(where, -1, [&] { return (view->*handler)(keyCode); });
        }
    };
    offer(focusView);
    // Read again: the focus view's handler may have changed the modal view.
    offer(modalView);
    return result;
}

int32_t CFrame::onKeyDown(VstKeyCode& keyCode)
{
    int32_t result = dispatchKey(keyCode, &CView::onKeyDown, "CView::onKeyDown");
    // Tab moves the focus only when no view took the key and the handlers left the frame open.
    // With Control, Alternate or Command held it stays unhandled; otherwise it counts as taken
    // even if no view wants the focus.
    if (result == -1 && openFlag && keyCode.virt == VKEY_TAB
        && !(keyCode.modifier & (MODIFIER_CONTROL | MODIFIER_ALTERNATE | MODIFIER_COMMAND))) {
        advanceFocus((keyCode.modifier & MODIFIER_SHIFT) != 0);
        result = 1;
    }
    return result;
}

int32_t CFrame::onKeyUp(VstKeyCode& keyCode)
{
    // A Tab release gets no special treatment, as the focus already moved on the press.
    return dispatchKey(keyCode, &CView::onKeyUp, "CView::onKeyUp");
}

bool CFrame::isTypeOf(IdStringPtr className) const
{
    return (className && std::strcmp(className, "CFrame") == 0) || CViewContainer::isTypeOf(className);
}

} // namespace VSTGUI
