// The window kel-play gives a plug-in's editor with --gui, as a Linux host
// gives it: a top-level X11 window of the size effEditGetRect names, titled
// with the plug-in's product, its id handed to effEditOpen; effEditIdle
// from the window's loop some sixty times a second; the timed actions
// performed on it through XTest; PNGs of it; effEditClose at the end or when
// the user closes the window.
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

class VstHost;
class XTestDriver;

class EditorSession : private Vantor::os::IPlatformWindowDelegate {
public:
    using Clock = std::chrono::steady_clock;

    EditorSession(VstHost& host, const ActionScript& script);
    ~EditorSession() override;
    EditorSession(const EditorSession&) = delete;
    EditorSession& operator=(const EditorSession&) = delete;

    // Opens the window and the editor in it and shows it; false with error
    // set when there is no display or no XTEST.
    bool open(const std::string& title, std::string& error);
    // Idles the editor and performs the actions at their times from start
    // until finished() says the audio is done or the user closes the window;
    // then the screenshot, if screenshot is not empty. 0, or the exit code
    // of a PNG that could not be written (error set).
    int run(Clock::time_point start, const std::function<bool()>& finished, const std::string& screenshot,
            std::string& error);
    // effEditClose and the window gone; also done by the destructor.
    void close();

    bool closedByUser() const { return userClosed; }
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
    bool perform(const ActionScript::Action& action, std::string& error);
    // A PNG of the window after idles rounds.
    bool shoot(const std::string& path, int idles, std::string& error);

    VstHost& host;
    const ActionScript& script;
    Vantor::os::PlatformWindow* window = nullptr;
    std::unique_ptr<XTestDriver> driver;
    unsigned long windowId = 0;
    bool editorOpen = false;
    bool userClosed = false;
    std::size_t left = 0;
    std::string title;
};
