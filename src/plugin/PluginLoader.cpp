// The hosted instrument: loading through its entry, the extension probe,
// rendering with the silence detector, and capturing and restoring its state
// as an FXP/FXB image.
#include "plugin/PluginLoader.h"

#include "plugin/FxpInterface.h"
#include "plugin/PluginWindowEventsHandler.h"
#include "plugin/PresetBrowserVsti.h"
#include "platform/os/DialogService.h"
#include "platform/os/window/PlatformWindow.h"
#include "platform/os/window/WindowThread.h"
#include "platform/vst/VstPluginEntry.h"

#include <Poco/Format.h>

#include <algorithm>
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

// The calls that take the turn of life calls (PluginLoader::lifeLock).
bool isLifeCall(VstInt32 opcode)
{
    return opcode == effOpen || opcode == effClose || opcode == effSetChunk || opcode == effEditOpen ||
           opcode == effEditClose;
}

} // namespace

PluginLoader::~PluginLoader()
{
    // Nothing of this instrument's editor runs after this: a later open, the
    // pump, a turn under way on the window thread.
    Vantor::os::WindowThread::editors().discard(this);
    closeEditorWindow();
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
    // A lapsing claim wakes nobody: the wait looks again in slices.
    while (owner != std::thread::id() || (!first && (firstWaiting > 0 || claimFresh())))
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

bool LifeTurn::claimFromWindow()
{
    std::lock_guard<std::mutex> guard(lock_);
    const std::thread::id self = std::this_thread::get_id();
    if (takenFromCaller(self)) {
        claimed = std::chrono::steady_clock::now();
        return false;
    }
    owner = self;
    ++depth;
    claimed = {};
    return true;
}

void LifeTurn::renewClaim()
{
    std::lock_guard<std::mutex> guard(lock_);
    claimed = std::chrono::steady_clock::now();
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
    return owner != std::thread::id() || firstWaiting > 0;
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
    // GTK's and Qt's editors share the toolkit of a host that runs them.
    usesGLib = module && Vantor::os::findSymbol(module, "g_main_context_default");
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

// Runs work on the window thread with the turn of life calls, tried there
// and tried again at the editor's next turn while another thread has it: a
// thread that has it may wait for the window thread meanwhile. On the window
// thread itself, one try (its editor work holds the turn already).
void withTurnOnWindowThread(const std::function<void()>& work)
{
    Vantor::os::WindowThread::editors().callUntil(
        [&work] {
            if (!PluginLoader::lifeLock().claimFromWindow())
                return false;
            std::lock_guard<LifeTurn> turn(PluginLoader::lifeLock(), std::adopt_lock);
            work();
            return true;
        },
        PluginLoader::editorIdleMs);
}

} // namespace

void PluginLoader::openEditorWindow()
{
    if (!hasEditor())
        return;
    editorWanted = true;
    Vantor::os::WindowThread& windows = Vantor::os::WindowThread::editors();
    if (windows.isCurrent()) {
        // A GLib editor on a host's loop opens in a turn of its own (openLater).
        if ((usesGLib && windows.hostLoopRuns()) || !windows.mayRunHere() || !tryOpenHere())
            openLater();
        return;
    }
    windows.callUntil([this] { return tryOpenHere(); }, editorIdleMs);
}

bool PluginLoader::tryOpenHere()
{
    if (!editorWanted || editorWindow) {
        if (!editorWindow)
            letGoOfHostLoop();
        return true;
    }
    if (!lifeLock().claimFromWindow())
        return false;
    std::lock_guard<LifeTurn> turn(lifeLock(), std::adopt_lock);
    return openEditorHere();
}

void PluginLoader::openLater(unsigned delayMs)
{
    Vantor::os::WindowThread::editors().post([this] { openAtItsTurn(); }, this, delayMs);
}

void PluginLoader::openAtItsTurn()
{
    Vantor::os::WindowThread& windows = Vantor::os::WindowThread::editors();
    if (!windows.mayRunHere()) {
        openLater();
        return;
    }
    {
        // As every call into the editor, under the owner's lock, tried.
        std::unique_lock<std::recursive_mutex> guard;
        if (!tryEditorLock(guard)) {
            openLater();
            return;
        }
        // An instrument that no longer plays opens nothing: the hand-over
        // of what plays now, due, closes this one's as it comes.
        if (editorWanted && !editorWindow && editorStillWanted && !editorStillWanted(*this)) {
            openLater(editorIdleMs);
            return;
        }
        if (!(usesGLib && windows.onHostLoop())) {
            if (!tryOpenHere())
                openLater();
            return;
        }
    }
    // A GLib editor's open runs the host's loop itself, and the host may
    // wait there for a thread of its own that waits for Kel: it holds no
    // lock of Kel's, nor the turn, which it only keeps others from for a
    // moment (its claim lapses by itself).
    if (!editorWanted || editorWindow) {
        if (!editorWindow)
            letGoOfHostLoop();
        return;
    }
    if (!lifeLock().claimFromWindow()) {
        openLater();
        return;
    }
    lifeLock().unlock();
    lifeLock().renewClaim();
    const OutsideTurn outside;
    openEditorHere();
}

bool PluginLoader::openEditorHere()
{
    if (editorWindow || !hasEditor())
        return true;
    Vantor::os::WindowThread& windows = Vantor::os::WindowThread::editors();
    if (usesGLib) {
        // Where a host's loop runs GLib, this editor runs there: the loop
        // takes the work at its next turn.
        if (!claimsHostLoop) {
            claimsHostLoop = true;
            windows.claimHostLoop();
        }
        if (!windows.onHostLoop() && windows.hostLoopRuns())
            return false;
    } else if (windows.onHostLoop() && !windows.hostLoopClaimed()) {
        // Its own X connection serves it on Kel's own thread, which takes
        // the work back at the loop's next turn: the host's GUI waits
        // for none of its open.
        return false;
    }
    // Held by whoever brought the work here, so taken at once.
    std::unique_lock<LifeTurn> turn(lifeLock(), std::defer_lock);
    if (!OutsideTurn::active())
        turn.lock();
    std::unique_ptr<char[]> title(new char[nameScratchSize]());
    std::strcpy(title.get(), "---");
    dispatch(effGetEffectName, 0, 0, title.get());
    title[nameScratchSize - 1] = 0;
    windowDelegate = new PluginWindowEventsHandler(this);
    const Vantor::os::WindowRect place{windowRect[0], windowRect[1], windowRect[2], windowRect[3]};
    Vantor::os::PlatformWindow* window = Vantor::os::createPlatformWindow(place, title.get(), windowDelegate);
    if (!window) {
        delete windowDelegate;
        windowDelegate = nullptr;
        editorWanted = false;
        letGoOfHostLoop();
        return true;
    }
    attachEditor(window);
    return true;
}

bool PluginLoader::idlesHere() const
{
    return !(usesGLib && Vantor::os::WindowThread::editors().onHostLoop());
}

bool PluginLoader::tryEditorLock(std::unique_lock<std::recursive_mutex>& guard)
{
    if (std::recursive_mutex* lock = editorLock.load())
        guard = std::unique_lock<std::recursive_mutex>(*lock, std::try_to_lock);
    return !guard.mutex() || guard.owns_lock();
}

void PluginLoader::letGoOfHostLoop()
{
    if (!claimsHostLoop)
        return;
    claimsHostLoop = false;
    Vantor::os::WindowThread::editors().releaseHostLoop();
}

void PluginLoader::attachEditor(Vantor::os::PlatformWindow* window)
{
    if (editorWindow)
        return;
    editorWindow = window;
    editorOpen = true;
    sizeAsked = false;
    dispatch(effEditOpen, 0, 0, window->getPlatformHandle());
    ERect* rect = nullptr;
    dispatch(effEditGetRect, 0, 0, &rect);
    // An editor with no size, or one upside down, keeps the window's own;
    // one that asked for a size while it opened keeps what it asked for.
    if (!sizeAsked && rect && rect->right > rect->left && rect->bottom > rect->top) {
        const double x = windowRect[0];
        const double y = windowRect[1];
        window->setSize({x + rect->left, y + rect->top, x + rect->right, y + rect->bottom});
    }
    // Opened by Kel, at a change the host or the user made elsewhere: the
    // keyboard stays with the window the user types in.
    window->show(Vantor::os::WindowFocus::leave);
    // The first idle comes at once rather than at the timer's turn: a close
    // already waiting behind this open would otherwise reach an editor never
    // idled. Some editors draw on a thread of their own from their open
    // until their first idle, and their close frees what that thread draws
    // on before it stops it (LSP's); the idle ends the thread. A GLib editor
    // on the host's loop gets none (idlesHere).
    if (idlesHere())
        dispatch(effEditIdle);
    // Stopped on this thread by closeEditorHere before the loader can go.
    editorTimer = Vantor::os::WindowThread::editors().startTimer(editorIdleMs, [this] { pumpEditor(); }, this);
}

void PluginLoader::closeEditorWindow()
{
    editorWanted = false;
    if (editorOpen)
        withTurnOnWindowThread([this] { closeEditorHere(); });
}

void PluginLoader::closeEditorHere()
{
    if (!editorWindow)
        return;
    // Held by whoever brought the work here, so taken at once.
    std::lock_guard<LifeTurn> turn(lifeLock());
    Vantor::os::WindowThread::editors().stopTimer(editorTimer);
    editorTimer = 0;
    const Vantor::os::WindowRect place = editorWindow->getSize();
    if (place.right > place.left) {
        windowRect[0] = place.left;
        windowRect[1] = place.top;
        windowRect[2] = place.right;
        windowRect[3] = place.bottom;
    }
    dispatch(effEditClose);
    Vantor::os::PlatformWindow* window = editorWindow;
    editorWindow = nullptr;
    editorOpen = false;
    window->destroy();
    window->forget();
    delete windowDelegate;
    windowDelegate = nullptr;
    letGoOfHostLoop();
}

void PluginLoader::resizeEditorWindow(VstInt32 width, VstInt32 height)
{
    if (!editorOpen)
        return;
    Vantor::os::WindowThread::editors().call([this, width, height] {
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
    });
}

void PluginLoader::pumpEditor()
{
    // The owner may hold the lock while it waits for this thread: this turn
    // is skipped rather than waited for.
    std::unique_lock<std::recursive_mutex> guard;
    if (!tryEditorLock(guard))
        return;
    // The user may close the window among its events: they wait for the
    // turn of life calls, which this thread never waits for. A window no
    // longer wanted (its close could not be made when it was asked) closes.
    if (editorWindow) {
        if (lifeLock().claimFromWindow()) {
            std::lock_guard<LifeTurn> turn(lifeLock(), std::adopt_lock);
            if (!editorWanted)
                closeEditorHere();
            else
                editorWindow->processEvents();
        }
    }
    // The user may have closed the window just now.
    if (editorWindow && idlesHere())
        dispatch(effEditIdle);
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
