// The default dialog service and the recording one used by tests.
#include "platform/os/DialogService.h"

#include <Poco/Logger.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace Vantor {
namespace os {

namespace {

std::mutex serviceLock;
// Call it with serviceLock held; the console service is made on first use.
std::shared_ptr<DialogService>& currentService()
{
    static std::shared_ptr<DialogService> service = std::make_shared<ConsoleDialogService>();
    return service;
}

// The DialogOwner scopes alive, on every thread; guarded by ownersLock.
std::mutex ownersLock;
// The pointers do not own the scopes. Each scope adds itself when built and removes itself when
// destroyed, both under ownersLock, so takeDownQuestions() does not meet a dead one.
std::vector<DialogOwner*>& liveOwners()
{
    static std::vector<DialogOwner*> owners;
    return owners;
}

// The calling thread's innermost scope.
thread_local DialogOwner* currentOwner = nullptr;

// The editors' windows, in the order they were named.
std::mutex ownerLock;
std::vector<std::pair<const void*, unsigned long>>& owners()
{
    static std::vector<std::pair<const void*, unsigned long>> named;
    return named;
}

} // namespace

DialogOwner::DialogOwner(const void* owner)
    : owner(owner), takenDown(std::make_shared<std::atomic<bool>>(false)), outer(currentOwner)
{
    // Registered under the lock that takeDownQuestions takes: a take-down
    // either marks this scope or comes before it, and then whatever the owner
    // did before it (asked its thread to stop, say) is seen by this thread.
    std::lock_guard<std::mutex> guard(ownersLock);
    liveOwners().push_back(this);
    currentOwner = this;
}

// Scopes nest like a stack within a thread: destroy them on the thread that made them, innermost
// first, or currentOwner is set to the wrong scope.
DialogOwner::~DialogOwner()
{
    std::lock_guard<std::mutex> guard(ownersLock);
    auto& owners = liveOwners();
    owners.erase(std::remove(owners.begin(), owners.end(), this), owners.end());
    currentOwner = outer;
}

// Marks each live scope of owner, on whatever thread it is, and returns without waiting for an
// open box to close. A scope made later starts with a fresh flag.
void takeDownQuestions(const void* owner)
{
    std::lock_guard<std::mutex> guard(ownersLock);
    for (DialogOwner* scope : liveOwners())
        if (scope->owner == owner)
            scope->takenDown->store(true);
}

// Gives the flag of the innermost scope, or null outside any scope. It needs no lock because
// currentOwner belongs to the calling thread, and the shared pointer keeps the flag alive after
// the scope has ended.
std::shared_ptr<const std::atomic<bool>> questionTakenDown()
{
    if (!currentOwner)
        return nullptr;
    return currentOwner->takenDown;
}

void setBoxOwner(const void* key, unsigned long window)
{
    std::lock_guard<std::mutex> guard(ownerLock);
    auto& named = owners();
    // The old entry goes first, so naming a window again moves it to the end, and window 0 just
    // removes it. After A=1, B=2, A=3 boxOwner() gives 3; after A=0 it gives 2.
    named.erase(std::remove_if(named.begin(), named.end(), [key](const auto& entry) { return entry.first == key; }),
                named.end());
    if (window)
        named.emplace_back(key, window);
}

unsigned long boxOwner()
{
    std::lock_guard<std::mutex> guard(ownerLock);
    return owners().empty() ? 0 : owners().back().second;
}

DialogAnswer ConsoleDialogService::show(const std::string& text, const std::string& title, DialogButtons buttons,
                                        DialogIcon)
{
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    Poco::Logger::get("Kel").notice("DialogService::show() " + title + ": " + text);
    // Nobody is asked, so a yes/no question gets No and anything else Ok.
    return buttons == DialogButtons::YesNo ? DialogAnswer::No : DialogAnswer::Ok;
}

DialogService& dialogs()
{
    std::lock_guard<std::mutex> guard(serviceLock);
    return *currentService();
}

std::shared_ptr<DialogService> installDialogService(std::shared_ptr<DialogService> service)
{
    std::lock_guard<std::mutex> guard(serviceLock);
    // This copy keeps the old service alive through the assignment and hands it to the caller for
    // restoring.
    auto previous = currentService();
    currentService() = service ? std::move(service) : std::make_shared<ConsoleDialogService>();
    return previous;
}

DialogAnswer messageBox(const std::string& text, const std::string& title,
                        DialogButtons buttons, DialogIcon icon)
{
    // Fetched once and kept, so the checks before and after the box look at the same flag.
    const std::shared_ptr<const std::atomic<bool>> takenDown = questionTakenDown();
    const DialogAnswer safe = buttons == DialogButtons::YesNo ? DialogAnswer::No : DialogAnswer::Ok;
    // The owner went before the box was shown, so it is not shown at all.
    if (takenDown && takenDown->load()) {
        Poco::Logger::get("Kel").information("DialogService: not asked, its owner went: " + title + ": " + text);
        return safe;
    }
    std::shared_ptr<DialogService> service;
    {
        std::lock_guard<std::mutex> guard(serviceLock);
        // Copying the pointer lets show() run without the lock, which it may hold up for as long
        // as the user thinks. It also keeps the service alive if another thread installs a new one
        // meanwhile.
        service = currentService();
    }
    const DialogAnswer answer = service->show(text, title, buttons, icon);
    // Any other answer cannot be the safe one given for a take-down, so it is returned without
    // this log entry.
    if (takenDown && takenDown->load() && answer == safe)
        Poco::Logger::get("Kel").information("DialogService: taken down with its safe answer, its owner went: " +
                                             title + ": " + text);
    return answer;
}

RecordingDialogService::RecordingDialogService(std::vector<DialogAnswer> script)
    : answers(std::move(script))
{
}

DialogAnswer RecordingDialogService::show(const std::string& text, const std::string& title,
                                          DialogButtons buttons, DialogIcon icon)
{
    std::lock_guard<std::mutex> guard(lock);
    // Recorded before an answer is picked, so calls() also shows questions asked after the script
    // ran out. Those get No for a yes/no question and Ok otherwise.
    recorded.push_back({text, title, buttons, icon});
    if (answers.empty())
        return buttons == DialogButtons::YesNo ? DialogAnswer::No : DialogAnswer::Ok;
    DialogAnswer answer = answers.front();
    answers.erase(answers.begin());
    return answer;
}

std::vector<RecordingDialogService::Call> RecordingDialogService::calls() const
{
    std::lock_guard<std::mutex> guard(lock);
    return recorded;
}

void RecordingDialogService::script(std::vector<DialogAnswer> script)
{
    std::lock_guard<std::mutex> guard(lock);
    // Replaces the answers not yet used; the calls recorded so far are kept.
    answers = std::move(script);
}

} // namespace os
} // namespace Vantor
