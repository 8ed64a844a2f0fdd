// The X11 side of a frame: a child window of the host's window, on a display
// connection of its own. The frame's back buffer is copied into the window
// with Cairo; the window's events are turned into the frame's events.
//
// The connection is adopted (X11ErrorTrap.h): its errors never reach the
// process's X error handler, whoever put that in. The parent window is
// checked once in an error trap; after that the frame uses its own window
// (gone with its parent when the host destroys that first), and other
// clients' windows only in a trap. Keys are read
// as X11Keyboard.h says, copy and paste go through the X selections
// (X11Selections.h).
//
// The connection is the window's thread's alone (the thread that opened it):
// Xlib's requests and replies on one connection from two threads interleave,
// and a reply one thread waits for may never come. A call from another
// thread does nothing and is reported.
#include "PlatformFrame.h"

#include "CDragContainer.h"
#include "CFrame.h"
#include "COffscreenContext.h"
#include "GuiErrors.h"
#include "X11ErrorTrap.h"
#include "X11Keyboard.h"
#include "X11Selections.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>
#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>
#include <X11/Xatom.h>

namespace Vantor {
namespace gui {

namespace {

using namespace VSTGUI;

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

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The time of the press or key the frame on this thread handles now.
thread_local Time handledInputTime = 0;

// Marks the press or key handled while one lives.
class HandlingInput {
public:
    explicit HandlingInput(Time time) : outer(handledInputTime) { handledInputTime = time; }
    ~HandlingInput() { handledInputTime = outer; }
    HandlingInput(const HandlingInput&) = delete;
    HandlingInput& operator=(const HandlingInput&) = delete;

private:
    const Time outer;
};

} // namespace

unsigned long inputEventTime()
{
    return handledInputTime;
}

std::vector<std::string> filesOfUriList(const std::string& list)
{
    std::vector<std::string> files;
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find('\n', start);
        if (end == std::string::npos)
            end = list.size();
        std::string line = list.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Comments, and anything but local files, are skipped.
        if (line.compare(0, 7, "file://") != 0)
            continue;
        size_t pathStart = line.find('/', 7);
        std::string host = line.substr(7, pathStart == std::string::npos ? std::string::npos : pathStart - 7);
        if (pathStart == std::string::npos || (!host.empty() && host != "localhost"))
            continue;
        std::string path;
        bool bad = false;
        for (size_t i = pathStart; i < line.size(); ++i) {
            if (line[i] == '%') {
                int high = i + 2 < line.size() ? hexValue(line[i + 1]) : -1;
                int low = i + 2 < line.size() ? hexValue(line[i + 2]) : -1;
                if (high < 0 || low < 0 || (high == 0 && low == 0)) {
                    bad = true;
                    break;
                }
                path += static_cast<char>(high * 16 + low);
                i += 2;
            } else {
                path += line[i];
            }
        }
        if (!bad)
            files.push_back(path);
    }
    return files;
}

namespace {

Window topLevelOf(Display* display, Window window, Window* stacked = nullptr);

class X11PlatformFrame : public PlatformFrame {
public:
    X11PlatformFrame(CFrame& frame, Display* display, Window window, Visual* visual, int width, int height,
                     bool box = false)
        : frame(frame), display(display), window(window), owner(std::this_thread::get_id()), box(box),
          keysOnShow(box)
    {
        surface = cairo_xlib_surface_create(display, window, visual, width, height);
        xdndAware = XInternAtom(display, "XdndAware", False);
        xdndEnter = XInternAtom(display, "XdndEnter", False);
        xdndPosition = XInternAtom(display, "XdndPosition", False);
        xdndStatus = XInternAtom(display, "XdndStatus", False);
        xdndLeave = XInternAtom(display, "XdndLeave", False);
        xdndDrop = XInternAtom(display, "XdndDrop", False);
        xdndFinished = XInternAtom(display, "XdndFinished", False);
        xdndSelection = XInternAtom(display, "XdndSelection", False);
        xdndTypeList = XInternAtom(display, "XdndTypeList", False);
        xdndActionCopy = XInternAtom(display, "XdndActionCopy", False);
        uriList = XInternAtom(display, "text/uri-list", False);
        dropProperty = XInternAtom(display, "KEL_XDND_DROP", False);
        timeProperty = XInternAtom(display, "KEL_TIME", False);
        // A window manager asks before it closes a top-level window.
        wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
        wmDeleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(display, window, &wmDeleteWindow, 1);
        // Files dragged from the desktop may be dropped on the window.
        long version = kXdndVersion;
        XChangeProperty(display, window, xdndAware, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&version), 1);
        keyboard = std::make_unique<X11Keyboard>(display);
        selections = std::make_unique<X11Selections>(display, window);
        XSync(display, False);
    }

