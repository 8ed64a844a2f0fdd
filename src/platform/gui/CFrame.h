// The top of a view tree: the editor's window. It draws its views into a back
// buffer and shows it in an X11 child window of the host's window, or keeps
// it off-screen (tests and screenshots). It routes the mouse (to the modal
// view alone while one is set), tracks which views the pointer is over,
// dispatches keys to the focus view, and in idle() fires due timers, runs the
// GUI-thread queue and redraws the dirty views.
//
// The frame's coordinates are its local system: its rectangle's corner counts
// as (0, 0). The event handlers below take frame coordinates; the X11 window
// calls them, and tests call them directly to inject events.
//
// Lifetime: the creator holds one reference; close() removes and releases all
// views and drops that reference. GUI thread only.
#pragma once

#include "CViewContainer.h"
#include "DirtyRegion.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Vantor {
namespace gui {
class PlatformFrame;
struct X11WindowOptions;
}
} // namespace Vantor

namespace VSTGUI {

class COffscreenContext;
class FrameEditorInterface;

enum PlatformType {
    kX11EmbedWindowID,   // the parent is an X11 window id (0: a top-level window)
    kOffscreen           // no window: the back buffer only
};

class CFrame : public CViewContainer {
public:
    CFrame(const CRect& size, FrameEditorInterface* editor = nullptr);
    ~CFrame() override;

    // Opens the frame in parent (see PlatformType) and attaches its views.
    // False when already open or when the window cannot be made.
    bool open(void* parent, PlatformType type = kX11EmbedWindowID);
    // Opens the frame in a window of its own on the display: a popup at
    // options' point, or a top-level window such as a dialog (PlatformFrame.h).
    bool openWindow(const Vantor::gui::X11WindowOptions& options);
    // Removes and releases every view (the modal view too), closes the
    // window and drops the creator's reference.
    void close();
    bool isOpen() const { return openFlag; }

    // Host idle: window-system events, due timers and the GUI-thread queue,
    // then the redrawing of dirty views and invalid areas, each rectangle of
    // the invalid region on its own (DirtyRegion.h).
    void idle();
    // idle() without the GUI thread's timers and queue: a frame that runs on
    // a thread of its own (a message box on the window thread) handles only
    // its window's events and its drawing.
    void idleWindow();

    // While a modal view is set, presses, wheel and hover reach only it.
    // Setting one adds it to the frame (taking the caller's reference);
    // null removes the current one without releasing it. False when another
    // modal view is set.
    bool setModalView(CView* view);
    CView* getModalView() const { return modalView; }

    // Keys go to the focus view first. Changing it tells the old view
    // looseFocus and the new one takeFocus (when it wants the focus). The
    // window takes the keyboard when a view that wants the focus takes it,
    // and gives it back to the window that had it when no view has the
    // focus any more (PlatformFrame.h).
    void setFocusView(CView* view);
    CView* getFocusView() const { return focusView; }
    // Gives the focus to the next visible view that wants it (the previous
    // one when backwards) in the order of the view tree, round from the last
    // to the first; within the modal view while one is set. A Tab or
    // Shift+Tab that the focus view leaves does this.
    void advanceFocus(bool backwards);

    // Copy and paste with other applications (PlatformFrame.h): offers text
    // as which, or asks for the text offered as which, which reaches deliver
    // at once or from a later idle(), never when none is offered. Nothing
    // happens while the frame is closed.
    void offerText(TextSelection which, const std::string& text);
    void requestText(TextSelection which, std::function<void(const std::string&)> deliver);

    void setCursor(CCursorType cursor);
    CCursorType getCursor() const { return cursor; }

    // The last pointer position and buttons the frame saw.
    CPoint& getCurrentMouseLocation(CPoint& where) const { return where = mouseLocation; }
    CButtonState getCurrentMouseButtons() const { return mouseButtons; }

    void setEditor(FrameEditorInterface* newEditor) { editor = newEditor; }
    FrameEditorInterface* getEditor() const { return editor; }
    void beginEdit(int32_t index);
    void endEdit(int32_t index);

    // Events in frame coordinates.
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;
    // To the view that took the press; without one and with no button held,
    // to the innermost view under the pointer marked HoverMoves.
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    // The pointer left the window: every view under it is told it left.
    CMouseEventResult onMouseExited(CPoint& where, const CButtonState& buttons) override;
    bool onWheel(const CPoint& where, const float& distance, const CButtonState& buttons) override;
    int32_t onKeyDown(VstKeyCode& keyCode) override;
    int32_t onKeyUp(VstKeyCode& keyCode) override;

    void invalid() override;
    void invalidRect(const CRect& rect) override;
    void setViewSize(const CRect& rect, bool doInvalid = true) override;
    CFrame* getFrame() const override { return const_cast<CFrame*>(this); }
    CPoint& localToFrame(CPoint& point) const override { return point; }
    CPoint& frameToLocal(CPoint& point) const override { return point; }

    // The image the frame draws into (null while closed).
    COffscreenContext* getBackBuffer() const { return backBuffer.get(); }
    bool saveScreenshot(const std::string& pngPath) const;
    // The X11 window id of an open X11 frame, else 0.
    unsigned long getSystemWindow() const;
    // A frame opened in a window of its own goes above the top-level window
    // owner (an X11 window id) sits in, as a transient of it, now and
    // whenever that window is shown or raised again.
    void raiseOver(unsigned long owner);

    // Told by containers before a view of this frame leaves its parent:
    // focus, modal and hover state inside that view are dropped silently.
    void onViewRemoved(CView* view);
    // The window system asks to close the frame's window (the close button
    // of a top-level window). The default keeps it open.
    virtual void onPlatformCloseRequest() {}
    // The window system lost part of the window: shows rect of the back buffer again.
    void onPlatformExpose(const CRect& rect);

    bool isTypeOf(IdStringPtr className) const override;
    CBaseObject* newCopy() const override { return nullptr; }

protected:
    CPoint getLocalOrigin() const override { return CPoint(0, 0); }

private:
    void updateHover(const CPoint& where, const CButtonState& buttons);
    // Tells the views in leaving, innermost first, that the pointer left them.
    void tellLeaving(const CPoint& where, const CButtonState& buttons);
    // Gives the key to the focus view, then to the modal view, until one takes it.
    int32_t dispatchKey(VstKeyCode& keyCode, int32_t (CView::*handler)(VstKeyCode&), const char* where);
    void paintInvalidArea();
    void idleFrame(bool withTimers);
    void shutDown();
    bool start(std::unique_ptr<Vantor::gui::PlatformFrame> newPlatform);

    FrameEditorInterface* editor;
    std::unique_ptr<Vantor::gui::PlatformFrame> platform;
    std::unique_ptr<Vantor::gui::PlatformFrame> retiredPlatform;
    bool inPlatformEvents = false;
    std::unique_ptr<COffscreenContext> backBuffer;
    bool openFlag = false;
    Vantor::gui::DirtyRegion invalidArea;   // frame coordinates
    CView* modalView = nullptr;
    CView* focusView = nullptr;
    std::vector<CView*> hovered;       // outermost first
    std::vector<CView*> leaving;       // views still to be told the pointer left
    std::vector<CView*> entering;      // views still to be told the pointer entered
    CCursorType cursor = kCursorDefault;
    CPoint mouseLocation;
    CButtonState mouseButtons;
};

} // namespace VSTGUI
