// Message boxes as windows of the widget toolkit: the run-time back end of
// the dialog service. It lives apart from the rest of the os layer so that
// programs without windows (the updater) link no X11 or Cairo.
#pragma once

#include "platform/gui/CFrame.h"
#include "platform/os/DialogService.h"

#include <atomic>
#include <memory>
#include <string>

namespace Vantor {
namespace os {

class DialogFrame;

// Shows each box in a window of its own on the window thread, over the host
// window named by setBoxOwner (DialogService.h); the box takes the keyboard
// (Return answers OK or Yes, Escape OK or No). A box that only informs (OK
// alone) holds nobody: show returns at once. For a question the caller's
// thread waits for the answer, or until the question is taken down: then it
// returns at once, whatever the window thread is busy with, and the box goes
// at the thread's next turn. Boxes do not nest: each is looked after by a
// timer of the window thread, so that one box's question never waits for
// another's. While a menu's popup is shown no box opens: it comes once the
// popup is gone. An open box goes above the host window named anew (an
// editor closed and opened again), and above its owner's window whenever the
// host shows that again (hidden by the user's close, the same window) or
// raises it. Without a display, or when the window cannot open, the console
// service answers.
class WindowDialogService : public DialogService {
public:
    DialogAnswer show(const std::string& text, const std::string& title, DialogButtons buttons,
                      DialogIcon icon) override;

    struct Box;

private:
    // Opens box once no popup is shown, and looks after it until it is
    // answered or taken down. Window thread.
    static void showBox(const std::shared_ptr<Box>& box);
};

// The frame of one box, not yet opened; answer is set when a button is
// pressed. Tests draw it off-screen and find its buttons.
class DialogFrame : public VSTGUI::CFrame {
public:
    DialogFrame(const std::string& text, DialogButtons buttons, DialogIcon icon);
    // The button that gives answer, in frame coordinates (empty when absent).
    VSTGUI::CRect buttonRect(DialogAnswer answer) const;
    bool answered() const { return hasAnswer; }
    DialogAnswer answer() const { return chosen; }
    void choose(DialogAnswer value);

    int32_t onKeyDown(VSTGUI::VstKeyCode& key) override;
    // Closing the window gives the safe answer.
    void onPlatformCloseRequest() override;

private:
    DialogButtons buttons;
    VSTGUI::CRect rects[3];
    bool hasAnswer = false;
    DialogAnswer chosen = DialogAnswer::Ok;
};

// Installs a WindowDialogService as the dialog service.
void installWindowDialogs();

} // namespace os
} // namespace Vantor
