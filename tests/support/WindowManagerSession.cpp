// The window manager as a child process; the constructor watches the root
// window's properties until it announces itself.
#include "support/WindowManagerSession.h"

#include "platform/gui/X11ErrorTrap.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <Poco/File.h>
#include <Poco/TemporaryFile.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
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
// one gone; openbox and i3 name it once they redirect the root's requests to
// themselves. twm names none: it manages once it redirects them (a client
// selects SubstructureRedirect on the root).
bool managed(Display* display, Atom check, bool announces)
{
    if (!announces) {
        XWindowAttributes root{};
        return XGetWindowAttributes(display, DefaultRootWindow(display), &root) &&
               (root.all_event_masks & SubstructureRedirectMask);
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool named = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                          &format, &count, &after, &data) == Success &&
                       data && type == XA_WINDOW && count == 1;
    if (data)
        XFree(data);
    return named;
}

// The command line that starts name with its settings in folder.
std::vector<std::string> commandOf(const std::string& name, const std::string& folder)
{
    if (name == "openbox")
        return {"openbox", "--sm-disable"};
    if (name == "i3" || name == "i3tiled" || name == "i3parked") {
        // Its own socket, and neither bar nor the first-run wizard (which
        // only the default configuration starts). i3 matches a rule's class
        // against the second string of WM_CLASS.
        const std::string config = folder + "/i3.conf";
        std::ofstream out(config);
        out << "# i3 config file (v4)\n"
               "font pango:DejaVu Sans 8\n"
               "ipc-socket "
            << folder << "/i3.sock\n";
        if (name != "i3tiled")
            out << "for_window [class=\".*\"] floating enable\n";
        if (name == "i3parked")
            out << "for_window [class=\"^Kel$\"] move to workspace 2\n";
        if (!out.flush())
            throw std::runtime_error("WindowManagerSession: cannot write " + config);
        return {"i3", "-c", config};
    }
    if (name == "twm") {
        // Windows placed where they ask (else twm has the user place each
        // one with the pointer); the keyboard follows the pointer. Its
        // default fonts are not on every server; the server's own is.
        const std::string config = folder + "/twmrc";
        std::ofstream out(config);
        out << "RandomPlacement\nNoGrabServer\n";
        for (const char* font : {"TitleFont", "ResizeFont", "MenuFont", "IconFont", "IconManagerFont"})
            out << font << " \"fixed\"\n";
        if (!out.flush())
            throw std::runtime_error("WindowManagerSession: cannot write " + config);
        return {"twm", "-f", config};
    }
    throw std::runtime_error("WindowManagerSession: no window manager named " + name);
}

} // namespace

