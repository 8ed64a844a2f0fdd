// The X11 side of a frame: a child window of the host's window, on a display
// connection of its own. The frame's back buffer is copied into the window
// with Cairo; the window's events are turned into the frame's events.
//
// X11 reports errors through one process-wide handler. The parent window is
// checked once under a handler of our own (the host's is put back at once);
// after that the frame only uses its own window.
#include "PlatformFrame.h"

#include "CFrame.h"
#include "COffscreenContext.h"
#include "GuiErrors.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>
#include <cairo.h>

#include <cstdlib>
#include <map>

namespace Vantor {
namespace gui {

namespace {

using namespace VSTGUI;

bool sawXError = false;
int recordXError(Display*, XErrorEvent*)
{
    sawXError = true;
    return 0;
}

// The longest pause between two presses of one button that make a double click.
constexpr Time kDoubleClickMs = 400;
constexpr int kDoubleClickSlop = 4;

struct MaskFlag {
    unsigned int mask;
    int32_t flag;
};
constexpr MaskFlag kModifierMasks[] = {{ShiftMask, kShift}, {ControlMask, kControl}, {Mod1Mask, kAlt}};
constexpr MaskFlag kButtonMasks[] = {{Button1Mask, kLButton}, {Button2Mask, kMButton}, {Button3Mask, kRButton}};

template <size_t N>
int32_t flagsOf(unsigned int state, const MaskFlag (&table)[N])
{
    int32_t flags = 0;
    for (const MaskFlag& entry : table)
        if (state & entry.mask)
            flags |= entry.flag;
    return flags;
}

int32_t modifiersOf(unsigned int state)
{
    return flagsOf(state, kModifierMasks);
}

// The buttons held during a move, with the modifier keys.
int32_t heldButtonsOf(unsigned int state)
{
    return flagsOf(state, kButtonMasks) | modifiersOf(state);
}

int32_t buttonFlag(unsigned int button)
{
    switch (button) {
    case Button1: return kLButton;
    case Button2: return kMButton;
    case Button3: return kRButton;
    default: return 0;
    }
}

VstKeyCode keyCodeOf(XKeyEvent& event)
{
    KeySym sym = NoSymbol;
    char text[16];
    XLookupString(&event, text, sizeof text, &sym, nullptr);
    VstKeyCode code;
    switch (sym) {
    case XK_BackSpace: code.virt = VKEY_BACK; break;
    case XK_Tab: code.virt = VKEY_TAB; break;
    case XK_Return: code.virt = VKEY_RETURN; break;
    case XK_KP_Enter: code.virt = VKEY_ENTER; break;
    case XK_Escape: code.virt = VKEY_ESCAPE; break;
    case XK_space: code.virt = VKEY_SPACE; code.character = ' '; break;
    case XK_End: code.virt = VKEY_END; break;
    case XK_Home: code.virt = VKEY_HOME; break;
    case XK_Left: code.virt = VKEY_LEFT; break;
    case XK_Up: code.virt = VKEY_UP; break;
    case XK_Right: code.virt = VKEY_RIGHT; break;
    case XK_Down: code.virt = VKEY_DOWN; break;
    case XK_Page_Up: code.virt = VKEY_PAGEUP; break;
    case XK_Page_Down: code.virt = VKEY_PAGEDOWN; break;
    case XK_Insert: code.virt = VKEY_INSERT; break;
    case XK_Delete: code.virt = VKEY_DELETE; break;
    default:
        if (sym >= 0x20 && sym < 0x100)
            code.character = static_cast<int32_t>(sym);
        else if ((sym & 0xff000000) == 0x01000000)
            code.character = static_cast<int32_t>(sym & 0x00ffffff);
        break;
    }
    if (event.state & ShiftMask)
        code.modifier |= MODIFIER_SHIFT;
    if (event.state & ControlMask)
        code.modifier |= MODIFIER_CONTROL;
    if (event.state & Mod1Mask)
        code.modifier |= MODIFIER_ALTERNATE;
    return code;
}

unsigned int cursorShape(CCursorType cursor)
{
    switch (cursor) {
    case kCursorWait: return XC_watch;
    case kCursorHSize: return XC_sb_h_double_arrow;
    case kCursorVSize: return XC_sb_v_double_arrow;
    case kCursorSizeAll: return XC_fleur;
    case kCursorNESWSize: return XC_bottom_left_corner;
    case kCursorNWSESize: return XC_bottom_right_corner;
    case kCursorCopy: return XC_plus;
    case kCursorNotAllowed: return XC_X_cursor;
    case kCursorHand: return XC_hand2;
    default: return XC_left_ptr;
    }
}

class X11PlatformFrame : public PlatformFrame {
public:
    X11PlatformFrame(CFrame& frame, Display* display, Window window, Visual* visual, int width, int height)
        : frame(frame), display(display), window(window)
    {
        surface = cairo_xlib_surface_create(display, window, visual, width, height);
    }

    ~X11PlatformFrame() override
    {
        cairo_surface_destroy(surface);
        for (auto& entry : cursors)
            XFreeCursor(display, entry.second);
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }

    void present(COffscreenContext& backBuffer, const CRect& rect) override
    {
        cairo_t* cr = cairo_create(surface);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, backBuffer.getSurface(), 0, 0);
        cairo_rectangle(cr, rect.left, rect.top, rect.getWidth(), rect.getHeight());
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        // The window shows the pixels once this returns.
        XSync(display, False);
    }

