// The host kel-play and the tests drive plug-ins with.
#include "host/VstHost.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

namespace {

// The host whose entry call is running on this thread: during the entry the
// effect does not exist yet, so its user field cannot lead back to the host.
thread_local VstHost* creatingHost = nullptr;

} // namespace

VstHost::VstHost()
{
    // A plain C struct with no initialisers: zeroing starts samplePos at 0 and clears the fields
    // that answer never fills.
    std::memset(&timeInfo, 0, sizeof(timeInfo));
}

VstHost::~VstHost()
{
    // The effect goes first: its dispatcher is code inside the library, so effClose must run while
    // that is still loaded.
    close();
    Vantor::os::closeLibrary(library);
}

const char* const VstHost::entryNames[3] = {"VSTPluginMain", "main", "MAIN"};

bool VstHost::load(const std::string& path, const std::string& entryName)
{
    library = Vantor::os::openLibrary(path, failure);
    if (!library)
        return false;
    if (!entryName.empty()) {
        entry = reinterpret_cast<PluginEntryProc>(Vantor::os::findSymbol(library, entryName.c_str()));
        if (!entry) {
            failure = path + " exports no " + entryName;
            return false;
        }
        entryFound = entryName;
        return true;
    }
    // The first name found wins: a library exporting both VSTPluginMain and main is entered
    // through VSTPluginMain.
    for (const char* name : entryNames) {
        entry = reinterpret_cast<PluginEntryProc>(Vantor::os::findSymbol(library, name));
        if (entry) {
            entryFound = name;
            return true;
        }
    }
    failure = path + " exports none of VSTPluginMain, main and MAIN";
    return false;
}

AEffect* VstHost::create()
{
    if (!entry)
        return nullptr;
    // Set before the call because the entry may already ask the host something, such as its
    // version; hostCallback falls back on this pointer until the effect's user field is set.
    creatingHost = this;
    try {
        plugin = entry(&VstHost::hostCallback);
    } catch (const std::exception& e) {
        failure = std::string("the entry threw: ") + e.what();
        plugin = nullptr;
    } catch (...) {
        failure = "the entry threw";
        plugin = nullptr;
    }
    // Reached on every path, since both catch blocks swallow the exception. From here on the user
    // field leads callbacks to this host.
    creatingHost = nullptr;
    if (plugin)
        plugin->user = this;
    return plugin;
}

void VstHost::start(float sampleRate, VstInt32 blockSize)
{
    // Stored before the first dispatch: the plug-in may ask for rate or block size while it
    // handles effOpen, and answer returns these fields.
    rate = sampleRate;
    block = blockSize;
    dispatch(effOpen);
    dispatch(effSetSampleRate, 0, 0, nullptr, sampleRate);
    dispatch(effSetBlockSize, 0, blockSize);
    dispatch(effMainsChanged, 0, 1);
}

VstIntPtr VstHost::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    // Without an effect every request answers 0, so start and the text getters do nothing harmful
    // before create or after close.
    return plugin ? plugin->dispatcher(plugin, opcode, index, value, ptr, opt) : 0;
}

void VstHost::midi(unsigned char status, unsigned char data1, unsigned char data2, VstInt32 deltaFrames)
{
    VstMidiEvent event;
    std::memset(&event, 0, sizeof(event));
    event.type = kVstMidiType;
    event.byteSize = sizeof(VstMidiEvent);
    event.deltaFrames = deltaFrames;
    event.midiData[0] = static_cast<char>(status);
    event.midiData[1] = static_cast<char>(data1);
    event.midiData[2] = static_cast<char>(data2);
    // Stored by value. Pointers to the elements are taken only in render, when the vector no
    // longer grows and cannot move them.
    pendingMidi.push_back(event);
}

VstHost::Channels VstHost::render(VstInt32 frames)
{
    Channels outputs(static_cast<std::size_t>(plugin ? plugin->numOutputs : 0),
                     std::vector<float>(static_cast<std::size_t>(frames)));
    if (!plugin)
        return outputs;
    // Silent inputs of one block each, used again for every block of the loop.
    std::vector<std::vector<float>> inputs(static_cast<std::size_t>(std::max(plugin->numInputs, 0)),
                                           std::vector<float>(static_cast<std::size_t>(block)));
    std::vector<std::vector<float>> blockOut(outputs.size(), std::vector<float>(static_cast<std::size_t>(block)));
    std::vector<float*> in, out;
    for (auto& channel : inputs)
        in.push_back(channel.data());
    for (auto& channel : blockOut)
        out.push_back(channel.data());
    // The closing null also gives a plug-in without inputs or outputs a real array to point at.
    in.push_back(nullptr);
    out.push_back(nullptr);

    if (!pendingMidi.empty()) {
        // The list's pointer array is as long as the number of events.
        std::vector<char> storage(sizeof(VstEvents) + pendingMidi.size() * sizeof(VstEvent*));
        VstEvents* list = reinterpret_cast<VstEvents*>(storage.data());
        list->numEvents = static_cast<VstInt32>(pendingMidi.size());
        for (std::size_t i = 0; i < pendingMidi.size(); ++i)
            list->events[i] = reinterpret_cast<VstEvent*>(&pendingMidi[i]);
        dispatch(effProcessEvents, 0, 0, list);
        pendingMidi.clear();
    }

    // The last block is shorter when frames is no multiple of block: 1200 frames at 512 give
    // counts of 512, 512 and 176. The block size is the step, so it must be above zero.
    for (VstInt32 done = 0; done < frames; done += block) {
        const VstInt32 count = std::min(block, frames - done);
        plugin->processReplacing(plugin, in.data(), out.data(), count);
        for (std::size_t channel = 0; channel < outputs.size(); ++channel)
            std::copy(blockOut[channel].begin(), blockOut[channel].begin() + count,
                      outputs[channel].begin() + done);
        // Moved on only after the block, so a plug-in that asks for the time while processing gets
        // the position of the block's first sample. The position carries over to the next render.
        timeInfo.samplePos += count;
    }
    return outputs;
}