    ~X11PlatformFrame() override
    {
        keysReleased();
        keyboard.reset();
        // Cairo keeps a record of each upload the server may still be
        // reading, and frees the records the server is done with only when it
        // makes its next shared-memory image; those left at the connection's
        // close are lost. The server is done with all of them now: one more
        // image (never drawn, so freed at once) frees them.
        XSync(display, False);
        cairo_surface_t* last = cairo_surface_create_similar_image(surface, CAIRO_FORMAT_RGB24, 64, 64);
        cairo_surface_destroy(last);
        cairo_surface_destroy(surface);
        for (auto& entry : cursors)
            XFreeCursor(display, entry.second);
        if (!windowGone)
            XDestroyWindow(display, window);
        releaseConnection(display);
        XCloseDisplay(display);
    }

    void present(COffscreenContext& backBuffer, const std::vector<CRect>& rects) override
    {
        if (!onOwnThread("present") || windowGone)
            return;
        cairo_t* cr = cairo_create(surface);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, backBuffer.getSurface(), 0, 0);
        for (const CRect& rect : rects)
            cairo_rectangle(cr, rect.left, rect.top, rect.getWidth(), rect.getHeight());
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        // The window shows the pixels once this returns.
        XSync(display, False);
    }

    void processEvents() override
    {
        if (!onOwnThread("processEvents"))
            return;
        // The frame may close itself in one of the handlers.
        while (frame.isOpen() && XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            guarded("CFrame::event", [&] { dispatch(event); });
        }
    }

    void setCursor(CCursorType cursor) override
    {
        if (!onOwnThread("setCursor") || windowGone)
            return;
        unsigned int shape = cursorShape(cursor);
        auto found = cursors.find(shape);
        if (found == cursors.end())
            found = cursors.emplace(shape, XCreateFontCursor(display, shape)).first;
        XDefineCursor(display, window, found->second);
        XFlush(display);
    }

    void setSize(int width, int height) override
    {
        if (!onOwnThread("setSize") || windowGone)
            return;
        XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
        cairo_xlib_surface_set_size(surface, width, height);
        XFlush(display);
    }

    unsigned long getWindowId() const override { return window; }

    void keysTaken() override
    {
        if (!onOwnThread("keysTaken") || windowGone)
            return;
        takeKeys(lastEventTime);
    }

    void keysReleased() override
    {
        if (!keysHeld || !onOwnThread("keysReleased"))
            return;
        keysHeld = false;
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        if (focus != window)
            return;   // the user or the host moved the keyboard meanwhile
        // Back as it was, also to the pointer (PointerRoot) or to nobody
        // (None), at the time of the input that ended the edit: never later
        // than a move the user makes meanwhile. The window that had the
        // keyboard may be gone by now.
        const Time at = std::max(lastEventTime, keysTakenAt);
        X11ErrorTrap trap(display);
        XSetInputFocus(display, previousFocus, previousRevert, at);
        trap.failed();
    }

    void raiseOver(unsigned long owner) override
    {
        if (!onOwnThread("raiseOver") || windowGone)
            return;
        // The owner's windows are another client's, and may be gone.
        X11ErrorTrap trap(display);
        watchOwner(static_cast<Window>(owner));
        XRaiseWindow(display, window);
        trap.failed();
    }

    // Makes the window a transient of the top-level window that owner sits
    // in, and watches that window and the one a window manager stacks for
    // it (its frame), so that this one goes above them again whenever the
    // owner's program or the manager shows or raises them. They are another
    // client's: the events they send this connection are selected on this
    // connection alone, which leaves the owner's own selection as it is. The
    // caller holds an error trap.
    void watchOwner(Window owner)
    {
        ownerNamed = owner;
        Window stacked = 0;
        const Window top = owner ? topLevelOf(display, owner, &stacked) : 0;
        std::vector<Window> watching;
        for (Window each : {top, stacked})
            if (each && std::find(watching.begin(), watching.end(), each) == watching.end())
                watching.push_back(each);
        for (Window each : ownerWindows)
            if (std::find(watching.begin(), watching.end(), each) == watching.end())
                XSelectInput(display, each, NoEventMask);
        for (Window each : watching)
            XSelectInput(display, each, StructureNotifyMask);
        ownerWindows = watching;
        ownerStacked = stacked;
        if (top && top != ownerTop)
            XSetTransientForHint(display, window, top);
        ownerTop = top;
    }

