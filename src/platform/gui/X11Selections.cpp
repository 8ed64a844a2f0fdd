// The owner and requestor sides of the X selection protocol for text.
#include "X11Selections.h"

#include "Utf8.h"
#include "X11ErrorTrap.h"

#include <X11/Xatom.h>

#include <algorithm>

namespace Vantor {
namespace gui {

namespace {

// The most text a paste reads; a larger offer comes in pieces (INCR), which
// is not read.
constexpr long kMaxPasteBytes = 1 << 20;

} // namespace

X11Selections::X11Selections(Display* display, Window window) : display(display), window(window)
{
    // With only_if_exists False the server creates a missing atom, so none of these compares equal
    // to None later. The last one names the property of our own window into which the owner of a
    // selection writes a paste.
    clipboard = XInternAtom(display, "CLIPBOARD", False);
    targets = XInternAtom(display, "TARGETS", False);
    utf8String = XInternAtom(display, "UTF8_STRING", False);
    incr = XInternAtom(display, "INCR", False);
    pasteProperty = XInternAtom(display, "KEL_PASTE", False);
}

Atom X11Selections::atomOf(VSTGUI::TextSelection which) const
{
    return which == VSTGUI::TextSelection::primary ? XA_PRIMARY : clipboard;
}

// Null means this window does not hold the selection, and answer() then refuses the request. The
// pointer leads into a member, so it is good only until the next offer() or SelectionClear changes
// that text.
std::string* X11Selections::offered(Atom selection)
{
    if (selection == clipboard && ownsClipboard)
        return &clipboardText;
    if (selection == XA_PRIMARY && ownsPrimary)
        return &primaryText;
    return nullptr;
}

void X11Selections::offer(VSTGUI::TextSelection which, const std::string& text, Time time)
{
    Atom selection = atomOf(which);
    XSetSelectionOwner(display, selection, window, time);
    // The server ignores a claim whose time is older than the last change of owner, and reports no
    // error. Asking who owns the selection is how a lost claim is noticed; the text is then stored
    // but offered() does not hand it out.
    bool owned = XGetSelectionOwner(display, selection) == window;
    if (selection == clipboard) {
        clipboardText = text;
        ownsClipboard = owned;
    } else {
        primaryText = text;
        ownsPrimary = owned;
    }
}

void X11Selections::request(VSTGUI::TextSelection which, std::function<void(const std::string&)> deliver, Time time)
{
    // Overwriting pending is what drops an unanswered earlier paste, since received() compares its
    // time with the one stored here.
    pending.selection = atomOf(which);
    pending.time = time;
    pending.deliver = std::move(deliver);
    // Clears what an earlier answer may have left, so that old data cannot be read as the new
    // paste.
    XDeleteProperty(display, window, pasteProperty);
    XConvertSelection(display, pending.selection, utf8String, pasteProperty, window, time);
    // Without the flush the request could stay in Xlib's output buffer while the caller goes back
    // to waiting for events.
    XFlush(display);
}

bool X11Selections::handle(XEvent& event)
{
    switch (event.type) {
    case SelectionRequest:
        if (event.xselectionrequest.owner != window)
            return false;
        answer(event.xselectionrequest);
        return true;
    case SelectionNotify:
        // With no paste pending the event is left to the caller. One for the pending selection but
        // with another time is still taken here, and received() ignores it.
        if (event.xselection.requestor != window || event.xselection.selection != pending.selection
            || !pending.deliver)
            return false;
        received(event.xselection);
        return true;
    case SelectionClear:
        if (event.xselectionclear.window != window)
            return false;
        if (event.xselectionclear.selection == clipboard) {
            ownsClipboard = false;
            clipboardText.clear();
        } else if (event.xselectionclear.selection == XA_PRIMARY) {
            ownsPrimary = false;
            primaryText.clear();
        }
        return true;
    default:
        return false;
    }
}

void X11Selections::answer(XSelectionRequestEvent& request)
{
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = display;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    // None tells the requestor that the conversion was refused. It is replaced only in the
    // branches that write the property, so a lost selection, an unknown target or too long a text
    // all end as a refusal.
    reply.xselection.property = None;
    reply.xselection.time = request.time;
    // Clients older than the current conventions name no property.
    Atom property = request.property != None ? request.property : request.target;
    // One request may carry the text whole; beyond that it would need INCR.
    long maxRequest = XExtendedMaxRequestSize(display) ? XExtendedMaxRequestSize(display) : XMaxRequestSize(display);
    // Request sizes count units of 4 bytes, and 100 bytes are kept back for the request's own
    // header. A limit of 65535 units gives 65535 * 4 - 100 = 262040 bytes; a very large limit is
    // cut to 1048576.
    auto maxBytes = static_cast<size_t>(std::min<long>(maxRequest * 4 - 100, kMaxPasteBytes));

    // The requestor is another client's window: it may be gone already.
    X11ErrorTrap trap(display);
    const std::string* text = offered(request.selection);
    if (text && request.target == targets) {
        Atom offeredTargets[] = {targets, utf8String};
        // Xlib takes format 32 data as an array of long, which is the size of an Atom, so the
        // array is passed as it stands. The 2 counts atoms, not bytes.
        XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(offeredTargets), 2);
        reply.xselection.property = property;
    } else if (text && request.target == utf8String && text->size() <= maxBytes) {
        XChangeProperty(display, request.requestor, property, utf8String, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text->data()), static_cast<int>(text->size()));
        reply.xselection.property = property;
    }
    // Sent on refusal too, because the requestor waits for this event. It follows the property
    // change, so the data is in place when the event arrives.
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    trap.failed();
}

void X11Selections::received(XSelectionEvent& notice)
{
    // An answer to an older request than the pending one is not this paste's.
    if (notice.time != pending.time)
        return;
    // The callback is moved out and pending reset before anything else, so a deliver that starts
    // another request() does not have it wiped afterwards.
    auto deliver = std::move(pending.deliver);
    pending = Pending();
    if (notice.property == None)
        return;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, rest = 0;
    unsigned char* data = nullptr;
    std::string text;
    // The length is given in units of 4 bytes: 262144 of them make the 1 MiB limit. The True
    // deletes the property only when it was read to its end, that is when rest is 0.
    bool read = XGetWindowProperty(display, window, notice.property, 0, kMaxPasteBytes / 4, True, AnyPropertyType,
                                   &type, &format, &count, &rest, &data) == Success;
    if (read && data && format == 8 && rest == 0) {
        if (type == utf8String) {
            text.assign(reinterpret_cast<char*>(data), count);
        } else if (type == XA_STRING) {
            for (unsigned long i = 0; i < count; ++i)
                text += utf8Of(data[i]);   // Latin-1
        }
    }
    if (data)
        XFree(data);
    // A property longer than the limit was not deleted by the read, so it is removed here.
    if (type == incr || rest)
        XDeleteProperty(display, window, notice.property);
    if (!text.empty())
        deliver(text);
}

} // namespace gui
} // namespace Vantor
