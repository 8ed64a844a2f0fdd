/*
 * Shows a plug-in's editor in a window of its own and plays a list of timed actions on it. Each
 * pass of the loop in run() delivers window events and an effEditIdle, then asks ready() whether
 * the next action may go and lets perform() carry it out. Actions go strictly in list order, so
 * one that waits holds back those behind it; held, posted and waitFrom carry its state from one
 * ready() call to the next. open() has to come before run(), because it makes the driver that
 * perform() uses. Later actions may close and reopen the editor, with window null in between.
 */
#include "EditorSession.h"

#include "AudioLink.h"
#include "Player.h"
#include "host/VstHost.h"
#include "host/WindowCapture.h"
#include "host/XTestDriver.h"
#include "platform/gui/X11ErrorTrap.h"
#include "platform/os/ChildRun.h"

#include <Poco/Exception.h>
#include <Poco/File.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>

#include <dlfcn.h>
#include <link.h>

#include <set>
#include <vector>
#endif

namespace {

// A sanitized build checks for leaks at its end, but what an editor's
// graphics driver allocates on this thread lives in libraries that are gone
// by then (the plug-in, the driver it loaded), so no suppression can name
// them: the editor's allocations are left out of the check.
void pauseLeakCheck(bool pause)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer counts these calls per thread, so a pause needs its resume on the same thread.
    // openWindow() pauses, and closeEditor() resumes only while editorOpen is set, which keeps the
    // two in step.
    if (pause)
        __lsan_disable();
    else
        __lsan_enable();
#else
    (void)pause;
#endif
}

} // namespace

void keepLibrariesForTheLeakCheck(const VstHost& host)
{
#if defined(__SANITIZE_ADDRESS__)
    // Lives across calls, so a library is reopened once and not at each idle round.
    static std::set<std::string> kept;
    Dl_info plugin{};
    const AEffect* effect = host.effect();
    // The dispatcher's address leads to the file that holds it, the plug-in itself, which is left
    // out below so that it can still be unloaded. When the lookup fails, no name is left out.
    if (!effect || !dladdr(reinterpret_cast<const void*>(effect->dispatcher), &plugin))
        plugin.dli_fname = nullptr;
    std::vector<std::string> loaded;
    // Names are only gathered during the walk; dlopen waits until it is over, since the callback
    // runs inside the loader's own pass through its list.
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* names) {
            // The main program is listed with an empty name and needs no keeping.
            if (info->dlpi_name && *info->dlpi_name)
                static_cast<std::vector<std::string>*>(names)->push_back(info->dlpi_name);
            return 0;
        },
        &loaded);
    for (const std::string& name : loaded) {
        // RTLD_NOLOAD makes the dlopen below find only what is still mapped, so a library that
        // went away since the walk is not brought back; RTLD_NODELETE is what makes the others
        // stay.
        if ((plugin.dli_fname && name == plugin.dli_fname) || !kept.insert(name).second)
            continue;
        // Never closed: the handle keeps nothing but the mapping.
        dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    }
#else
    (void)host;
#endif
}

namespace {

// What the child is doing while the editor is open and the audio plays: the
// audio thread leaves no notes of its own then, so one note covers both
// threads, but for an action's while it runs.
const char* const playingNote = "while playing with its editor open";

// effEditIdle's pace: well above the thirty a second editors expect.
constexpr std::chrono::milliseconds idlePeriod(16);
// Before the plug-in says its size (some know it only once open).
constexpr int defaultWidth = 640;
constexpr int defaultHeight = 480;

// Leaves width and height alone when it returns false, so the caller's defaults survive. A
// rectangle from left 10 to right 410 and top 0 to bottom 300 gives 400 x 300; an empty or
// reversed one counts as no size.
bool editorSize(VstHost& host, int& width, int& height)
{
    // Null beforehand, so that a plug-in that ignores the call is told from one that answers.
    ERect* rect = nullptr;
    host.dispatch(effEditGetRect, 0, 0, &rect);
    if (!rect || rect->right <= rect->left || rect->bottom <= rect->top)
        return false;
    width = rect->right - rect->left;
    height = rect->bottom - rect->top;
    return true;
}

} // namespace

// Host, script and audio are kept by reference or pointer, not copied, and have to outlive the
// session.
EditorSession::EditorSession(VstHost& host, const ActionScript& script, AudioLink* audio)
    : host(host), script(script), audio(audio)
{
}