    void offerText(TextSelection which, const std::string& text) override
    {
        if (!onOwnThread("offerText"))
            return;
        selections->offer(which, text, lastEventTime);
        XFlush(display);
    }

    void requestText(TextSelection which, std::function<void(const std::string&)> deliver) override
    {
        if (!onOwnThread("requestText"))
            return;
        selections->request(which, std::move(deliver), lastEventTime);
    }

private:
    bool onOwnThread(const char* call) const
    {
        if (std::this_thread::get_id() == owner)
            return true;
        reportError("X11", std::string(call) + " of a window called on another thread than the window's: not done");
        return false;
    }

    // The owner's top-level window or its frame was shown, moved in the
    // stacking order, framed anew or destroyed.
    void ownerChanged(const XEvent& event)
    {
        switch (event.type) {
        case DestroyNotify:
            ownerWindows.erase(std::remove(ownerWindows.begin(), ownerWindows.end(), event.xany.window),
                               ownerWindows.end());
            return;
        case MapNotify:
        case ReparentNotify:
        case ConfigureNotify:
        case CirculateNotify:
            break;
        default:
            return;
        }
        X11ErrorTrap trap(display);
        // A window manager puts a window shown again in a new frame.
        if (event.type != ConfigureNotify)
            watchOwner(ownerNamed);
        keepAboveOwner();
        trap.failed();
    }

    // Goes above the owner's stacked top-level window when that is shown
    // and lies above this one's. The caller holds an error trap.
    void keepAboveOwner()
    {
        XWindowAttributes owner;
        if (!ownerStacked || !XGetWindowAttributes(display, ownerStacked, &owner) || owner.map_state != IsViewable)
            return;
        Window own = 0;
        topLevelOf(display, window, &own);
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
            return;
        // Bottom first.
        const Window* const first = children;
        const Window* const end = children + count;
        const Window* const ownerAt = std::find(first, end, ownerStacked);
        const Window* const ownAt = std::find(first, end, own);
        const bool below = ownerAt != end && ownAt != end && ownAt < ownerAt;
        if (children)
            XFree(children);
        if (below)
            XRaiseWindow(display, window);
    }

    void dispatch(XEvent& event)
    {
        if (event.xany.window != window &&
            std::find(ownerWindows.begin(), ownerWindows.end(), event.xany.window) != ownerWindows.end()) {
            ownerChanged(event);
            return;
        }
        switch (event.type) {
        case Expose: {
            XExposeEvent& e = event.xexpose;
            frame.onPlatformExpose(CRect(e.x, e.y, e.x + e.width, e.y + e.height));
            break;
        }
        case ButtonPress: {
            XButtonEvent& e = event.xbutton;
            lastEventTime = e.time;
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
            // A box takes the keyboard at each press; a window in a host's
            // leaves it where it is, unless the press starts an edit
            // (keysTaken).
            if (box)
                takeKeys(e.time);
            const HandlingInput handling(e.time);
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
            lastEventTime = event.xkey.time;
            const HandlingInput handling(event.xkey.time);
            // A compose sequence may give several characters; the frame may
            // close itself on any of them.
            for (VstKeyCode code : keyboard->press(event.xkey)) {
                if (!frame.isOpen())
                    break;
                frame.onKeyDown(code);
            }
            break;
        }
        case DestroyNotify:
            // The host destroyed the window it lent, and this one with it:
            // nothing is drawn or asked of it any more.
            if (event.xdestroywindow.window == window)
                windowGone = true;
            break;
        case MapNotify:
            // A box takes the keyboard as it shows (the window can have it
            // only once it is viewable); it goes back as the box goes.
            if (keysOnShow && event.xmap.window == window) {
                keysOnShow = false;
                takeKeys(CurrentTime);
            }
            break;
        case FocusOut:
            keyboard->focusOut();
            break;
        case MappingNotify:
            keyboard->mappingChanged(event.xmapping);
            break;
        case ClientMessage:
            clientMessage(event.xclient);
            break;
        case SelectionNotify:
            if (event.xselection.selection == xdndSelection)
                dropData(event.xselection);
            else
                selections->handle(event);
            break;
        case SelectionRequest:
        case SelectionClear:
            selections->handle(event);
            break;
        case KeyRelease: {
            VstKeyCode code = keyboard->release(event.xkey);
            frame.onKeyUp(code);
            break;
        }
        default:
            break;
        }
    }

