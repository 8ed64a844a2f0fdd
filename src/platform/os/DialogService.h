// Modal message boxes without an owner window: errors, notices and questions.
// The service is injectable so that tests script the answers and record the
// calls; the default one writes a log line and standard error and gives the
// safe answer (OK, No), which is also what a headless updater needs.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Vantor {
namespace os {

enum class DialogButtons { Ok, YesNo };
enum class DialogIcon { Warning, Question, Error, Information };
enum class DialogAnswer { Ok, Yes, No };

class DialogService {
public:
    virtual ~DialogService() = default;
    // Shows one modal box and returns the user's answer. May be called from any thread.
    virtual DialogAnswer show(const std::string& text, const std::string& title,
                              DialogButtons buttons, DialogIcon icon) = 0;
};

// The service in use; never null.
DialogService& dialogs();

// Installs a service and returns the previous one (tests put theirs in and
// restore the old one); null restores the default service.
std::shared_ptr<DialogService> installDialogService(std::shared_ptr<DialogService> service);

// The host window boxes are shown over: each open editor names the window it
// sits in (an X11 window id) under a key of its own, and 0 when it closes;
// boxes go over the window named last of those still named (0: none, the
// middle of the screen). Any thread.
void setBoxOwner(const void* key, unsigned long window);
unsigned long boxOwner();

// Shorthand for dialogs().show(...). A question of an owner whose questions
// were taken down gets the safe answer (OK, No) without a box.
DialogAnswer messageBox(const std::string& text, const std::string& title,
                        DialogButtons buttons, DialogIcon icon);

// Whose questions a thread asks: while a DialogOwner lives on a thread, the
// boxes that thread shows are owner's, and takeDownQuestions(owner) ends
// them. Made and destroyed on the asking thread; the innermost one counts.
class DialogOwner {
public:
    explicit DialogOwner(const void* owner);
    ~DialogOwner();
    DialogOwner(const DialogOwner&) = delete;
    DialogOwner& operator=(const DialogOwner&) = delete;

private:
    const void* owner;
    std::shared_ptr<std::atomic<bool>> takenDown;
    DialogOwner* outer;
    friend void takeDownQuestions(const void* owner);
    friend std::shared_ptr<const std::atomic<bool>> questionTakenDown();
};

// Any thread, and it never waits for a box: every question of owner still
// open takes its safe answer (OK, No) and its box goes, and each later one
// of owner's DialogOwner scopes alive now gets the safe answer at once. How
// a window, an instance or a library that goes lets go of its questions.
void takeDownQuestions(const void* owner);

// For a service whose boxes wait for the user: the flag that tells that the
// calling thread's question was taken down (a box polls it, on any thread,
// and ends with the safe answer). Null outside a DialogOwner scope.
std::shared_ptr<const std::atomic<bool>> questionTakenDown();

// The default service: without a desktop a box cannot be answered, so it
// writes "title: text" to standard error and a log line, and gives the safe
// answer (OK, No).
class ConsoleDialogService : public DialogService {
public:
    DialogAnswer show(const std::string& text, const std::string& title, DialogButtons buttons,
                      DialogIcon icon) override;
};

// Answers from a script, in order, and records every box shown. An exhausted
// script answers with the safe answer.
class RecordingDialogService : public DialogService {
public:
    struct Call {
        std::string text;
        std::string title;
        DialogButtons buttons;
        DialogIcon icon;
    };

    explicit RecordingDialogService(std::vector<DialogAnswer> script = {});
    DialogAnswer show(const std::string& text, const std::string& title,
                      DialogButtons buttons, DialogIcon icon) override;
    std::vector<Call> calls() const;
    void script(std::vector<DialogAnswer> answers);

private:
    mutable std::mutex lock;
    std::vector<DialogAnswer> answers;
    std::vector<Call> recorded;
};

} // namespace os
} // namespace Vantor
