// Drags: the items a drag container hands out, enter, move, leave and drop
// delivered to the views under the point, and files dropped from the desktop
// through the XDND protocol of X11.
#include "GuiFixtures.h"
#include "X11Fixtures.h"

#include "platform/gui/CDragContainer.h"
#include "platform/gui/PlatformFrame.h"

#include <X11/Xatom.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <cstring>

using namespace VSTGUI;
using Vantor::gui::ItemDragContainer;

namespace {

// For a preset, data holds its number in decimal; for other types it holds a copy of the bytes, so
// an Item stays readable once the container is gone.
struct Item {
    int32_t type;
    std::string data;
    int32_t size;
};

// Walks the container with first() and next(), which fill size and type for each item. A null
// pointer ends the walk, so the preset numbers used here must not be 0.
std::vector<Item> itemsOf(CDragContainer& drag)
{
    std::vector<Item> items;
    int32_t size = 0;
    int32_t type = 0;
    for (void* data = drag.first(size, type); data; data = drag.next(size, type)) {
        // A preset travels as a number stored in the pointer itself, so it is converted and must
        // never be dereferenced. Other items are read by length, without relying on a terminating
        // zero.
        if (type == Vantor::PRESET_DRAG_TYPE)
            items.push_back({type, std::to_string(reinterpret_cast<uintptr_t>(data)), size});
        else
            items.push_back({type, std::string(static_cast<const char*>(data), static_cast<size_t>(size)), size});
    }
    return items;
}

// A view that notes the items of what is dropped on it.
class DropTarget : public RecordingView {
public:
    using RecordingView::RecordingView;
    bool onDrop(CDragContainer* drag, const CPoint& where) override
    {
        // Copied during the call because the tests look at the items after the drag has been
        // released. The base class still logs the drop and decides the result.
        dropped = itemsOf(*drag);
        return RecordingView::onDrop(drag, where);
    }
    std::vector<Item> dropped;
};

} // namespace

TEST(DragContainer, HandsOutItsItemsInOrder)
{
    ItemDragContainer drag;
    drag.addFile("/home/u/Presets/Warm Pad.fxp");
    drag.addPreset(4711);
    drag.addText("pad");
    ASSERT_EQ(drag.getCount(), 3);
    EXPECT_EQ(drag.getType(0), CDragContainer::kFile);
    EXPECT_EQ(drag.getType(1), Vantor::PRESET_DRAG_TYPE);
    EXPECT_EQ(drag.getType(2), CDragContainer::kText);
    // An index just past the end and a negative one both give kError.
    EXPECT_EQ(drag.getType(3), CDragContainer::kError);
    EXPECT_EQ(drag.getType(-1), CDragContainer::kError);

    for (int walk = 0; walk < 2; ++walk) {   // first() starts over
        std::vector<Item> items = itemsOf(drag);
        ASSERT_EQ(items.size(), 3u);
        EXPECT_EQ(items[0].data, "/home/u/Presets/Warm Pad.fxp");
        // The size counts the characters of the path without a terminator: 16 for
        // "/home/u/Presets/" plus 12 for "Warm Pad.fxp".
        EXPECT_EQ(items[0].size, 28);
        EXPECT_EQ(items[1].data, "4711");
        // For a preset the size is 1, not a byte count of the number.
        EXPECT_EQ(items[1].size, 1);
        EXPECT_EQ(items[2].data, "pad");
    }
    // Pinned as a literal, since the checks above use the constant by name and would follow a
    // changed value unnoticed.
    EXPECT_EQ(Vantor::PRESET_DRAG_TYPE, 0x31415926);
}

