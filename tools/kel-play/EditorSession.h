// The window kel-play gives a plug-in's editor with --gui, as a Linux host
// gives it: a top-level X11 window of the size effEditGetRect names, titled
// with the plug-in's product, its id handed to effEditOpen; effEditIdle
// from the window's loop some sixty times a second; the actions performed
// on it through XTest one after another, each when its time has come and the
// one before it is done (a wait: met); PNGs of it; effEditClose at the end,
// when the user closes the window or when an end action ends the run.
//
// Threads: the thread that opens the session runs it and closes it (the
// plug-in's GUI thread); the audio renders on another thread meanwhile.
#pragma once

#include "ActionScript.h"
#include "platform/os/window/PlatformWindow.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class AudioLink;
class VstHost;
class XTestDriver;

// A sanitized build checks for leaks at the process's end. Editors a plug-in
// opens on threads of its own (Kel's hosted instruments') load graphics
// drivers (Mesa's, with LLVM) that are unloaded again as their displays
// close, and what those keep for the process then stands in no library the
// check can scan or name. Every library loaded by now but host's plug-in
// itself stays mapped until the end: called at each idle round and before
// the plug-in is closed. Nothing in other builds.
void keepLibrariesForTheLeakCheck(const VstHost& host);

class EditorSession : private Vantor::os::IPlatformWindowDelegate {
public:
    using Clock = std::chrono::steady_clock;

    // audio: where MIDI actions go and how far the audio is (none: MIDI
    // actions are skipped with a line, frames shown as 0).
    EditorSession(VstHost& host, const ActionScript& script, AudioLink* audio = nullptr);
    ~EditorSession() override;
    EditorSession(const EditorSession&) = delete;
    EditorSession& operator=(const EditorSession&) = delete;

    // Opens the window and the editor in it and shows it; false with error
    // set when there is no display or no XTEST.
    bool open(const std::string& title, std::string& error);
    // Idles the editor and performs the actions at their times from start
    // until finished() says the audio is done, the user closes the window or
    // an end action ends the run; then the screenshot, if screenshot is not
    // empty. 0, or the exit code of a PNG that could not be written (error
    // set).
    int run(Clock::time_point start, const std::function<bool()>& finished, const std::string& screenshot,
            std::string& error);
    // effEditClose and the window gone; also done by the destructor.
    void close();

    bool closedByUser() const { return userClosed; }
    bool endedByAction() const { return ended; }
    // Actions whose time came after the end.
    std::size_t actionsLeft() const { return left; }

private:
    void onClosed(Vantor::os::PlatformWindow*) override { userClosed = true; }
    // A window of the editor's size with the editor opened in it.
    bool openWindow(std::string& error);
    // effEditClose, the window destroyed after it, or before it when
    // windowFirst (as a host that tears its window down first).
    void closeEditor(bool windowFirst);
    // The window's events and one effEditIdle.
    void idleRound();
    // Whether action may run now: its time has come and, for a wait, what it
    // waits for holds; a MIDI event is posted to the audio thread and is
    // ready once sent. previousDone: when the action before it was done.
    bool ready(const ActionScript::Action& action, Clock::time_point start, Clock::time_point previousDone);
    // Whether what a wait action waits for holds now.
    bool waitIsOver(const ActionScript::Action& action);
    bool perform(const ActionScript::Action& action, std::string& error);
    // A PNG of the window after idles rounds.
    bool shoot(const std::string& path, int idles, std::string& error);

    VstHost& host;
    const ActionScript& script;
    AudioLink* audio;
    bool posted = false;   // the MIDI action under way was handed to the audio thread
    bool held = false;     // the next action's time has come, but it waits
    long waitFrom = -1;    // the frames rendered when the wait under way came due
    Vantor::os::PlatformWindow* window = nullptr;
    std::unique_ptr<XTestDriver> driver;
    unsigned long windowId = 0;
    bool editorOpen = false;
    bool userClosed = false;
    bool ended = false;
    std::size_t left = 0;
    std::string title;
};
