// Makes a widget the source of a preset drag inside the editor window. Once
// the pointer has moved more than 2 pixels with the pressed button held, a
// DragBox with the item's text follows the pointer (as wide as its text, no
// wider than the widget's box, and kept inside the window: placeNear), the
// frame's child under
// the pointer is told that the drag entered it (again at every move over it)
// or left it, and at the release that child receives the drop. A change of
// buttons or modifier keys before the drag starts hands the press back to
// the frame. Only a left or right press drags.
//
// As a drag container it holds one item: the preset id (getDragData) carried
// in the item pointer itself, of type getDragType (PRESET_DRAG_TYPE, CDragContainer.h).
//
// The widget calls handleMouseDown, handleMouseMoved and handleMouseUp from
// its own mouse handlers with points in its own coordinates. The drag box and
// the drop target are held by a reference while the drag needs them, so a
// view removed meanwhile is never reached freed (nor told of the drag again);
// the drag box is never its own drop target. GUI thread only.
#pragma once

#include "platform/gui/CDragContainer.h"
#include "platform/gui/CPoint.h"
#include "platform/gui/CRect.h"

#include <cstdint>

namespace VSTGUI {
class CView;
}

namespace Vantor {

class DragBox;

class IDragable : public VSTGUI::CDragContainer {
public:
    IDragable() = default;
    ~IDragable() override;
    IDragable(const IDragable&) = delete;
    IDragable& operator=(const IDragable&) = delete;

    virtual VSTGUI::CMouseEventResult handleMouseMoved(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons);
    virtual VSTGUI::CMouseEventResult handleMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons);
    virtual VSTGUI::CMouseEventResult handleMouseUp(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons);
    virtual void onDragStart(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) {}
    virtual void onDragEnd(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) {}
    // The drag box's rectangle and text; the text must stay valid until the box has copied it.
    virtual void getDragBoxInfo(VSTGUI::CRect& rect, const char*& text) = 0;
    virtual uint32_t getDragData() = 0;
    virtual int32_t getDragType() { return PRESET_DRAG_TYPE; }
    virtual VSTGUI::CView* getDragSourceView() = 0;

    // Where a box of size goes for the pointer at where: its top-left
    // corner at the pointer, or its right (bottom) edge there when it would
    // cross the right (bottom) edge of bounds, and then moved inside bounds
    // wherever it still crosses an edge (its left and top edges first).
    static VSTGUI::CRect placeNear(const VSTGUI::CPoint& where, const VSTGUI::CPoint& size,
                                   const VSTGUI::CRect& bounds);

    // The one item.
    int32_t getCount() const override { return 1; }
    void* first(int32_t& size, int32_t& type) override;
    void* next(int32_t& size, int32_t& type) override;
    int32_t getType(int32_t index) const override;

protected:
    bool dragging = false;
    VSTGUI::CPoint pressPoint;
    VSTGUI::CButtonState pressButtons;
    VSTGUI::CView* dropTarget = nullptr;
    DragBox* dragBox = nullptr;

private:
    // The frame's direct child at where (frame coordinates), the drag box left out.
    VSTGUI::CView* viewUnder(VSTGUI::CPoint where) const;
    void setDropTarget(VSTGUI::CView* view);
    void removeDragBox();
};

} // namespace Vantor