EditorSession::~EditorSession()
{
    close();
}

bool EditorSession::open(const std::string& title, std::string& error)
{
    driver = std::make_unique<XTestDriver>();
    if (!driver->ready()) {
        error = driver->error();
        return false;
    }
    // Kept for the windows that later open actions make.
    this->title = title;
    return openWindow(error);
}

// The size is asked for before the window exists, and again after effEditOpen if the first answer
// was none. Such an editor starts in a 640 x 480 window, which is resized before it is shown.
bool EditorSession::openWindow(std::string& error)
{
    int width = defaultWidth, height = defaultHeight;
    Vantor::os::noteForParent("while giving its editor's size");
    const bool sized = editorSize(host, width, height);
    Vantor::os::WindowRect rect;
    rect.right = width;
    rect.bottom = height;
    window = Vantor::os::createPlatformWindow(rect, title, this);
    // Nothing to undo at this point: editorOpen is still false and the leak check not yet paused.
    if (!window) {
        error = "cannot open a window on the X display";
        return false;
    }
    // The platform handle carries the X window id in a pointer; the driver and the capture take it
    // as a number.
    windowId = static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(window->getPlatformHandle()));
    Vantor::os::noteForParent("while opening its editor");
    pauseLeakCheck(true);
    // Set whatever effEditOpen answers, so closeEditor() sends the matching effEditClose and
    // resumes the leak check.
    editorOpen = true;
    host.dispatch(effEditOpen, 0, 0, window->getPlatformHandle());
    if (!sized && editorSize(host, width, height)) {
        rect.right = width;
        rect.bottom = height;
        window->setSize(rect);
    }
    window->show(Vantor::os::WindowFocus::take);
    Vantor::os::noteForParent(playingNote);
    return true;
}

void EditorSession::idleRound()
{
    // With the editor closed a round does nothing, yet run() keeps its pace and later actions
    // still come due.
    if (!window)
        return;
    window->processEvents();
    // processEvents() can set userClosed through onClosed(), so the flag is tested after it and a
    // window just closed gets no further idle.
    if (!userClosed)
        host.dispatch(effEditIdle);
    keepLibrariesForTheLeakCheck(host);
}

int EditorSession::run(Clock::time_point start, const std::function<bool()>& finished, const std::string& screenshot,
                       std::string& error)
{
    const std::vector<ActionScript::Action>& actions = script.actions();
    std::size_t next = 0;
    // A relative time on the first action thus counts from the start.
    Clock::time_point previousDone = start;
    Clock::time_point tick = Clock::now();
    while (!userClosed && !ended && !finished()) {
        idleRound();
        // Several due actions can run in one round. ready() stands last because it has effects: it
        // posts MIDI events and resets the wait state, which must not happen once the run is over.
        for (; next < actions.size() && !userClosed && !ended && ready(actions[next], start, previousDone); ++next) {
            const ActionScript::Action& action = actions[next];
            // Read before the action is performed. For a MIDI event ready() has already seen it
            // sent, so the frame is that of the block it went out with.
            const long frame = !audio                                    ? 0
                               : action.kind == ActionScript::Kind::midi ? audio->sentAt()
                                                                         : audio->rendered();
            if (!perform(action, error))
                return PlayExit::cannotWrite;
            std::printf("action %zu at frame %ld: %s\n", next + 1, frame, action.written.c_str());
            std::fflush(stdout);
            // Taken after the action, so time spent dragging or typing counts: one done at 2.3 s
            // makes a following "+0.5" due at 2.8 s.
            previousDone = Clock::now();
            Vantor::os::noteForParent(playingNote);
        }
        tick += idlePeriod;
        const Clock::time_point at = Clock::now();
        // From a tick of 100 ms the next is 116: a round done at 110 sleeps 6 ms, while one done
        // at 150 moves the tick to 150, so lost rounds are not made up in a burst.
        if (tick > at)
            std::this_thread::sleep_until(tick);
        else
            tick = at;
    }
    left = actions.size() - next;
    // held is set only if the next action's time had come, so one that was merely still in the
    // future is not reported as waiting.
    if (left && held)
        std::printf("the run ended while action %zu waited (%s)\n", next + 1, actions[next].written.c_str());
    if (!screenshot.empty() && !userClosed && !window)
        std::printf("no editor is open at the end; no screenshot\n");
    else if (!screenshot.empty() && !userClosed && !shoot(screenshot, ActionScript::defaultShotIdles, error))
        return PlayExit::cannotWrite;
    return PlayExit::rendered;
}

