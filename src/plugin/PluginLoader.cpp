// The hosted instrument: loading through its entry, the extension probe,
// rendering with the silence detector, and capturing and restoring its state
// as an FXP/FXB image.
#include "plugin/PluginLoader.h"

#include "plugin/FxpInterface.h"
#include "plugin/PluginWindowEventsHandler.h"
#include "plugin/PresetBrowserVsti.h"
#include "platform/os/DialogService.h"
#include "platform/os/HostCall.h"
#include "platform/os/window/PlatformWindow.h"
#include "platform/os/window/WindowThread.h"
#include "platform/vst/VstPluginEntry.h"

#include <Poco/Format.h>
#include <Poco/Logger.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>

namespace {

void showLoadError(PluginLoader::LoadResult result, const char* path)
{
    Vantor::os::messageBox(PluginLoader::failureText(result, path), "Error", Vantor::os::DialogButtons::Ok,
                           Vantor::os::DialogIcon::Warning);
}

// Instruments write names longer than the published 24 or 28 bytes; they are
// read into a buffer far larger than any of them writes.
constexpr std::size_t nameScratchSize = 1024;

bool isBank(Poco::Int32 fxMagic)
{
    return fxMagic == FxpInterface::bankMagic || fxMagic == FxpInterface::bankChunkMagic;
}

// What a loader left with a host's loop that stopped keeps alive: the
// instrument it never closed, its window and what serves it (see
// ~PluginLoader), or the loader itself while its editor waits for its home
// (PluginLoader::leaveToHome). Kept where the process can reach them.
std::mutex keptLock;
std::vector<const void*>& kept()
{
    static std::vector<const void*>* const all = new std::vector<const void*>;
    return *all;
}

// The calls that take the turn of life calls (PluginLoader::lifeLock).
bool isLifeCall(VstInt32 opcode)
{
    return opcode == effOpen || opcode == effClose || opcode == effSetChunk || opcode == effEditOpen ||
           opcode == effEditClose;
}

} // namespace

PluginLoader::~PluginLoader()
{
    // Nothing of this instrument's editor runs after this (but the call on
    // this stack that deletes it): a later open, the pump, a turn under way
    // at either home (the editor may be moving from Kel's thread to the
    // host's loop), a look for the home on Kel's own thread.
    Vantor::os::WindowThread::editors().discard(this);
    Vantor::os::WindowThread::hostLoop().discard(this);
    Vantor::os::WindowThread& home = editorHome();
    editorWanted = false;
    whenClosed.clear();
    if (editorWindow && (home.isCurrent() || !home.running())) {
        // Closed now, in whatever turn of the home this is, or where the
        // home has ended (the last instance closed from inside the call
        // into this editor that now deletes it).
        std::lock_guard<LifeTurn> turn(lifeLock());
        closeHere();
    } else if (editorOpen) {
        home.callUntil(
            [this] {
                // A window whose call is on the home's stack is not closed
                // under it; the call's end deletes nothing more of this.
                return !editorWindow || (!inEditorCall() && closeHere());
            },
            editorIdleMs);
    }
    if (editorWindow && home.running()) {
        // The host left the loop this editor lives on: nothing of the guest
        // is called on another thread, where the host's toolkit may still
        // run. Its window leaves the screen; the instrument stays as it is,
        // never closed, and its library stays open.
        letGo();
        {
            std::lock_guard<std::mutex> guard(keptLock);
            kept().insert(kept().end(), {effect, editorWindow, windowDelegate});
        }
        Vantor::os::WindowThread::editors().release(this);
        Vantor::os::WindowThread::hostLoop().release(this);
        return;
    }
    // This plug-in's own instance (no library) closes without it: its close
    // waits for its request thread, which may be waiting for a turn.
    std::unique_lock<LifeTurn> turn(lifeLock(), std::defer_lock);
    if (module)
        turn.lock();
    if (effect) {
        dispatch(effClose);
        effect = nullptr;
    }
    PresetBrowserVsti::freeLibraryHandle(module);
    Vantor::os::WindowThread::editors().release(this);
    Vantor::os::WindowThread::hostLoop().release(this);
}

LifeTurn& PluginLoader::lifeLock()
{
    static LifeTurn turn;
    return turn;
}

bool PluginLoader::mayWaitForOthers()
{
    return !NoWaiting::active() && !lifeLock().held();
}

