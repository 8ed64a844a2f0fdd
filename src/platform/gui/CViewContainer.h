// A view that holds child views, draws its background (colour or bitmap)
// under them and passes mouse, wheel and drag events to the child under the
// pointer.
//
// Children are placed relative to the container's top-left corner: that is
// the container's local system, in which its children's sizes, the points it
// passes to them, drawBackgroundRect's area and localToFrame's input are
// given. Children are kept in adding order; the last one is on top.
//
// An exception thrown by a child's drawing or event handler is logged once per
// cause and that child is skipped (GuiErrors.h).
#pragma once

#include "CColor.h"
#include "CView.h"

#include <vector>

namespace VSTGUI {

class CViewContainer : public CView {
public:
    CViewContainer(const CRect& size, CFrame* frame = nullptr, CBitmap* background = nullptr);
    // Copies the container's own state, not its children.
    CViewContainer(const CViewContainer& other);
    ~CViewContainer() override;

    // Adds the view on top (or just below before, when before is a child) and
    // takes over the caller's reference. False for null or a view that already
    // has a parent.
    virtual bool addView(CView* view);
    virtual bool addView(CView* view, CView* before);
    // Removes a child; withForget drops the container's reference (which
    // deletes a view nobody else holds). False when view is not a child.
    virtual bool removeView(CView* view, bool withForget = true);
    virtual bool removeAll(bool withForget = true);
    int32_t getNbViews() const { return static_cast<int32_t>(children.size()); }
    CView* getView(int32_t index) const;
    bool isChild(CView* view, bool deep = false) const;

    // The child whose mouseable area holds where (given in the container's own
    // view coordinates, that is its parent's), top-most first; invisible
    // children are skipped. deep looks on into child containers and answers
    // the innermost view found (the child container itself when none of its
    // children is there). Null when no child is there.
    virtual CView* getViewAt(const CPoint& where, bool deep = false) const;

    virtual void setBackgroundColor(const CColor& color);
    const CColor& getBackgroundColor() const { return backgroundColor; }
    // A transparent container draws no background of its own.
    virtual void setTransparency(bool state);
    bool getTransparency() const { return transparent; }
    // Fills rect (local system) with the background bitmap or colour.
    virtual void drawBackgroundRect(CDrawContext* context, const CRect& rect);

    void draw(CDrawContext* context) override;
    void drawRect(CDrawContext* context, const CRect& updateRect) override;
    // Redraws the whole container.
    void invalid() override;
    // rect is in the local system; the part inside the container is redrawn.
    void invalidRect(const CRect& rect) override;
    // Marks the dirty children for redrawing (the whole container when it is dirty itself).
    virtual void invalidateDirtyViews();

    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    bool onWheel(const CPoint& where, const float& distance, const CButtonState& buttons) override;
    bool onDrop(CDragContainer* drag, const CPoint& where) override;
    void onDragEnter(CDragContainer* drag, const CPoint& where) override;
    void onDragLeave(CDragContainer* drag, const CPoint& where) override;
    void onDragMove(CDragContainer* drag, const CPoint& where) override;

    bool attached(CView* parent) override;
    bool removed(CView* parent) override;
    CPoint& localToFrame(CPoint& point) const override;
    CPoint& frameToLocal(CPoint& point) const override;

    bool isTypeOf(IdStringPtr className) const override;
    CBaseObject* newCopy() const override { return new CViewContainer(*this); }

protected:
    // Where the local system's origin lies in the parent's system (the
    // top-left corner; a scrolling container moves it).
    virtual CPoint getLocalOrigin() const { return size.getTopLeft(); }
    // Forgets a removed view in the per-container mouse state.
    void forgetMouseView(CView* view);

    // Passes a press on to the child under where (local system).
    CMouseEventResult mouseDownOnChildren(CPoint& where, const CButtonState& buttons);
    CView* childAt(const CPoint& local) const;

    std::vector<CView*> children;
    CColor backgroundColor = kBlackCColor;
    bool transparent = false;
    CView* mouseDownView = nullptr;   // the child that took the last press
    CView* dragView = nullptr;        // the child a drag is over
};

} // namespace VSTGUI