// Called again each round until it returns true, and does not block, so the editor keeps idling
// while an action waits.
bool EditorSession::ready(const ActionScript::Action& action, Clock::time_point start, Clock::time_point previousDone)
{
    const Clock::time_point due = (action.relative ? previousDone : start) +
                                  std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(action.seconds));
    held = false;
    if (Clock::now() < due)
        return false;
    held = true;
    if (action.kind == ActionScript::Kind::midi) {
        if (!audio)
            return true;
        // Posted once, then polled. post() resets sentAt() to -1, so the frame of an earlier event
        // is not taken for this one's.
        if (!posted) {
            audio->post(action.event);
            posted = true;
        }
        if (audio->sentAt() < 0)
            return false;
        posted = false;
    } else if (action.kind == ActionScript::Kind::wait) {
        // Set on the first call after the action came due, so audio rendered before then does not
        // count towards the wait.
        if (audio && waitFrom < 0)
            waitFrom = audio->rendered();
        if (!waitIsOver(action))
            return false;
    }
    held = false;
    waitFrom = -1;
    return true;
}

namespace {

// Whether a window viewable on the screen, a top-level one or the client
// inside a window manager's frame, has a title that holds part.
bool titledWindowShows(Display* display, const std::string& part)
{
    if (!display)
        return false;
    // Windows may go while they are looked at: those errors are the walk's.
    Vantor::gui::X11ErrorTrap trap(display);
    std::vector<Window> level{DefaultRootWindow(display)};
    // Three levels: the root's children, their children, and one more below.
    for (int depth = 0; depth < 3 && !level.empty(); ++depth) {
        std::vector<Window> next;
        for (Window parent : level) {
            Window root = 0, above = 0;
            Window* children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(display, parent, &root, &above, &children, &count))
                continue;
            for (unsigned int i = 0; i < count; ++i) {
                XWindowAttributes attributes{};
                // A window that is not viewable is dropped along with its children, which cannot
                // be viewable either.
                if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
                    continue;
                char* name = nullptr;
                const bool holds = XFetchName(display, children[i], &name) && name &&
                                   std::string(name).find(part) != std::string::npos;
                if (name)
                    XFree(name);
                if (holds)
                    return true;
                next.push_back(children[i]);
            }
            if (children)
                XFree(children);
        }
        level.swap(next);
    }
    return false;
}

} // namespace

bool EditorSession::waitIsOver(const ActionScript::Action& action)
{
    switch (action.until) {
    case ActionScript::Until::idles:
        return true;   // the rounds are the action
    case ActionScript::Until::name: {
        char name[256] = {};   // room for plug-ins that write past the VST limit
        host.dispatch(effGetProgramName, 0, 0, name);
        // Ends the text even if the plug-in filled the whole buffer. The name has to match in
        // full, not in part.
        name[sizeof(name) - 1] = 0;
        return action.text == name;
    }
    case ActionScript::Until::program:
        return host.dispatch(effGetProgram) == action.program;
    case ActionScript::Until::audio:
        // At 44100 frames a second, 0.5 s is 22050 frames: a wait that came due at frame 10000 is
        // over at 32050. Without audio it is over at once.
        return !audio || audio->rendered() - waitFrom >= std::lround(action.audioSeconds * audio->sampleRate);
    case ActionScript::Until::file:
        try {
            return Poco::File(action.text).exists();
        } catch (const Poco::Exception&) {
            // A path that cannot be checked counts as not there yet and is tried again next round.
            return false;
        }
    case ActionScript::Until::shown:
        return driver && titledWindowShows(driver->connection(), action.text);
    }
    return true;
}