    // Gives the window the keyboard at time (the input's that asked for it;
    // CurrentTime: the server's time now); where the keyboard was (a
    // window, the pointer, nobody) is remembered, to have it back when the
    // keys are released. An edit may start while the window is not viewable
    // (its host hid it), which X refuses.
    void takeKeys(Time time)
    {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        if (focus == window)
            return;
        if (time == CurrentTime)
            time = serverTime();
        keysHeld = true;
        previousFocus = focus;
        previousRevert = revert;
        keysTakenAt = time;
        X11ErrorTrap trap(display);
        XSetInputFocus(display, window, RevertToParent, time);
        trap.failed();
    }

    // The server's time now, read off the event a change of no bytes to a
    // property of the window makes; the last input's time when the window
    // is gone.
    Time serverTime()
    {
        X11ErrorTrap trap(display);
        XChangeProperty(display, window, timeProperty, XA_INTEGER, 8, PropModeAppend, nullptr, 0);
        if (trap.failed())
            return lastEventTime;
        // The event is in the queue once the trap has synced.
        struct Match {
            Window window;
            Atom property;
        } match{window, timeProperty};
        XEvent event;
        if (!XCheckIfEvent(
                display, &event,
                [](Display*, XEvent* e, XPointer arg) -> Bool {
                    const auto* m = reinterpret_cast<const Match*>(arg);
                    return e->type == PropertyNotify && e->xproperty.window == m->window &&
                           e->xproperty.atom == m->property;
                },
                reinterpret_cast<XPointer>(&match)))
            return lastEventTime;
        return event.xproperty.time;
    }

    // The target side of the XDND protocol: files dragged in from the desktop.
    void clientMessage(XClientMessageEvent& e)
    {
        if (e.message_type == wmProtocols && static_cast<Atom>(e.data.l[0]) == wmDeleteWindow) {
            frame.onPlatformCloseRequest();
            return;
        }
        if (e.message_type == xdndEnter) {
            dragSource = static_cast<Window>(e.data.l[0]);
            offersFiles = false;
            if (e.data.l[1] & 1) {
                // More than three types: the list is on the source window,
                // which may be gone already.
                Atom type;
                int format;
                unsigned long count, rest;
                unsigned char* data = nullptr;
                X11ErrorTrap trap(display);
                if (XGetWindowProperty(display, dragSource, xdndTypeList, 0, 64, False, XA_ATOM, &type, &format,
                                       &count, &rest, &data) == Success && data) {
                    auto* atoms = reinterpret_cast<Atom*>(data);
                    for (unsigned long i = 0; i < count; ++i)
                        offersFiles = offersFiles || atoms[i] == uriList;
                    XFree(data);
                }
            } else {
                for (int i = 2; i <= 4; ++i)
                    offersFiles = offersFiles || static_cast<Atom>(e.data.l[i]) == uriList;
            }
            dragInside = false;
            return;
        }
        if (static_cast<Window>(e.data.l[0]) != dragSource || !dragSource)
            return;
        if (e.message_type == xdndPosition) {
            int rootX = static_cast<int>((e.data.l[2] >> 16) & 0xffff);
            int rootY = static_cast<int>(e.data.l[2] & 0xffff);
            Window child;
            int x = 0, y = 0;
            XTranslateCoordinates(display, DefaultRootWindow(display), window, rootX, rootY, &x, &y, &child);
            dragPoint = CPoint(x, y);
            if (!dragInside) {
                dragInside = true;
                frame.onDragEnter(&pendingDrag, dragPoint);
            } else {
                frame.onDragMove(&pendingDrag, dragPoint);
            }
            sendToSource(xdndStatus, offersFiles ? 1 : 0, 0, 0, offersFiles ? static_cast<long>(xdndActionCopy) : 0);
        } else if (e.message_type == xdndLeave) {
            if (dragInside)
                frame.onDragLeave(&pendingDrag, dragPoint);
            dragInside = false;
            dragSource = 0;
        } else if (e.message_type == xdndDrop) {
            if (!offersFiles) {
                if (dragInside)
                    frame.onDragLeave(&pendingDrag, dragPoint);
                sendToSource(xdndFinished, 0, 0, 0, 0);
                dragSource = 0;
                return;
            }
            XConvertSelection(display, xdndSelection, uriList, dropProperty, window,
                              static_cast<Time>(e.data.l[2]));
            XFlush(display);
        }
    }