    void processEvents() override
    {
        // The frame may close itself in one of the handlers.
        while (frame.isOpen() && XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            guarded("CFrame::event", [&] { dispatch(event); });
        }
    }

    void setCursor(CCursorType cursor) override
    {
        unsigned int shape = cursorShape(cursor);
        auto found = cursors.find(shape);
        if (found == cursors.end())
            found = cursors.emplace(shape, XCreateFontCursor(display, shape)).first;
        XDefineCursor(display, window, found->second);
        XFlush(display);
    }

    void setSize(int width, int height) override
    {
        XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
        cairo_xlib_surface_set_size(surface, width, height);
        XFlush(display);
    }

    unsigned long getWindowId() const override { return window; }

private:
    void dispatch(XEvent& event)
    {
        switch (event.type) {
        case Expose: {
            XExposeEvent& e = event.xexpose;
            frame.onPlatformExpose(CRect(e.x, e.y, e.x + e.width, e.y + e.height));
            break;
        }
        case ButtonPress: {
            XButtonEvent& e = event.xbutton;
            CPoint where(e.x, e.y);
            if (e.button == Button4 || e.button == Button5) {
                frame.onWheel(where, e.button == Button4 ? 1.f : -1.f, modifiersOf(e.state));
                break;
            }
            int32_t buttons = buttonFlag(e.button) | modifiersOf(e.state);
            if (!buttons)
                break;
            bool doubleClick = e.button == lastButton && e.time - lastPressTime <= kDoubleClickMs
                               && std::abs(e.x - lastX) <= kDoubleClickSlop && std::abs(e.y - lastY) <= kDoubleClickSlop;
            // A third press starts over.
            lastPressTime = doubleClick ? 0 : e.time;
            lastButton = e.button;
            lastX = e.x;
            lastY = e.y;
            if (doubleClick)
                buttons |= kDoubleClick;
            XSetInputFocus(display, window, RevertToParent, e.time);
            frame.onMouseDown(where, buttons);
            break;
        }
        case ButtonRelease: {
            XButtonEvent& e = event.xbutton;
            if (!buttonFlag(e.button))
                break;
            CPoint where(e.x, e.y);
            frame.onMouseUp(where, buttonFlag(e.button) | modifiersOf(e.state));
            break;
        }
        case MotionNotify:
            pointer(event.xmotion.x, event.xmotion.y, event.xmotion.state, &CFrame::onMouseMoved);
            break;
        case EnterNotify:
            pointer(event.xcrossing.x, event.xcrossing.y, event.xcrossing.state, &CFrame::onMouseMoved);
            break;
        case LeaveNotify:
            pointer(event.xcrossing.x, event.xcrossing.y, event.xcrossing.state, &CFrame::onMouseExited);
            break;
        case KeyPress: {
            VstKeyCode code = keyCodeOf(event.xkey);
            frame.onKeyDown(code);
            break;
        }
        case KeyRelease: {
            VstKeyCode code = keyCodeOf(event.xkey);
            frame.onKeyUp(code);
            break;
        }
        default:
            break;
        }
    }

    // A move, entry or exit of the pointer, with the buttons held.
    void pointer(int x, int y, unsigned int state, CMouseEventResult (CFrame::*handler)(CPoint&, const CButtonState&))
    {
        CPoint where(x, y);
        (frame.*handler)(where, heldButtonsOf(state));
    }

    CFrame& frame;
    Display* display;
    Window window;
    cairo_surface_t* surface;
    std::map<unsigned int, Cursor> cursors;
    Time lastPressTime = 0;
    unsigned int lastButton = 0;
    int lastX = 0;
    int lastY = 0;
};

} // namespace

std::unique_ptr<PlatformFrame> createX11PlatformFrame(CFrame& frame, unsigned long parent, int width, int height)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        reportError("CFrame::open", "cannot open the X display");
        return nullptr;
    }
    Window parentWindow = parent ? static_cast<Window>(parent) : DefaultRootWindow(display);
    XWindowAttributes parentAttributes;
    sawXError = false;
    XErrorHandler hostHandler = XSetErrorHandler(recordXError);
    Status found = XGetWindowAttributes(display, parentWindow, &parentAttributes);
    XSync(display, False);
    XSetErrorHandler(hostHandler);
    if (!found || sawXError) {
        reportError("CFrame::open", "no X11 window " + std::to_string(parent));
        XCloseDisplay(display);
        return nullptr;
    }

    XSetWindowAttributes attributes{};
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask
                            | EnterWindowMask | LeaveWindowMask | KeyPressMask | KeyReleaseMask
                            | StructureNotifyMask | FocusChangeMask;
    attributes.background_pixmap = None;
    Window window = XCreateWindow(display, parentWindow, 0, 0, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                  CWEventMask | CWBackPixmap, &attributes);
    XStoreName(display, window, "Kel");
    XMapWindow(display, window);
    XSync(display, False);
    XWindowAttributes own;
    XGetWindowAttributes(display, window, &own);
    return std::make_unique<X11PlatformFrame>(frame, display, window, own.visual, width, height);
}

} // namespace gui
} // namespace Vantor