// Returns false only for a shot that could not be written, which ends the run; other failures
// print a line and the run goes on.
bool EditorSession::perform(const ActionScript::Action& action, std::string& error)
{
    Vantor::os::noteForParent("while its editor took an action");
    // Actions that need a window. Waits other than for idles were already met in ready(), so they
    // pass without one.
    const bool onEditor = action.kind != ActionScript::Kind::open && action.kind != ActionScript::Kind::close &&
                          action.kind != ActionScript::Kind::destroy && action.kind != ActionScript::Kind::midi &&
                          action.kind != ActionScript::Kind::end &&
                          !(action.kind == ActionScript::Kind::wait && action.until != ActionScript::Until::idles);
    if (onEditor && !window) {
        std::printf("no editor is open; the action at %.3f s was skipped\n", action.seconds);
        return true;
    }
    switch (action.kind) {
    case ActionScript::Kind::click:
        driver->click(windowId, action.x, action.y, action.button, action.modifiers, action.twice);
        break;
    case ActionScript::Kind::drag:
        driver->drag(windowId, action.x, action.y, action.toX, action.toY);
        break;
    case ActionScript::Kind::wheel:
        driver->wheel(windowId, action.x, action.y, action.steps);
        break;
    case ActionScript::Kind::key:
        if (!driver->pressKey(action.keysym, action.modifiers))
            std::printf("no key of the keyboard gives the key of an action at %.3f s; not pressed\n",
                        action.seconds);
        break;
    case ActionScript::Kind::type:
        // The editor reads each key in its idle before the spare key changes,
        // or, at a pace, only once the whole text is typed: then each
        // character keeps a key of its own, as a remote desktop gives it. One
        // key mapped anew at the pace is read right only by a window that has
        // fetched each of its mappings in time, and nothing tells a typing
        // tool when it has.
        if (!driver->type(
                action.text,
                [this, &action](std::size_t) {
                    if (action.paceMs) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(action.paceMs));
                        return;
                    }
                    idleRound();
                    idleRound();
                },
                action.paceMs ? XTestDriver::SpareKeys::each : XTestDriver::SpareKeys::one))
            std::printf("the keyboard map has no spare key; \"%s\" was not typed\n", action.text.c_str());
        break;
    case ActionScript::Kind::shot:
        return shoot(action.text, action.idles, error);
    case ActionScript::Kind::close:
    case ActionScript::Kind::destroy:
        if (!window)
            std::printf("no editor is open; the action at %.3f s was skipped\n", action.seconds);
        closeEditor(action.kind == ActionScript::Kind::destroy);
        break;
    case ActionScript::Kind::wait:
        for (int round = 0; action.until == ActionScript::Until::idles && round < action.idles; ++round)
            idleRound();
        break;
    case ActionScript::Kind::midi:
        // With audio, ready() has already had the event sent, and nothing is left to do.
        if (!audio)
            std::printf("no audio takes the MIDI event of an action at %.3f s; not sent\n", action.seconds);
        break;
    case ActionScript::Kind::end:
        ended = true;
        break;
    case ActionScript::Kind::open:
        if (window) {
            std::printf("the editor is open already; the action at %.3f s was skipped\n", action.seconds);
        } else if (!openWindow(error)) {
            std::printf("the editor did not open again at %.3f s: %s\n", action.seconds, error.c_str());
            // The run goes on, so the text must not remain as if it had failed.
            error.clear();
        }
        break;
    }
    return true;
}

bool EditorSession::shoot(const std::string& path, int idles, std::string& error)
{
    for (int round = 0; round < idles; ++round)
        idleRound();
    WindowCapture capture(driver->connection(), windowId);
    if (!capture.savePng(path)) {
        error = "cannot write the screenshot " + path + ": " + capture.error();
        return false;
    }
    std::printf("shot %s: %d x %d\n", path.c_str(), capture.width(), capture.height());
    return true;
}

void EditorSession::close()
{
    closeEditor(false);
}

void EditorSession::closeEditor(bool windowFirst)
{
    if (windowFirst && window) {
        // The editor's window goes with its parent; the editor is told after.
        Vantor::os::noteForParent("while its window was destroyed under its editor");
        window->destroy();
        // window is still set, so this round reaches an editor whose window has just been
        // destroyed.
        idleRound();
    }
    // Makes a second call harmless, as when close() is followed by the destructor.
    if (editorOpen) {
        Vantor::os::noteForParent("while closing its editor");
        host.dispatch(effEditClose);
        editorOpen = false;
        pauseLeakCheck(false);
    }
    if (window) {
        window->destroy();
        window->forget();
        window = nullptr;
    }
    windowId = 0;
}