    void dropData(XSelectionEvent& e)
    {
        if (!dragSource)
            return;
        std::string list;
        if (e.property != None) {
            Atom type;
            int format;
            unsigned long count, rest;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, window, dropProperty, 0, kMaxDropBytes / 4, True, AnyPropertyType, &type,
                                   &format, &count, &rest, &data) == Success && data) {
                if (format == 8)
                    list.assign(reinterpret_cast<char*>(data), count);
                XFree(data);
            }
        }
        auto* drag = new ItemDragContainer;
        for (const std::string& file : filesOfUriList(list))
            drag->addFile(file);
        bool accepted = drag->getCount() > 0 && frame.onDrop(drag, dragPoint);
        drag->forget();
        sendToSource(xdndFinished, accepted ? 1 : 0, accepted ? static_cast<long>(xdndActionCopy) : 0, 0, 0);
        dragInside = false;
        dragSource = 0;
    }

    void sendToSource(Atom message, long l1, long l2, long l3, long l4)
    {
        XEvent reply{};
        reply.xclient.type = ClientMessage;
        reply.xclient.display = display;
        reply.xclient.window = dragSource;
        reply.xclient.message_type = message;
        reply.xclient.format = 32;
        reply.xclient.data.l[0] = static_cast<long>(window);
        reply.xclient.data.l[1] = l1;
        reply.xclient.data.l[2] = l2;
        reply.xclient.data.l[3] = l3;
        reply.xclient.data.l[4] = l4;
        // The source may have gone since its last message.
        X11ErrorTrap trap(display);
        XSendEvent(display, dragSource, False, NoEventMask, &reply);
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
    bool windowGone = false;       // destroyed by another client (with its parent)
    const std::thread::id owner;   // the one thread that uses the connection
    // Where the keyboard was before this window took it (a window,
    // PointerRoot or None) and how it reverted then, while this window
    // holds it for an edit; the time it was taken at.
    bool keysHeld = false;
    Window previousFocus = None;
    int previousRevert = RevertToParent;
    Time keysTakenAt = CurrentTime;
    const bool box;             // takes the keyboard as it shows and at each press
    bool keysOnShow;            // takes the keyboard when it next shows
    cairo_surface_t* surface;
    std::map<unsigned int, Cursor> cursors;
    static constexpr long kXdndVersion = 5;
    static constexpr long kMaxDropBytes = 1 << 20;
    Atom wmProtocols, wmDeleteWindow;
    Atom xdndAware, xdndEnter, xdndPosition, xdndStatus, xdndLeave, xdndDrop, xdndFinished, xdndSelection,
        xdndTypeList, xdndActionCopy, uriList, dropProperty, timeProperty;
    Window dragSource = 0;
    bool offersFiles = false;
    bool dragInside = false;
    CPoint dragPoint;
    // What enter and move carry: the files are only read at the drop.
    ItemDragContainer pendingDrag;
    Time lastPressTime = 0;
    unsigned int lastButton = 0;
    int lastX = 0;
    int lastY = 0;
    // The time of the last press of a key or button: selections are claimed
    // and asked for at the time of the input that wanted it.
    Time lastEventTime = CurrentTime;
    std::unique_ptr<X11Keyboard> keyboard;
    std::unique_ptr<X11Selections> selections;
    // The window this one is kept above (0: none), the top-level window it
    // sits in and the one of those stacked among the root's children (its
    // window manager's frame, else the same), and which of them are watched.
    Window ownerNamed = 0;
    Window ownerTop = 0;
    Window ownerStacked = 0;
    std::vector<Window> ownerWindows;
};

// The top-level window that window sits in: its highest ancestor that a
// window manager manages (one with WM_STATE), else its ancestor that is a
// child of the root, which is what stacked gets (a manager's frame). 0 when
// window is gone. Other clients' windows: the caller holds an error trap.
Window topLevelOf(Display* display, Window window, Window* stacked)
{
    const Atom wmState = XInternAtom(display, "WM_STATE", False);
    Window managed = 0;
    Window below = 0;
    for (Window at = window; at;) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, at, &root, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        if (at == root)
            break;
        Atom type = None;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, at, wmState, 0, 0, False, AnyPropertyType, &type, &format, &items, &left,
                               &data) == Success &&
            type != None)
            managed = at;
        if (data)
            XFree(data);
        below = at;
        at = parent == root ? 0 : parent;
    }
    if (stacked)
        *stacked = below;
    return managed ? managed : below;
}

} // namespace