TEST(DragContainer, UriListsGiveLocalFiles)
{
    struct Case {
        const char* list;
        std::vector<std::string> files;
    };
    // In order: CRLF line ends and %20 as a space; a comment line skipped, localhost accepted and
    // %C3%A9 decoded to two bytes; another scheme and another host left out, with a last line that
    // has no line end; a cut-off escape and an encoded zero byte, which each lose their own line
    // but not the next; and an empty list.
    const Case cases[] = {
        {"file:///tmp/a.fxp\r\nfile:///tmp/b%20c.fxb\r\n", {"/tmp/a.fxp", "/tmp/b c.fxb"}},
        {"# a comment\nfile://localhost/x/%C3%A9.fxp\n", {"/x/\xC3\xA9.fxp"}},
        {"http://example.com/a.fxp\nfile://otherhost/a.fxp\nfile:///ok", {"/ok"}},
        {"file:///bad%2\nfile:///nul%00byte\nfile:///fine", {"/fine"}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Vantor::gui::filesOfUriList(c.list), c.files) << c.list;
}

class InFrameDrag : public OffscreenFrameTest {};

TEST_F(InFrameDrag, EnterMoveLeaveAndDropReachTheViewsUnderThePoint)
{
    std::vector<std::string> log;
    auto left = new DropTarget(CRect(0, 0, 100, 120), &log, "left");
    // The box is a plain container and logs nothing itself. With its origin at x 100, inner covers
    // 110 to 160 across and 10 to 60 down in frame coordinates.
    auto box = new CViewContainer(CRect(100, 0, 200, 120));
    auto inner = new DropTarget(CRect(10, 10, 60, 60), &log, "inner");
    box->addView(inner);
    frame->addView(left);
    frame->addView(box);

    auto drag = new ItemDragContainer;
    drag->addPreset(12);
    drag->addFile("/tmp/x.fxp");
    frame->onDragEnter(drag, CPoint(20, 20));
    frame->onDragMove(drag, CPoint(25, 20));
    // Crossing over gives left a leave and inner an enter, with no move. Views get the point in
    // their parent's coordinates, so 120,20 reaches inner as 20,20.
    frame->onDragMove(drag, CPoint(120, 20));   // into the box, onto inner
    frame->onDragMove(drag, CPoint(190, 100));  // inside the box, off inner
    frame->onDragMove(drag, CPoint(130, 30));
    EXPECT_TRUE(frame->onDrop(drag, CPoint(130, 30)));
    // In the box this is 70,100, outside inner, so the drop is refused and adds nothing to the
    // log.
    EXPECT_FALSE(frame->onDrop(drag, CPoint(170, 100))) << "nothing takes a drop there";
    drag->forget();

    const std::vector<std::string> expected = {
        "left dragEnter 20,20", "left dragMove 25,20", "left dragLeave 120,20", "inner dragEnter 20,20",
        "inner dragLeave 90,100", "inner dragEnter 30,30", "inner drop 30,30",
    };
    EXPECT_EQ(log, expected);
    ASSERT_EQ(inner->dropped.size(), 2u);
    EXPECT_EQ(inner->dropped[0].type, Vantor::PRESET_DRAG_TYPE);
    EXPECT_EQ(inner->dropped[0].data, "12");
    EXPECT_EQ(inner->dropped[1].data, "/tmp/x.fxp");
}

namespace {

// The drag source side of XDND, as a file manager plays it.
class XdndSource {
public:
    XdndSource(Display* display) : display(display)
    {
        // This window is never mapped; it only identifies the source and owns the selection that
        // the target asks for after a drop.
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        uriList = atom("text/uri-list");
        XSetSelectionOwner(display, atom("XdndSelection"), window, CurrentTime);
        XSync(display, False);
    }
    ~XdndSource()
    {
        // vanish() sets window to 0, which keeps it from being destroyed a second time here.
        if (window)
            XDestroyWindow(display, window);
    }
    // The source program quits in the middle of the drag.
    void vanish()
    {
        XDestroyWindow(display, window);
        // Waits until the server has processed the destruction, so the window is really gone when
        // the caller lets the frame run.
        XSync(display, False);
        window = 0;
    }
    Atom atom(const char* name) { return XInternAtom(display, name, False); }
    void send(Window target, const char* message, long l1, long l2, long l3, long l4)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = target;
        event.xclient.message_type = atom(message);
        event.xclient.format = 32;
        // Every XDND message from the source carries its window in the first slot; the other four
        // depend on the message.
        event.xclient.data.l[0] = static_cast<long>(window);
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        event.xclient.data.l[3] = l3;
        event.xclient.data.l[4] = l4;
        XSendEvent(display, target, False, NoEventMask, &event);
        // The caller goes on to run the frame, not this connection, so the message must not stay
        // in the output buffer.
        XFlush(display);
    }
    // Answers one request for the selection with list; then the client
    // message the target sends back (XdndStatus or XdndFinished).
    bool answerSelection(const std::string& list)
    {
        XEvent event;
        // Blocks until an event comes, so wait for one with the pump first. An event of another
        // type is consumed and gives false.
        XNextEvent(display, &event);
        if (event.type != SelectionRequest)
            return false;
        answerSelectionRequest(display, event.xselectionrequest, &list);
        return true;
    }
    XClientMessageEvent nextMessage()
    {
        // Skips other events and blocks until a client message arrives, so call it only when the
        // frame is due to reply.
        XEvent event;
        do
            XNextEvent(display, &event);
        while (event.type != ClientMessage);
        return event.xclient;
    }

    Display* display;
    Window window;
    Atom uriList;
};

} // namespace

