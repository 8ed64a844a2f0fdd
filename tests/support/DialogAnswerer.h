// The person at the screen for a program under test that asks questions in
// message boxes of its own windows (the toolkit's DialogFrame): while the
// program runs, a thread with its own connection to the X server waits for
// each box (a viewable window with the box's title), clicks the button of the
// next answer through XTest, and waits for the box to go before looking for
// the next one. Needed wherever the program's own event loop cannot answer,
// since the thread that asked waits for the box.
//
//   DialogAnswerer answerer(server.display(), "Removing plugin", text, DialogButtons::YesNo,
//                           {DialogAnswer::No, DialogAnswer::Yes});
//   const ProgramRun run = ProgramRun::start(...);   // shows the two boxes
//   EXPECT_EQ(answerer.finish(), 2u) << answerer.problem();
//
// Threads: construct and finish on one thread; the answering runs on the
// object's own. Its connection is closed by finish(), on the caller's thread:
// without XInitThreads two threads must not open or close connections at
// once (the X extension libraries keep a list of connections unguarded), and
// the box the answer closes closes its own connection on the program's
// thread.
#pragma once

#include "platform/os/DialogService.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct _XDisplay;
class XTestDriver;

// The first viewable window named title (WM_NAME) at or under root, searched
// depth first; 0 when none is.
unsigned long findViewableWindow(_XDisplay* display, const std::string& title);
// Waits until box (a viewable window named title) has the keyboard, which a
// box takes as it handles its being shown; false when the box went first.
bool waitForKeyboard(_XDisplay* display, unsigned long box, const std::string& title);

class DialogAnswerer {
public:
    // Starts answering boxes titled title that show text with buttons, one
    // after another with answers. The text decides the box's height, hence
    // where its buttons are: model boxes are laid out here, on the caller's
    // thread.
    DialogAnswerer(const std::string& display, const std::string& title, const std::string& text,
                   Vantor::os::DialogButtons buttons, std::vector<Vantor::os::DialogAnswer> answers);
    // finish()
    ~DialogAnswerer();
    DialogAnswerer(const DialogAnswerer&) = delete;
    DialogAnswerer& operator=(const DialogAnswerer&) = delete;

    // Stops waiting for boxes still to come (call it once the program has
    // ended) and gives the number of boxes answered (clicked).
    std::size_t finish();
    // What kept a box from being answered; empty when nothing did. Read after finish().
    const std::string& problem() const { return failure; }

private:
    void answerAll(const std::string& display);
    // Waits a poll's length; false once finish() was called, or when the
    // wait that began at since has lasted longer than a test waits for a window.
    bool pause(std::chrono::steady_clock::time_point since);
    bool stopRequested();

    const std::string title;
    std::vector<std::pair<int, int>> centres;   // of the buttons to click, in the boxes' coordinates
    std::atomic<std::size_t> answered{0};
    std::string failure;
    std::mutex lock;   // stopping
    std::condition_variable stopped;
    bool stopping = false;
    std::thread worker;
    // Made on the worker, closed by finish() once the worker has ended.
    std::unique_ptr<XTestDriver> driver;
};