WindowManagerSession::WindowManagerSession(const std::string& display, const std::string& name)
{
    Display* watcher = XOpenDisplay(display.c_str());
    if (!watcher)
        throw std::runtime_error("WindowManagerSession: cannot open " + display);
    const Atom check = XInternAtom(watcher, "_NET_SUPPORTING_WM_CHECK", False);
    XSelectInput(watcher, DefaultRootWindow(watcher), PropertyChangeMask);
    XSync(watcher, False);

    folder = Poco::TemporaryFile::tempName();
    Poco::File(folder + "/config").createDirectories();
    Poco::File(folder + "/cache").createDirectories();
    std::vector<std::string> environment{"DISPLAY=" + display, "HOME=" + folder,
                                         "XDG_CONFIG_HOME=" + folder + "/config",
                                         "XDG_CACHE_HOME=" + folder + "/cache"};
    for (char** variable = environ; *variable; ++variable) {
        const std::string entry = *variable;
        const std::string key = entry.substr(0, entry.find('='));
        if (key != "DISPLAY" && key != "HOME" && key != "XDG_CONFIG_HOME" && key != "XDG_CACHE_HOME")
            environment.push_back(entry);
    }
    std::vector<char*> variables;
    for (std::string& entry : environment)
        variables.push_back(&entry[0]);
    variables.push_back(nullptr);
    std::vector<std::string> command;
    try {
        command = commandOf(name, folder);
    } catch (...) {
        XCloseDisplay(watcher);
        stop();
        throw;
    }
    std::vector<char*> arguments;
    for (std::string& argument : command)
        arguments.push_back(&argument[0]);
    arguments.push_back(nullptr);

    pid = fork();
    if (pid < 0) {
        XCloseDisplay(watcher);
        stop();
        throw std::runtime_error("WindowManagerSession: fork failed");
    }
    if (pid == 0) {
        // The window manager goes when the test program goes, however it ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            dup2(devnull, STDOUT_FILENO);
            dup2(devnull, STDERR_FILENO);
        }
        execvpe(arguments[0], arguments.data(), variables.data());
        _exit(127);
    }

    // Each change of the root's properties is looked at until the check
    // window is named; a manager that ends, or says nothing for long, failed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool ready = managed(watcher, check, name != "twm");
    while (!ready && waitpid(pid, nullptr, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) {
        pollfd connection{ConnectionNumber(watcher), POLLIN, 0};
        if (!XPending(watcher) && poll(&connection, 1, 1000) < 0 && errno != EINTR)
            break;
        while (XPending(watcher)) {
            XEvent event;
            XNextEvent(watcher, &event);
        }
        ready = managed(watcher, check, name != "twm");
    }
    // A manager that has named its check window may still be setting up
    // (openbox drops a map asked for meanwhile): it is ready once it shows
    // a window of ours, asked for again now and then until it does.
    if (ready) {
        const Window probe = XCreateSimpleWindow(watcher, DefaultRootWindow(watcher), 0, 0, 10, 10, 0, 0, 0);
        ready = false;
        while (!ready && waitpid(pid, nullptr, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) {
            XUnmapWindow(watcher, probe);
            XMapWindow(watcher, probe);
            XSync(watcher, False);
            const auto asked = std::chrono::steady_clock::now();
            while (!ready && std::chrono::steady_clock::now() - asked < std::chrono::milliseconds(500)) {
                XWindowAttributes attributes{};
                ready = XGetWindowAttributes(watcher, probe, &attributes) && attributes.map_state == IsViewable;
                if (!ready)
                    usleep(10000);
            }
        }
        XDestroyWindow(watcher, probe);
        XSync(watcher, False);
    }
    XCloseDisplay(watcher);
    if (!ready) {
        stop();
        throw std::runtime_error("WindowManagerSession: " + name + " did not start");
    }
    if (name.compare(0, 2, "i3") == 0)
        socket = folder + "/i3.sock";
}

WindowManagerSession::~WindowManagerSession()
{
    stop();
}

void WindowManagerSession::stop()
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

bool WindowManagerSession::frameExtents(Display* display, unsigned long client, Extents& extents)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom property = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    bool found = false;
    Vantor::gui::X11ErrorTrap gone(display);
    if (XGetWindowProperty(display, client, property, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && type == XA_CARDINAL && format == 32 && count == 4) {
        const long* values = reinterpret_cast<const long*>(data);
        extents = {values[0], values[1], values[2], values[3]};
        found = true;
    }
    if (data)
        XFree(data);
    return found;
}

unsigned long WindowManagerSession::frameOf(Display* display, unsigned long client)
{
    Window window = client;
    Vantor::gui::X11ErrorTrap gone(display);
    for (;;) {
        Window root = None, parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count))
            return window;
        if (children)
            XFree(children);
        if (parent == root || parent == None)
            return window;
        window = parent;
    }
}

void WindowManagerSession::ask(Display* display, unsigned long client, const char* message, const std::vector<long>& data)
{
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = client;
    request.xclient.message_type = XInternAtom(display, message, False);
    request.xclient.format = 32;
    for (std::size_t i = 0; i < data.size() && i < 5; ++i)
        request.xclient.data.l[i] = data[i];
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &request);
    XSync(display, False);
}

bool WindowManagerSession::settle(Display* display)
{
    // A window never mapped: only the answer sets its extents.
    const Window probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    XSelectInput(display, probe, PropertyChangeMask);
    const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    ask(display, probe, "_NET_REQUEST_FRAME_EXTENTS", {});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool answered = false;
    while (!answered && std::chrono::steady_clock::now() < deadline) {
        XEvent event;
        if (XCheckTypedWindowEvent(display, probe, PropertyNotify, &event)) {
            answered = event.xproperty.atom == extents;
            continue;
        }
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        poll(&connection, 1, 100);
        XSync(display, False);
    }
    XDestroyWindow(display, probe);
    XSync(display, False);
    return answered;
}

void WindowManagerSession::command(const std::string& text) const
{
    if (socket.empty())
        throw std::runtime_error("WindowManagerSession: no i3 to run " + text);
    std::vector<std::string> command{"i3-msg", "-s", socket, text};
    std::vector<char*> arguments;
    for (std::string& argument : command)
        arguments.push_back(&argument[0]);
    arguments.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("WindowManagerSession: fork failed");
    if (child == 0) {
        // i3's answer is read (so that it has run the command), not shown.
        const int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0)
            dup2(devnull, STDOUT_FILENO);
        execvp(arguments[0], arguments.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("WindowManagerSession: i3 did not run " + text);
}