void VstHost::close()
{
    if (!plugin)
        return;
    // Processing is switched off before the effect is closed. The null pointer afterwards turns a
    // second close, such as the destructor's, into nothing.
    dispatch(effMainsChanged, 0, 0);
    dispatch(effClose);
    plugin = nullptr;
}

std::string VstHost::textAnswer(VstInt32 opcode, VstInt32 index, VstIntPtr value)
{
    // Larger than any of the SDK's text limits, which plug-ins overrun.
    char text[256] = {};
    // The buffer starts zeroed, so an opcode the effect ignores gives an empty string; the last
    // byte is set to zero again in case the answer filled all 256.
    dispatch(opcode, index, value, text);
    text[sizeof(text) - 1] = 0;
    return text;
}

std::string VstHost::effectName()
{
    return textAnswer(effGetEffectName);
}

std::string VstHost::productString()
{
    return textAnswer(effGetProductString);
}

std::string VstHost::programName(VstInt32 index)
{
    return textAnswer(effGetProgramNameIndexed, index, -1);
}

std::string VstHost::chunk(bool isPreset)
{
    void* data = nullptr;
    // The effect returns the byte count and points data at its own memory. Copying by size keeps
    // zero bytes inside the state.
    const VstIntPtr size = dispatch(effGetChunk, isPreset ? 1 : 0, 0, &data);
    if (size <= 0 || !data)
        return std::string();
    return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

std::vector<VstHost::Call> VstHost::calls() const
{
    // Copied under the lock because a plug-in thread may be adding a call at the same moment.
    std::lock_guard<std::mutex> guard(callLock);
    return recorded;
}

float VstHost::peak(const Channels& channels)
{
    float largest = 0;
    for (const auto& channel : channels)
        for (float sample : channel)
            largest = std::max(largest, std::fabs(sample));
    return largest;
}

VstIntPtr VstHost::hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                    float opt)
{
    // The user field is still null during the entry call. The fallback is per thread, so two hosts
    // creating effects on different threads do not mix; with neither, the answer is 0.
    VstHost* host = effect && effect->user ? static_cast<VstHost*>(effect->user) : creatingHost;
    return host ? host->answer(opcode, index, value, ptr, opt) : 0;
}

VstIntPtr VstHost::answer(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    Call call;
    call.opcode = opcode;
    call.index = index;
    call.value = value;
    call.opt = opt;
    // Only for this opcode is ptr read as text; for others it may be a buffer the host is to fill.
    if (opcode == audioMasterCanDo && ptr)
        call.text = static_cast<const char*>(ptr);
    {
        // Held just for the append, so the answer itself is worked out without the lock.
        std::lock_guard<std::mutex> guard(callLock);
        recorded.push_back(call);
    }
    switch (opcode) {
    case audioMasterVersion:
        return versionAnswer;
    case audioMasterGetTime:
        // Filled anew for each request; samplePos is left alone, as render counts it.
        timeInfo.sampleRate = rate;
        timeInfo.tempo = 120;
        timeInfo.timeSigNumerator = 4;
        timeInfo.timeSigDenominator = 4;
        timeInfo.flags = kVstTempoValid | kVstTimeSigValid;
        return reinterpret_cast<VstIntPtr>(&timeInfo);
    case audioMasterGetSampleRate:
        return static_cast<VstIntPtr>(rate);
    case audioMasterGetBlockSize:
        return block;
    case audioMasterGetVendorString:
        if (ptr)
            std::strcpy(static_cast<char*>(ptr), "Kel Tests");
        return 1;
    case audioMasterGetProductString:
        if (ptr)
            std::strcpy(static_cast<char*>(ptr), "VstHost");
        return 1;
    case audioMasterGetCurrentProcessLevel:
        return processLevel;
    default:
        return 0;
    }
}