void LifeTurn::lock()
{
    std::unique_lock<std::mutex> guard(lock_);
    const std::thread::id self = std::this_thread::get_id();
    if (owner == self) {
        ++depth;
        return;
    }
    const bool first = FirstInLine::active();
    if (first)
        ++firstWaiting;
    // A lapsing claim or editor call wakes nobody: the wait looks again in
    // slices.
    while (owner != std::thread::id() || editorCallFresh(self) || (!first && (firstWaiting > 0 || claimFresh())))
        freed.wait_for(guard, std::chrono::milliseconds(5));
    if (first)
        --firstWaiting;
    owner = self;
    depth = 1;
}

bool LifeTurn::try_lock()
{
    std::lock_guard<std::mutex> guard(lock_);
    const std::thread::id self = std::this_thread::get_id();
    if (takenFromCaller(self))
        return false;
    owner = self;
    ++depth;
    return true;
}

bool LifeTurn::beginEditorCall(const void* library)
{
    std::lock_guard<std::mutex> guard(lock_);
    const std::thread::id self = std::this_thread::get_id();
    // Behind another home's call into the same library nothing is claimed:
    // a claim renewed at every try would keep the others out for as long as
    // that call lasts. Calls into two libraries' editors go on side by side.
    const auto sameLibrary = [&](const EditorCall& call) {
        return call.thread != self && call.library == library && fresh(call);
    };
    if (std::any_of(editorCalls.begin(), editorCalls.end(), sameLibrary))
        return false;
    if (owner != self && (owner != std::thread::id() || firstWaiting > 0)) {
        claimed = std::chrono::steady_clock::now();
        return false;
    }
    editorCalls.push_back({self, library});
    claimed = {};
    return true;
}

void LifeTurn::endEditorCall()
{
    std::lock_guard<std::mutex> guard(lock_);
    const std::thread::id self = std::this_thread::get_id();
    for (auto it = editorCalls.rbegin(); it != editorCalls.rend(); ++it) {
        if (it->thread == self) {
            editorCalls.erase(std::next(it).base());
            break;
        }
    }
    freed.notify_all();
}

void LifeTurn::pauseEditorCall(bool paused)
{
    std::lock_guard<std::mutex> guard(lock_);
    const std::thread::id self = std::this_thread::get_id();
    for (auto it = editorCalls.rbegin(); it != editorCalls.rend(); ++it) {
        if (it->thread == self) {
            it->paused += paused ? 1 : -1;
            break;
        }
    }
    freed.notify_all();
}

bool LifeTurn::fresh(const EditorCall& call) const
{
    return call.paused == 0;
}

bool LifeTurn::editorCallFresh(std::thread::id self) const
{
    return std::any_of(editorCalls.begin(), editorCalls.end(), [&](const EditorCall& call) {
        return call.thread != self && fresh(call);
    });
}

bool LifeTurn::held() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return owner == std::this_thread::get_id();
}

bool LifeTurn::takenFromCaller(std::thread::id self) const
{
    if (owner == self)
        return false;
    return owner != std::thread::id() || firstWaiting > 0 || editorCallFresh(self);
}

void LifeTurn::unlock()
{
    std::lock_guard<std::mutex> guard(lock_);
    if (--depth > 0)
        return;
    owner = std::thread::id();
    freed.notify_all();
}

bool LifeTurn::claimFresh() const
{
    return claimed != std::chrono::steady_clock::time_point{} &&
           std::chrono::steady_clock::now() - claimed < std::chrono::milliseconds(claimLapseMs);
}

std::string PluginLoader::failureText(LoadResult result, const char* path)
{
    const std::string file = path ? path : "";
    switch (result) {
    case libraryFailed:
        return Poco::format("Plugin file (%s) not found", file);
    case noEffect:
        return Poco::format("Plugin file (%s) load error", file);
    default:
        return {};
    }
}

PluginLoader::LoadResult PluginLoader::load(audioMasterCallback callback, const char* path, void* user, bool quiet)
{
    const audioMasterCallback hostToUse = callback ? callback : &PluginLoader::defaultHostCallback;
    bool libraryOpened = true;
    {
        // Released before a failure is shown: nobody else waits on a box.
        std::unique_lock<LifeTurn> turn(lifeLock(), std::defer_lock);
        if (path) {
            turn.lock();
            PresetBrowserVsti::freeLibraryHandle(module);
            std::string error;
            module = Vantor::os::openLibrary(path, error, Vantor::os::Unloading::never);
            libraryOpened = module != nullptr;
            for (const char* name : kHostedEntryNames) {
                void* entry = module ? Vantor::os::findSymbol(module, name) : nullptr;
                if (!entry)
                    continue;
                try {
                    const NoWaiting inside;
                    effect = reinterpret_cast<PluginEntryProc>(entry)(hostToUse);
                } catch (...) {
                    effect = nullptr;
                }
                break;
            }
        } else {
            AudioEffect* own = createEffectInstance(hostToUse);
            effect = own ? own->getAeffect() : nullptr;
        }
    }
    if (!libraryOpened) {
        if (!quiet)
            showLoadError(libraryFailed, path);
        return libraryFailed;
    }
    if (!effect) {
        if (!quiet)
            showLoadError(noEffect, path);
        return noEffect;
    }
    effect->user = user;
    hostCallback = hostToUse;
    usesGLib = module && Vantor::os::findSymbol(module, "g_main_context_default");
    decideHome();
    return loaded;
}

