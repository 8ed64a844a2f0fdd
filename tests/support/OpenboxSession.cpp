// openbox as a child process; the constructor watches the root window's
// properties until the window manager announces itself.
#include "support/OpenboxSession.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <Poco/File.h>
#include <Poco/TemporaryFile.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <vector>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Whether a window manager has announced itself: the root names its check
// window (EWMH). The server is the test's own, so no name is left over from
// one gone; openbox names it once it redirects the root's requests to itself.
bool managed(Display* display, Atom check)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // A missing property is still a successful request, with type None and no items, so the type
    // and the count decide, not the return value alone.
    const bool named = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                          &format, &count, &after, &data) == Success &&
                       data && type == XA_WINDOW && count == 1;
    if (data)
        XFree(data);
    return named;
}

} // namespace

// Watches the root first, then starts openbox with a private home folder, and returns only once
// the window manager has announced itself. Each failure throws, so a constructed session has a
// running window manager behind it.
OpenboxSession::OpenboxSession(const std::string& display)
{
    Display* watcher = XOpenDisplay(display.c_str());
    if (!watcher)
        throw std::runtime_error("OpenboxSession: cannot open " + display);
    const Atom check = XInternAtom(watcher, "_NET_SUPPORTING_WM_CHECK", False);
    // Selected and synced before openbox exists, so an announcement made between a check and the
    // following wait still arrives as an event.
    XSelectInput(watcher, DefaultRootWindow(watcher), PropertyChangeMask);
    XSync(watcher, False);

    folder = Poco::TemporaryFile::tempName();
    Poco::File(folder + "/config").createDirectories();
    Poco::File(folder + "/cache").createDirectories();
    std::vector<std::string> environment{"DISPLAY=" + display, "HOME=" + folder,
                                         "XDG_CONFIG_HOME=" + folder + "/config",
                                         "XDG_CACHE_HOME=" + folder + "/cache"};
    // The rest of the environment is inherited. The four names set above are left out, as a second
    // entry of the same name would make it unclear which one counts.
    for (char** variable = environ; *variable; ++variable) {
        const std::string entry = *variable;
        const std::string name = entry.substr(0, entry.find('='));
        if (name != "DISPLAY" && name != "HOME" && name != "XDG_CONFIG_HOME" && name != "XDG_CACHE_HOME")
            environment.push_back(entry);
    }
    // These pointers lead into the strings of environment, which must not grow or change from here
    // on. They are gathered before the fork because the child of a threaded program should not
    // allocate memory before its exec.
    std::vector<char*> variables;
    for (std::string& entry : environment)
        variables.push_back(&entry[0]);
    variables.push_back(nullptr);
    std::string program = "openbox", noSession = "--sm-disable";
    char* arguments[] = {&program[0], &noSession[0], nullptr};

    pid = fork();
    if (pid < 0) {
        XCloseDisplay(watcher);
        throw std::runtime_error("OpenboxSession: fork failed");
    }
    if (pid == 0) {
        // The window manager goes when the test program goes, however it ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            dup2(devnull, STDOUT_FILENO);
            dup2(devnull, STDERR_FILENO);
        }
        // Returns only on failure, for instance when openbox is not installed.
        execvpe("openbox", arguments, variables.data());
        // Ends the child without running the test program's exit handlers or flushing its copied
        // output buffers; the parent's waitpid then notices the end.
        _exit(127);
    }

    // Each change of the root's properties is looked at until the check
    // window is named; openbox that ends, or says nothing for long, failed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool ready = managed(watcher, check);
    while (!ready && waitpid(pid, nullptr, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) {
        pollfd connection{ConnectionNumber(watcher), POLLIN, 0};
        // Events Xlib has already read no longer make the socket readable, so its queue is asked
        // before poll. The one-second limit lets the loop look at the child and the deadline even
        // when the server stays silent.
        if (!XPending(watcher) && poll(&connection, 1, 1000) < 0 && errno != EINTR)
            break;
        // The events' contents do not matter, they only wake the loop; the queue is emptied so
        // that the next poll really waits.
        while (XPending(watcher)) {
            XEvent event;
            XNextEvent(watcher, &event);
        }
        ready = managed(watcher, check);
    }
    XCloseDisplay(watcher);
    if (!ready) {
        // The destructor does not run for an object whose constructor throws, so the child and the
        // folder are cleared away here.
        stop();
        throw std::runtime_error("OpenboxSession: openbox did not start");
    }
}

OpenboxSession::~OpenboxSession()
{
    stop();
}

// Resetting pid and folder makes a second call do nothing. The child is waited for before its
// folder goes, so it cannot write there during the removal.
void OpenboxSession::stop()
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    if (!folder.empty()) {
        Poco::File(folder).remove(true);
        folder.clear();
    }
}

// Returns false and leaves extents untouched when the window has no such property or one of
// another shape.
bool OpenboxSession::frameExtents(Display* display, unsigned long client, Extents& extents)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom property = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    bool found = false;
    if (XGetWindowProperty(display, client, property, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && type == XA_CARDINAL && format == 32 && count == 4) {
        // Xlib delivers items of format 32 as longs, even where a long has 64 bits, so reading
        // them as 32-bit integers would give wrong values. EWMH orders them left, right, top,
        // bottom.
        const long* values = reinterpret_cast<const long*>(data);
        extents = {values[0], values[1], values[2], values[3]};
        found = true;
    }
    if (data)
        XFree(data);
    return found;
}

// Sends a client message about the window to the root, the way EWMH has clients ask a window
// manager for something.
void OpenboxSession::ask(Display* display, unsigned long client, const char* message, const std::vector<long>& data)
{
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = client;
    request.xclient.message_type = XInternAtom(display, message, False);
    request.xclient.format = 32;
    // The message holds five longs: further values are dropped, and missing ones stay zero from
    // the initialisation above.
    for (std::size_t i = 0; i < data.size() && i < 5; ++i)
        request.xclient.data.l[i] = data[i];
    // A window manager listens on the root with these masks; the event goes to the root while its
    // window field names the client.
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &request);
    // Makes sure the server has the request on return; the window manager may still have to act on
    // it.
    XSync(display, False);
}