std::unique_ptr<PlatformFrame> createX11PlatformFrame(CFrame& frame, unsigned long parent, int width, int height)
{
    return createX11Window(frame, parent, width, height, X11WindowOptions());
}

std::unique_ptr<PlatformFrame> createX11Window(CFrame& frame, unsigned long parent, int width, int height,
                                               const X11WindowOptions& options)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        reportError("CFrame::open", "cannot open the X display");
        return nullptr;
    }
    adoptConnection(display);
    Window parentWindow = parent ? static_cast<Window>(parent) : DefaultRootWindow(display);
    XWindowAttributes parentAttributes;
    bool found = false;
    {
        X11ErrorTrap trap(display);
        found = XGetWindowAttributes(display, parentWindow, &parentAttributes) && !trap.failed();
    }
    if (!found) {
        reportError("CFrame::open", "no X11 window " + std::to_string(parent));
        releaseConnection(display);
        XCloseDisplay(display);
        return nullptr;
    }

    XSetWindowAttributes attributes{};
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask
                            | EnterWindowMask | LeaveWindowMask | KeyPressMask | KeyReleaseMask
                            | StructureNotifyMask | FocusChangeMask | PropertyChangeMask;
    attributes.background_pixmap = None;
    int x = 0;
    int y = 0;
    Window transientFor = options.popup ? 0 : static_cast<Window>(options.owner);
    unsigned long mask = CWEventMask | CWBackPixmap;
    if (options.popup) {
        // A popup lies over everything at a point of its owner's window.
        attributes.override_redirect = True;
        mask |= CWOverrideRedirect;
        Window child;
        if (options.owner)
            XTranslateCoordinates(display, static_cast<Window>(options.owner), parentWindow, options.x, options.y,
                                  &x, &y, &child);
        else
            x = options.x, y = options.y;
        // Kept on the screen.
        x = std::max(0, std::min(x, parentAttributes.width - width));
        y = std::max(0, std::min(y, parentAttributes.height - height));
    } else if (options.centered) {
        // Over the owner's top-level window, or the middle of the parent
        // (the screen) without one; kept on the parent.
        int left = 0, top = 0, across = parentAttributes.width, down = parentAttributes.height;
        if (options.owner) {
            X11ErrorTrap trap(display);
            Window over = topLevelOf(display, static_cast<Window>(options.owner));
            XWindowAttributes overAttributes;
            Window child;
            if (over && XGetWindowAttributes(display, over, &overAttributes) &&
                XTranslateCoordinates(display, over, parentWindow, 0, 0, &left, &top, &child) && !trap.failed()) {
                transientFor = over;
                across = overAttributes.width;
                down = overAttributes.height;
            } else {
                left = top = 0;
            }
        }
        x = std::max(0, std::min(left + (across - width) / 2, parentAttributes.width - width));
        y = std::max(0, std::min(top + (down - height) / 2, parentAttributes.height - height));
    }
    Window window = XCreateWindow(display, parentWindow, x, y, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                  mask, &attributes);
    XStoreName(display, window, options.title.c_str());
    if (transientFor)
        XSetTransientForHint(display, window, transientFor);
    if (!options.popup && !parent) {
        // A window manager keeps the place chosen here, and gives the
        // window the keyboard when it takes it.
        XSizeHints place{};
        place.flags = USPosition | PPosition;
        place.x = x;
        place.y = y;
        XSetWMNormalHints(display, window, &place);
        XWMHints wmHints{};
        wmHints.flags = InputHint;
        wmHints.input = True;
        XSetWMHints(display, window, &wmHints);
    }
    XWindowAttributes own;
    XGetWindowAttributes(display, window, &own);
    auto platform =
        std::make_unique<X11PlatformFrame>(frame, display, window, own.visual, width, height, options.takesKeyboard);
    if (options.owner && !options.popup) {
        // Watched before the window shows: the owner's window may be shown
        // again at any moment after.
        X11ErrorTrap trap(display);
        platform->watchOwner(static_cast<Window>(options.owner));
        trap.failed();
    }
    XMapRaised(display, window);
    XSync(display, False);
    if (options.popup) {
        // Presses outside the popup reach it too, so that they dismiss it.
        XGrabPointer(display, window, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                     GrabModeAsync, None, None, CurrentTime);
        XGrabKeyboard(display, window, True, GrabModeAsync, GrabModeAsync, CurrentTime);
        XSync(display, False);
    }
    return platform;
}

} // namespace gui
} // namespace Vantor
