// The base of every widget: a rectangle in its parent's coordinates, a
// mouseable area, visibility, a dirty flag, the parent and the frame, and the
// drawing, mouse, wheel, drag and key events.
//
// Coordinates: a view's size and the points of its mouse events are in the
// coordinate system of its parent container, whose children are placed
// relative to the container's top-left corner. localToFrame and frameToLocal
// convert between that system and the frame's.
//
// Lifetime: a container owns its children (one reference each); adding a view
// hands the creator's reference to the container. GUI thread only, except
// setDirty, which any thread may call (the frame redraws dirty views at its
// next idle).
#pragma once

#include "CBaseObject.h"
#include "CRect.h"

#include <atomic>

namespace VSTGUI {

class CBitmap;
class CDragContainer;
class CDrawContext;
class CFrame;
class CViewContainer;

class CView : public CBaseObject {
public:
    explicit CView(const CRect& size);
    CView(const CView& other);
    ~CView() override;

    // Drawing, in the parent's coordinates. The default draws the background
    // bitmap, if any, over the view's rectangle and marks the view clean.
    virtual void draw(CDrawContext* context);
    // Draws the part of the view within updateRect (parent's coordinates).
    virtual void drawRect(CDrawContext* context, const CRect& updateRect);

    // Dirty views are redrawn at the frame's next idle. Any thread.
    virtual bool isDirty() const { return dirty.load(std::memory_order_relaxed); }
    virtual void setDirty(bool state = true) { dirty.store(state, std::memory_order_relaxed); }
    // Marks the view clean and asks the frame to redraw its whole rectangle.
    virtual void invalid();
    // Asks the frame to redraw rect (parent's coordinates).
    virtual void invalidRect(const CRect& rect);

    // Mouse events; where is in the parent's coordinates. The defaults take nothing.
    virtual CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons);
    virtual CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons);
    virtual CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons);
    virtual CMouseEventResult onMouseEntered(CPoint& where, const CButtonState& buttons);
    virtual CMouseEventResult onMouseExited(CPoint& where, const CButtonState& buttons);
    // The wheel moved by distance notches (positive away from the user). Answers whether it was taken.
    virtual bool onWheel(const CPoint& where, const float& distance, const CButtonState& buttons);

    // A drag inside the editor window passing over the view, and its drop.
    virtual bool onDrop(CDragContainer* drag, const CPoint& where);
    virtual void onDragEnter(CDragContainer* drag, const CPoint& where);
    virtual void onDragLeave(CDragContainer* drag, const CPoint& where);
    virtual void onDragMove(CDragContainer* drag, const CPoint& where);

    // Keys reach the frame's focus view first: 1 when taken, -1 when not.
    virtual int32_t onKeyDown(VstKeyCode& keyCode);
    virtual int32_t onKeyUp(VstKeyCode& keyCode);
    // The frame gives the view the keyboard focus, or takes it away.
    virtual void takeFocus() {}
    virtual void looseFocus() {}
    virtual bool wantsFocus() const { return wantsFocusFlag; }
    void setWantsFocus(bool state) { wantsFocusFlag = state; }

    // Whether a press at where (parent's coordinates) lands on the view.
    virtual bool hitTest(const CPoint& where, const CButtonState& buttons = 0) const;
    void setMouseEnabled(bool state) { mouseEnabled = state; }
    bool getMouseEnabled() const { return mouseEnabled; }
    void setMouseableArea(const CRect& area) { mouseableArea = area; }
    const CRect& getMouseableArea() const { return mouseableArea; }
    CRect& getMouseableArea(CRect& area) const { return area = mouseableArea; }

    const CRect& getViewSize() const { return size; }
    CRect& getViewSize(CRect& rect) const { return rect = size; }
    // A new rectangle. When it differs from the old one, the parent is told
    // with kMsgViewSizeChanged; with doInvalid, the old and the new area are redrawn.
    virtual void setViewSize(const CRect& rect, bool doInvalid = true);
    CCoord getWidth() const { return size.getWidth(); }
    CCoord getHeight() const { return size.getHeight(); }

    virtual void setVisible(bool state);
    bool isVisible() const { return visible; }

    // The background bitmap (the view holds one reference); may be null.
    virtual void setBackground(CBitmap* bitmap);
    CBitmap* getBackground() const { return background; }

    // Called when the view joins an attached parent, and when it leaves one.
    virtual bool attached(CView* parent);
    virtual bool removed(CView* parent);
    bool isAttached() const { return attachedFlag; }
    // The container the view was added to (also before it is attached).
    CView* getParentView() const { return parentView; }
    // The frame the view is attached to; null when not attached.
    virtual CFrame* getFrame() const { return parentFrame; }

    // Converts a point of the view's coordinate system (its parent's) to the
    // frame's, and back.
    virtual CPoint& localToFrame(CPoint& point) const;
    virtual CPoint& frameToLocal(CPoint& point) const;

    bool isTypeOf(IdStringPtr className) const override;
    CBaseObject* newCopy() const override { return new CView(*this); }

protected:
    friend class CViewContainer;

    CRect size;
    CRect mouseableArea;
    CView* parentView = nullptr;
    CFrame* parentFrame = nullptr;

private:
    std::atomic<bool> dirty{false};
    bool visible = true;
    bool mouseEnabled = true;
    bool wantsFocusFlag = false;
    bool attachedFlag = false;
    CBitmap* background = nullptr;
};

} // namespace VSTGUI