TEST_F(X11Frame, FilesDroppedFromTheDesktopArriveAsFileItems)
{
    std::vector<std::string> log;
    auto frame = new CFrame(CRect(0, 0, 200, 100));
    auto target = new DropTarget(CRect(100, 0, 200, 100), &log, "target");
    frame->addView(target);
    ASSERT_TRUE(frame->open(reinterpret_cast<void*>(host)));
    Window window = frame->getSystemWindow();

    // The window says it takes XDND drops.
    Atom type;
    int format;
    unsigned long count, rest;
    unsigned char* data = nullptr;
    XClient source(server.display());
    Display* d = source.get();
    ASSERT_EQ(XGetWindowProperty(d, window, XInternAtom(d, "XdndAware", False), 0, 1, False, XA_ATOM, &type, &format,
                                 &count, &rest, &data), Success);
    ASSERT_EQ(count, 1u);
    // Xlib returns 32-bit format properties as an array of long, hence the cast. The value is the
    // XDND version the window supports.
    EXPECT_EQ(*reinterpret_cast<long*>(data), 5);
    XFree(data);

    XdndSource drag(d);
    // Runs the frame's event handling until done says the step is over.
    auto pump = [&](const std::function<bool()>& done) {
        // The frame handles its events only inside idle(), on this same thread. After 60000 rounds
        // of at least 1 ms each the wait gives up, and done() then returns false.
        for (int round = 0; round < 60000 && !done(); ++round) {
            frame->idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };
    auto logged = [&](size_t entries) { return [&log, entries] { return log.size() >= entries; }; };
    auto sourceHasEvent = [d] { return XPending(d) > 0; };

    // The host window sits at (0, 0) of the screen and the frame at (0, 0) of it.
    drag.send(window, "XdndEnter", 5L << 24, static_cast<long>(drag.uriList), 0, 0);
    // The root position is packed with x in the upper 16 bits and y in the lower, here 150,40,
    // which lies in target's right half of the frame.
    drag.send(window, "XdndPosition", 0, (150L << 16) | 40, CurrentTime, static_cast<long>(drag.atom("XdndActionCopy")));
    ASSERT_TRUE(pump(logged(1)));
    XClientMessageEvent status = drag.nextMessage();
    EXPECT_EQ(status.message_type, drag.atom("XdndStatus"));
    EXPECT_EQ(status.data.l[1] & 1, 1) << "accepted";

    drag.send(window, "XdndDrop", 0, CurrentTime, 0, 0);
    // A drop carries no data. The frame first requests the selection, and target sees the drop
    // only once the answer is in.
    ASSERT_TRUE(pump(sourceHasEvent));   // the frame asks for the data
    ASSERT_TRUE(drag.answerSelection("file:///home/u/My%20Synth.so\r\nfile:///home/u/b.fxp\r\n"));
    ASSERT_TRUE(pump(logged(2)));
    XClientMessageEvent finished = drag.nextMessage();
    EXPECT_EQ(finished.message_type, drag.atom("XdndFinished"));
    EXPECT_EQ(finished.data.l[1] & 1, 1);

    // The single position message shows up as an enter alone, without a move, and no leave follows
    // the drop.
    EXPECT_EQ(log, (std::vector<std::string>{"target dragEnter 150,40", "target drop 150,40"}));
    ASSERT_EQ(target->dropped.size(), 2u);
    EXPECT_EQ(target->dropped[0].type, CDragContainer::kFile);
    EXPECT_EQ(target->dropped[0].data, "/home/u/My Synth.so");
    EXPECT_EQ(target->dropped[1].data, "/home/u/b.fxp");
    // The frame owns target, so its items have to be checked before this.
    frame->close();
}

TEST_F(X11Frame, DragSourceThatQuitsLeavesTheWindowWorking)
{
    // X errors on the vanished source's window must not reach the process's
    // handler, whose default ends the program (the host with it).
    std::vector<std::string> log;
    auto frame = new CFrame(CRect(0, 0, 200, 100));
    frame->addView(new DropTarget(CRect(0, 0, 200, 100), &log, "target"));
    ASSERT_TRUE(frame->open(reinterpret_cast<void*>(host)));
    Window window = frame->getSystemWindow();
    XClient source(server.display());
    XdndSource drag(source.get());
    // More than three types: the frame reads the list from the source window.
    drag.send(window, "XdndEnter", (5L << 24) | 1, static_cast<long>(drag.uriList), 0, 0);
    drag.send(window, "XdndPosition", 0, (150L << 16) | 40, CurrentTime, 0);
    // Both messages are already queued but the frame has not run yet, so it handles them when the
    // source window no longer exists.
    drag.vanish();
    for (int round = 0; round < 60000 && log.empty(); ++round) {
        frame->idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Getting here shows that the process survived, and the enter is still delivered although the
    // type list could not be read.
    EXPECT_EQ(log, (std::vector<std::string>{"target dragEnter 150,40"}));
    frame->close();
}