void PluginLoader::openAndProbe()
{
    dispatch(effOpen);
    char question[] = "hasKelExtensions";
    const VstIntPtr answer = dispatch(effCanDo, 0, 0, question);
    extensionVersion = static_cast<Poco::Int32>(static_cast<Poco::UInt32>(answer - extensionVersionBase));
    hasExtensions = answer >= extensionVersionBase;
    hasAssets = hasExtensions && dispatch(effVendorSpecific, extensionIndex, usesAssetsRequest) != 0;
}

namespace {

std::uint64_t nowMs()
{
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// The loaders whose editor calls are on this thread's stack, innermost last.
thread_local std::vector<PluginLoader*> editorCallStack;

} // namespace

Vantor::os::WindowThread& PluginLoader::editorHome() const
{
    return home.load() == Home::hostLoop ? Vantor::os::WindowThread::hostLoop() : Vantor::os::WindowThread::editors();
}

bool PluginLoader::decideHome()
{
    Home decided = home.load();
    if (decided != Home::undecided)
        return true;
    // GTK's and Qt's editors share the toolkit of a host that runs them:
    // their home is the host's GLib loop where one runs, as the process has
    // settled (WindowThread::glibEditors). Where none does (a host without
    // GLib, a thread that iterated GLib in a burst), they live on Kel's own
    // thread with the others, until a loop shows itself after all
    // (followGLibEditors).
    using Where = Vantor::os::WindowThread::GLibEditors;
    Home found = Home::own;
    if (usesGLib) {
        const Where where = Vantor::os::WindowThread::glibEditors();
        if (where == Where::undecided)
            return false;
        found = where == Where::hostLoop ? Home::hostLoop : Home::own;
    }
    home.compare_exchange_strong(decided, found);
    return true;
}

bool PluginLoader::followGLibEditors()
{
    using Where = Vantor::os::WindowThread::GLibEditors;
    if (!usesGLib || home.load() != Home::own)
        return true;
    const Where where = Vantor::os::WindowThread::glibEditors();
    if (where == Where::ownThread)
        return true;
    // A thread comes round that may be the host's loop: nothing of the
    // guest is called here meanwhile (its idle would run the host's sources
    // on this thread).
    if (where == Where::undecided)
        return false;
    // The host's loop is known: the editor moves there, its window closed
    // there and opened again while it is still asked for. Nothing of it
    // runs here any more.
    if (editorTimer)
        Vantor::os::WindowThread::editors().stopTimer(editorTimer);
    editorTimer = 0;
    home = Home::hostLoop;
    Vantor::os::WindowThread::hostLoop().post([this] { settleOnHostLoop(); }, this);
    return false;
}

void PluginLoader::settleOnHostLoop()
{
    Vantor::os::WindowThread& loop = Vantor::os::WindowThread::hostLoop();
    if (!loop.mayRunHere() || inEditorCall()) {
        loop.post([this] { settleOnHostLoop(); }, this, editorIdleMs);
        return;
    }
    if (editorWindow) {
        // What runs once the window has gone may free this loader.
        const bool mayGo = !whenClosed.empty();
        if (!closeHere()) {
            loop.post([this] { settleOnHostLoop(); }, this, editorIdleMs);
            return;
        }
        if (mayGo)
            return;
    }
    if (editorWanted)
        scheduleApply();
}

void PluginLoader::askForEditor(bool open, bool takeFocus, unsigned long askedAt)
{
    if (open && !hasEditor())
        return;
    if (open) {
        editorAskedAt = askedAt;
        editorTakesFocus = takeFocus;
    }
    editorWanted = open;
    if (open || editorOpen || editorBusy)
        scheduleApply();
}

void PluginLoader::scheduleApply(unsigned delayMs)
{
    if (applyDue.exchange(true))
        return;
    if (!decideHome()) {
        // Asked again once the host's loop had a moment to show itself.
        Vantor::os::WindowThread::editors().post(
            [this] {
                applyDue = false;
                scheduleApply();
            },
            this, 100);
        return;
    }
    editorHome().post([this] { applyEditor(); }, this, delayMs);
}

void PluginLoader::closedByUser()
{
    // Off the screen before anyone hears that it is no longer asked for.
    if (editorWindow && !editorHiddenNow)
        hideHere(true);
    editorWanted = false;
}

void PluginLoader::afterEditorClosed(std::function<void()> then, bool promptly)
{
    // One closure: then may free this loader the moment it runs.
    editorHome().post(
        [this, then, promptly] {
            // The editor moved to the host's loop meanwhile: asked there.
            if (!editorHome().isCurrent()) {
                afterEditorClosed(then, promptly);
                return;
            }
            if (promptly)
                closePromptly = true;
            // One whose editor call is on this stack (a host closing Kel
            // from inside it) goes at that call's end (dispose).
            if ((!editorWindow && !editorWanted) || inEditorCall()) {
                then();
                return;
            }
            whenClosed.push_back(then);
        },
        this);
}

void PluginLoader::leaveToHome()
{
    // Its owner goes: nothing of it reaches the owner any more.
    letGo();
    closePromptly = true;
    {
        std::lock_guard<std::mutex> guard(keptLock);
        kept().push_back(this);
    }
    Vantor::os::WindowThread& at = editorHome();
    at.release(this);
    at.post([this] { closeLeftAtHome(); }, this);
}

void PluginLoader::closeLeftAtHome()
{
    Vantor::os::WindowThread& at = editorHome();
    if (inEditorCall() || (editorWindow && (!at.mayRunHere() || !closeHere()))) {
        at.post([this] { closeLeftAtHome(); }, this, editorIdleMs);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(keptLock);
        kept().erase(std::remove(kept().begin(), kept().end(), this), kept().end());
    }
    delete this;
}

void PluginLoader::applyEditor()
{
    applyDue = false;
    Vantor::os::WindowThread& home = editorHome();
    // Nothing runs inside a host's call on its loop: the next turn does it.
    if (!home.mayRunHere()) {
        scheduleApply(editorIdleMs);
        return;
    }
    // A GLib instrument's editor on Kel's thread waits while a host's loop
    // may be showing itself, and moves to it once it is known.
    if (!followGLibEditors()) {
        if (this->home.load() == Home::own)
            scheduleApply(editorIdleMs);
        return;
    }
    // Set before what is asked is read: a thread that finds the editor
    // neither asked for nor in hand (holdsEditor) sees that nothing of it
    // is done here any more.
    editorBusy = true;
    const bool wanted = editorWanted;
    if (!wanted) {
        if (editorWindow && !editorHiddenNow)
            hideHere(false);
        // One opened that waited to show lets the others go.
        releaseScreen();
        editorBusy = false;
        return;
    }
    if (editorWindow && !editorHiddenNow) {
        editorBusy = false;
        return;
    }
    // An open waits for the host's outer loop (not inside a modal dialog),
    // for the owner (the instrument still plays) and for the turn of life
    // calls, claimed meanwhile. From here on the editor is one of those
    // that hold the screen; it shows once it is alone there.
    if (!home.outerLoop() || !joinScreen()) {
        editorBusy = false;
        scheduleApply(editorIdleMs);
        return;
    }
    if (editorWindow) {
        showHere(editorTakesFocus);
        editorBusy = false;
        return;
    }
    // The others' life calls keep out while the open runs.
    if (!lifeLock().beginEditorCall(module)) {
        releaseScreen();
        editorBusy = false;
        scheduleApply(5);
        return;
    }
    if (!openHere(editorTakesFocus))
        return;
    editorBusy = false;
}

bool PluginLoader::openHere(bool takeFocus)
{
    std::unique_ptr<char[]> title(new char[nameScratchSize]());
    std::strcpy(title.get(), "---");
    dispatch(effGetEffectName, 0, 0, title.get());
    title[nameScratchSize - 1] = 0;
    windowDelegate = new PluginWindowEventsHandler(this);
    const Vantor::os::WindowRect place{windowRect[0], windowRect[1], windowRect[2], windowRect[3]};
    Vantor::os::PlatformWindow* window = Vantor::os::createPlatformWindow(place, title.get(), windowDelegate);
    // What plays may have changed while the window was made.
    if (!window || !stillOnTurn()) {
        if (window) {
            window->destroy();
            window->forget();
        } else {
            editorWanted = false;
        }
        delete windowDelegate;
        windowDelegate = nullptr;
        releaseScreen();
        lifeLock().endEditorCall();
        // Still asked for: it opens when its turn comes back.
        if (editorWanted)
            scheduleApply(editorIdleMs);
        return true;
    }
    editorWindow = window;
    placedFor[0] = windowRect[0];
    placedFor[1] = windowRect[1];
    editorOpen = true;
    editorHiddenNow = false;
    closeDueMs = 0;
    sizeAsked = false;
    if (!callEditor(effEditOpen, 0, window->getPlatformHandle()))
        return false;
    ERect* rect = nullptr;
    dispatch(effEditGetRect, 0, 0, &rect);
    // An editor with no size, or one upside down, keeps the window's own;
    // one that asked for a size while it opened keeps what it asked for.
    if (!sizeAsked && rect && rect->right > rect->left && rect->bottom > rect->top) {
        const double x = windowRect[0];
        const double y = windowRect[1];
        window->setSize({x + rect->left, y + rect->top, x + rect->right, y + rect->bottom});
    }
    // Not on the screen until showHere, which may wait for the editor
    // before it to leave: until then it is what hides and closes.
    editorHiddenNow = true;
    closeDueMs = nowMs();
    if (stillOnTurn()) {
        showHere(takeFocus);
    } else {
        // Its turn passed while it opened: it never shows, and closes as a
        // hidden one does, unless its turn comes back first (then it shows
        // in this window).
        releaseScreen();
        scheduleApply(editorIdleMs);
    }
    // The first idle comes at once rather than at the timer's turn: a close
    // already waiting behind this open would otherwise reach an editor never
    // idled. Some editors draw on a thread of their own from their open
    // until their first idle, and their close frees what that thread draws
    // on before it stops it (LSP's); the idle ends the thread. A GLib editor
    // on the host's loop gets none: the loop runs its toolkit's events, and
    // a GTK editor's idle iterates the loop from inside Kel's turn, a turn
    // that a host quitting meanwhile never leaves.
    if (home.load() != Home::hostLoop && !callEditor(effEditIdle))
        return false;
    // Stopped here by closeHere before the loader can go.
    editorTimer = editorHome().startTimer(editorIdleMs, [this] { pumpEditor(); }, this);
    // The host's loop may stop coming round while the window stands there:
    // Kel's own thread looks.
    if (home.load() == Home::hostLoop)
        strandTimer = Vantor::os::WindowThread::editors().startTimer(
            strandLookMs, [this] { leaveStrandedScreen(); }, this);
    return true;
}

void PluginLoader::leaveStrandedScreen()
{
    Vantor::os::WindowThread::hostLoop().standIn(
        this,
        [this] {
            // Shown, or opened and holding the screen until it shows.
            if (!editorWindow || (editorHiddenNow && !screenHeld))
                return;
            if (!editorHiddenNow)
                hideHere(false);
            releaseScreen();
            Poco::Logger::get("Kel").warning(
                "PluginLoader: the host's main loop has not come round for " +
                std::to_string(loopStrandsEditorMs / 1000) +
                " s; the editor living there leaves the screen until it does");
            // Closed at the loop's next turn, or shown again while still
            // asked for.
            scheduleApply();
        },
        loopStrandsEditorMs);
}

void PluginLoader::showHere(bool takeFocus)
{
    // Another editor of the owner is on the screen, or on its way there
    // (its open under way): this one shows once that one has left, or
    // has lost its turn as its open returned.
    if (showingCount && showingCount->load() > 1) {
        scheduleApply(editorIdleMs);
        return;
    }
    // Where the user's editor stands now (editorMayOpen set windowRect):
    // the one before may have left another place than the one this window
    // was placed for, and it goes along.
    const double dx = windowRect[0] - placedFor[0];
    const double dy = windowRect[1] - placedFor[1];
    if (dx != 0 || dy != 0) {
        const Vantor::os::WindowRect place = editorWindow->getSize();
        editorWindow->setSize({place.left + dx, place.top + dy, place.right + dx, place.bottom + dy});
        placedFor[0] = windowRect[0];
        placedFor[1] = windowRect[1];
    }
    editorWindow->show(takeFocus ? Vantor::os::WindowFocus::take : Vantor::os::WindowFocus::leave,
                       editorAskedAt.load());
    editorHiddenNow = false;
    closeDueMs = 0;
    editorShowing = true;
}

bool PluginLoader::joinScreen()
{
    if (!screenHeld.exchange(true) && showingCount)
        ++*showingCount;
    if (editorMayOpen && !editorMayOpen(*this)) {
        releaseScreen();
        return false;
    }
    return true;
}

bool PluginLoader::stillOnTurn()
{
    return editorWanted && (!editorMayOpen || editorMayOpen(*this));
}

void PluginLoader::releaseScreen()
{
    if (screenHeld.exchange(false) && showingCount)
        --*showingCount;
}

void PluginLoader::hideHere(bool byUser)
{
    // The hide reads the user's last move first: the place is taken after it.
    editorWindow->hide();
    const Vantor::os::WindowRect place = editorWindow->getSize();
    if (place.right > place.left) {
        windowRect[0] = place.left;
        windowRect[1] = place.top;
        windowRect[2] = place.right;
        windowRect[3] = place.bottom;
    }
    placedFor[0] = windowRect[0];
    placedFor[1] = windowRect[1];
    editorHiddenNow = true;
    closeDueMs = nowMs() + hideToCloseMs;
    // Off the screen now: the next editor may take it.
    editorShowing = false;
    releaseScreen();
    if (editorHidden)
        editorHidden(*this, byUser);
}

bool PluginLoader::closeHere()
{
    if (editorWindow) {
        if (!editorHiddenNow)
            hideHere(false);
        // One that never showed holds the screen no more either.
        releaseScreen();
        if (!lifeLock().beginEditorCall(module))
            return false;
        editorHome().stopTimer(editorTimer);
        editorTimer = 0;
        {
            const OutsideTurn outside;
            editorCallStack.push_back(this);
            ++editorCalls;
            dispatch(effEditClose);
            --editorCalls;
            editorCallStack.pop_back();
        }
        lifeLock().endEditorCall();
        Vantor::os::WindowThread::editors().stopTimer(strandTimer);
        strandTimer = 0;
        Vantor::os::PlatformWindow* window = editorWindow;
        editorWindow = nullptr;
        editorOpen = false;
        window->destroy();
        window->forget();
        delete windowDelegate;
        windowDelegate = nullptr;
        closePromptly = false;
    }
    std::vector<std::function<void()>> then;
    then.swap(whenClosed);
    for (const auto& each : then)
        each();
    return true;
}

bool PluginLoader::callEditor(VstInt32 opcode, VstIntPtr value, void* ptr)
{
    {
        const OutsideTurn outside;
        editorCallStack.push_back(this);
        ++editorCalls;
        dispatch(opcode, 0, value, ptr);
        --editorCalls;
        editorCallStack.pop_back();
    }
    if (opcode == effEditOpen)
        lifeLock().endEditorCall();
    if (editorCalls > 0 || !disposeAfterCalls)
        return true;
    delete this;
    return false;
}

bool PluginLoader::inEditorCall() const
{
    return std::find(editorCallStack.begin(), editorCallStack.end(), this) != editorCallStack.end();
}

PluginLoader* PluginLoader::callingEditor()
{
    return editorCallStack.empty() ? nullptr : editorCallStack.back();
}

PluginLoader::EditorCallPause::EditorCallPause() : paused(!editorCallStack.empty())
{
    if (paused)
        lifeLock().pauseEditorCall(true);
}

PluginLoader::EditorCallPause::~EditorCallPause()
{
    if (paused)
        lifeLock().pauseEditorCall(false);
}

void PluginLoader::dispose(PluginLoader* loader)
{
    if (!loader)
        return;
    if (!loader->inEditorCall()) {
        delete loader;
        return;
    }
    loader->letGo();
    loader->disposeAfterCalls = true;
}

void PluginLoader::letGo()
{
    // Off the screen now, its place no longer the owner's to keep; the
    // window itself goes with the editor's close.
    if (editorWindow && !editorHiddenNow) {
        editorWindow->hide();
        editorHiddenNow = true;
        closeDueMs = nowMs();
    }
    Vantor::os::WindowThread::editors().stopTimer(strandTimer);
    strandTimer = 0;
    if (effect)
        effect->user = nullptr;
    editorLock = nullptr;
    editorHidden = nullptr;
    editorMayOpen = nullptr;
    editorShowing = false;
    releaseScreen();
    showingCount = nullptr;
    editorWanted = false;
    whenClosed.clear();
}

bool PluginLoader::tryEditorLock(std::unique_lock<std::recursive_mutex>& guard)
{
    if (std::recursive_mutex* lock = editorLock.load())
        guard = std::unique_lock<std::recursive_mutex>(*lock, std::try_to_lock);
    return !guard.mutex() || guard.owns_lock();
}

void PluginLoader::resizeEditorWindow(VstInt32 width, VstInt32 height)
{
    // At once inside a call into this editor, or in a turn of its home:
    // not inside a host's call on the host's loop, where another thread may
    // stand in for that loop meanwhile (leaveStrandedScreen).
    Vantor::os::WindowThread& home = editorHome();
    if (!home.isCurrent() || (!inEditorCall() && !home.mayRunHere())) {
        if (editorOpen || editorWanted)
            home.post([this, width, height] { resizeEditorWindow(width, height); }, this);
        return;
    }
    if (!editorWindow)
        return;
    Vantor::os::WindowRect place = editorWindow->getSize();
    if (place.right <= place.left) {
        place.left = windowRect[0];
        place.top = windowRect[1];
    }
    place.right = place.left + width;
    place.bottom = place.top + height;
    editorWindow->setSize(place);
    sizeAsked = true;
    windowRect[0] = place.left;
    windowRect[1] = place.top;
    windowRect[2] = place.right;
    windowRect[3] = place.bottom;
}

void PluginLoader::pumpEditor()
{
    // A GLib instrument's editor on Kel's thread is not idled while a host's
    // loop may be showing itself, and leaves once it is known.
    if (!editorWindow || !followGLibEditors())
        return;
    // A hidden window no longer asked for closes once its time has come,
    // or at once for an owner that goes.
    if (editorHiddenNow && !editorWanted) {
        if ((closePromptly || nowMs() >= closeDueMs) && !inEditorCall())
            closeHere();
        return;
    }
    // The owner may hold the lock for long (a restore): this turn is
    // skipped rather than waited for.
    std::unique_lock<std::recursive_mutex> guard;
    if (!tryEditorLock(guard))
        return;
    // The user may close the window among its events. A window no longer
    // asked for (its close came while a turn was under way) hides.
    if (!editorWanted && !editorHiddenNow)
        hideHere(false);
    else
        editorWindow->processEvents();
    if (editorWindow && !editorHiddenNow && home.load() != Home::hostLoop)
        callEditor(effEditIdle);
}

void PluginLoader::processReplacing(float** inputs, float** outputs, VstInt32 frames, bool endsBlock)
{
    if (!effect)
        return;
    effect->processReplacing(effect, inputs, outputs, frames);
    if (!watchSilence) {
        blockSounded = false;
        return;
    }
    for (VstInt32 channel = 0; channel < effect->numOutputs && !blockSounded; ++channel) {
        const float* samples = outputs[channel];
        for (VstInt32 frame = 0; frame < frames; ++frame) {
            if (samples[frame] > silenceThreshold || samples[frame] < -silenceThreshold) {
                blockSounded = true;
                break;
            }
        }
    }
    if (!endsBlock)
        return;
    if (blockSounded) {
        silent = false;
    } else {
        silent = true;
        watchSilence = false;
    }
    blockSounded = false;
}

void PluginLoader::suspend()
{
    if (effect && active)
        dispatch(effMainsChanged, 0, 0);
}

void PluginLoader::resume()
{
    if (effect)
        dispatch(effMainsChanged, 0, 1);
}

void PluginLoader::setProgram(VstInt32 program)
{
    dispatch(effSetProgram, 0, program);
    // As if the instrument told its host itself, which may call Kel back.
    const NoWaiting inside;
    if (hostCallback)
        hostCallback(effect, audioMasterUpdateDisplay, 0, 0, nullptr, 0);
}

VstIntPtr PluginLoader::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    if (!effect)
        return 0;
    if (opcode == effMainsChanged)
        active = value != 0;
    // This plug-in's own instance (no library) shares nothing a turn guards,
    // and its close waits for its request thread, which may wait for a turn.
    std::unique_lock<LifeTurn> turn(lifeLock(), std::defer_lock);
    if (module && isLifeCall(opcode) && !OutsideTurn::active())
        turn.lock();
    const NoWaiting inside;
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

bool PluginLoader::saveState(FxpInterface& out)
{
    out.releaseData();
    if (!effect)
        return false;
    const bool chunks = (effect->flags & effFlagsProgramChunks) != 0;

    FxpInterface::Header header{};
    header.chunkMagic = FxpInterface::chunkMagicCcnK;
    header.fxMagic = chunks ? FxpInterface::programChunkMagic : FxpInterface::programMagic;
    header.version = 1;
    header.fxID = effect->uniqueID;
    header.fxVersion = effect->version;
    header.count = chunks ? effect->numPrograms : effect->numParams;

    // The payload is copied at once: the pointer an instrument answers
    // effGetChunk with stays valid only until its next call.
    std::unique_ptr<unsigned char[]> payload;
    Poco::Int32 size = 0;
    if (chunks) {
        void* chunk = nullptr;
        const VstIntPtr length = dispatch(effGetChunk, 1, 0, &chunk);
        if (chunk && length > 0 && length <= 0x7fffffff - FxpInterface::byteSizeOverhead - 4) {
            size = static_cast<Poco::Int32>(length);
            payload.reset(new unsigned char[static_cast<std::size_t>(size)]);
            std::memcpy(payload.get(), chunk, static_cast<std::size_t>(size));
        }
    } else {
        const Poco::Int32 count = std::max(effect->numParams, 0);
        size = 4 * count;
        payload.reset(new unsigned char[static_cast<std::size_t>(size) + 1]);
        for (Poco::Int32 i = 0; i < count; ++i)
            FxpInterface::putParameter(payload.get(), i, effect->getParameter(effect, i));
    }

    std::unique_ptr<char[]> name(new char[nameScratchSize]());
    dispatch(effGetProgramName, 0, 0, name.get());
    if (name[0] == 0) {
        const VstIntPtr program = dispatch(effGetProgram);
        std::memset(name.get(), 0, nameScratchSize);
        dispatch(effGetProgramNameIndexed, static_cast<VstInt32>(program), 0, name.get());
    }
    name[nameScratchSize - 1] = 0;
    std::strncpy(header.name, name.get(), sizeof header.name);

    out.header = header;
    if (!out.isValid())
        return false;
    out.data = payload.release();
    out.size = size;
    out.ownsData = out.data != nullptr;
    out.header.byteSize = size + FxpInterface::byteSizeOverhead;
    return true;
}

void PluginLoader::loadState(const FxpInterface& image, bool selectFirstProgram)
{
    if (!effect)
        return;
    // The parameters are set straight through the effect: the instrument
    // may call its host from there too.
    const NoWaiting inside;
    // The image's name, terminated: its 28-byte field need not be.
    char name[sizeof image.header.name + 1] = {};
    std::memcpy(name, image.header.name, sizeof image.header.name);

    // Instruments expect a suspend only after a resume: a fresh one is
    // restored as it is and resumed below.
    suspend();
    if (effect->flags & effFlagsProgramChunks) {
        // Some instruments read the chunk as text: a zero byte follows it.
        const std::size_t size = image.data && image.size > 0 ? static_cast<std::size_t>(image.size) : 0;
        std::unique_ptr<unsigned char[]> buffer(new unsigned char[size + 1]);
        if (size)
            std::memcpy(buffer.get(), image.data, size);
        buffer[size] = 0;
        if (isBank(image.header.fxMagic)) {
            if (dispatch(effSetChunk, 0, static_cast<VstIntPtr>(size), buffer.get()) && selectFirstProgram)
                setProgram(0);
        } else if (dispatch(effSetChunk, 1, static_cast<VstIntPtr>(size), buffer.get())) {
            dispatch(effSetProgramName, 0, 0, name);
        }
    } else {
        const Poco::Int32 count = std::min(image.parameterCount(), std::max(effect->numParams, 0));
        for (Poco::Int32 i = 0; i < count; ++i)
            effect->setParameter(effect, i, image.parameter(i));
        dispatch(effSetProgramName, 0, 0, name);
    }
    resume();
}

VstIntPtr PluginLoader::defaultHostCallback(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void* ptr, float)
{
    static VstTimeInfo timeInfo = [] {
        VstTimeInfo info;
        std::memset(&info, 0, sizeof(info));
        info.sampleRate = 44100.0;
        info.tempo = 120.0;
        info.timeSigNumerator = 4;
        info.timeSigDenominator = 4;
        info.flags = kVstTempoValid;
        return info;
    }();
    // The Cockos host-extension lookup: no extension function here.
    if (static_cast<Poco::UInt32>(opcode) == 0xDEADBEEFu && static_cast<Poco::UInt32>(index) == 0xDEADF00Du)
        return 0;
    switch (opcode) {
    case audioMasterVersion:
        return kVstVersion;
    case audioMasterGetTime:
        timeInfo.samplePos += 1000.0;
        return reinterpret_cast<VstIntPtr>(&timeInfo);
    case audioMasterGetSampleRate:
        return 44100;
    case audioMasterGetBlockSize:
        return 1024;
    case audioMasterGetVendorString:
        if (ptr)
            std::strcpy(static_cast<char*>(ptr), "Vantor");
        return 1;
    case audioMasterGetProductString:
        if (ptr)
            std::strcpy(static_cast<char*>(ptr), "Kel");
        return 1;
    case audioMasterGetDirectory:
        return reinterpret_cast<VstIntPtr>("/VST");
    default:
        return 1;
    }
}

bool readMappedControl(const Kel::Synth& synth, AEffect* effect, int index, float& value)
{
    if (index < 0 || index >= Kel::Synth::userControlCount)
        return false;
    const Poco::Int32 mapped = synth.userControls[static_cast<std::size_t>(index)];
    if (mapped < 0)
        return false;
    value = effect && mapped < effect->numParams ? effect->getParameter(effect, mapped) : 0.0f;
    return true;
}
