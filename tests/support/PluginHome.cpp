/*
 * Lets tests run plug-in instances against a recording host and look inside the test instrument
 * library. Requests arrive at one free function, which finds the live RecordingHost through a
 * file-wide pointer, stores the request, runs the test's hook and only then works out the answer.
 * A RecordingHost therefore has to outlive the instances whose requests it should record. The test
 * instrument functions open the library for the length of one call and reach its state through
 * functions looked up by name.
 */
#include "support/PluginHome.h"

#include "support/TempHome.h"
#include "plugin/PresetBrowserVsti.h"
#include "platform/os/SharedLibrary.h"
#include "platform/vst/VstPluginEntry.h"

#include <Poco/File.h>

#include <cstring>
#include <sstream>
#include <stdexcept>

VstIntPtr recordingHostCallback(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

namespace {

// The one recording host of the process (instances are created on the
// test's thread; the audio-thread requests of later tests land here too).
RecordingHost* activeHost = nullptr;

// The test instrument library, kept open while its log is read.
struct SynthLibrary {
    // A constructor that throws runs no destructor, so closeLibrary is not called for a library
    // that failed to open.
    explicit SynthLibrary(const std::string& variant)
    {
        std::string error;
        handle = Vantor::os::openLibrary(PluginHome::testSynthPath(variant), error);
        if (!handle)
            throw std::runtime_error(error);
    }
    ~SynthLibrary() { Vantor::os::closeLibrary(handle); }
    Vantor::os::LibraryHandle handle = nullptr;
};

} // namespace

VstIntPtr recordingHostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                float opt)
{
    // With no live host even audioMasterVersion is answered with 0, and nothing is recorded.
    RecordingHost* host = activeHost;
    if (!host)
        return 0;
    // Request's field order puts value before index, unlike the callback's parameters.
    RecordingHost::Request request{opcode, value, index, opt, {}, 0};
    if (opcode == audioMasterProcessEvents && ptr) {
        const VstEvents* list = static_cast<const VstEvents*>(ptr);
        // Only the first event of the list is looked at; for an empty list or another event type
        // midi stays empty and deltaFrames 0.
        if (list->numEvents > 0 && list->events[0]->type == kVstMidiType) {
            const auto* event = reinterpret_cast<const VstMidiEvent*>(list->events[0]);
            // The explicit count keeps zero bytes: a note-on for note 0 still gives a string of
            // three.
            request.midi.assign(event->midiData, 3);
            request.deltaFrames = event->deltaFrames;
        }
    }
    {
        // The lock ends with this block, before the hook runs: the mutex is not recursive, so a
        // hook that calls requests() or makes the plug-in ask again would otherwise deadlock.
        std::lock_guard<std::mutex> guard(host->lock);
        host->recorded.push_back(request);
    }
    if (host->onRequest)
        host->onRequest(effect, request);
    std::lock_guard<std::mutex> guard(host->lock);
    if (opcode == audioMasterGetCurrentProcessLevel)
        return host->processLevel.load();
    if (opcode == audioMasterGetProductString && ptr && !host->productString.empty()) {
        std::memcpy(ptr, host->productString.data(), host->productString.size());
        return 1;
    }
    if (opcode == audioMasterGetVendorVersion)
        return host->vendorVersion;
    return opcode == audioMasterVersion ? host->versionAnswer : 0;
}

RecordingHost::RecordingHost()
{
    // The newest host takes over the pointer, and any host's destructor clears it, so keep one
    // alive at a time.
    activeHost = this;
}

RecordingHost::~RecordingHost()
{
    activeHost = nullptr;
}

audioMasterCallback RecordingHost::callback() const
{
    return &recordingHostCallback;
}

std::vector<RecordingHost::Request> RecordingHost::requests() const
{
    std::lock_guard<std::mutex> guard(lock);
    return recorded;
}

std::vector<RecordingHost::Request> RecordingHost::requests(VstInt32 opcode) const
{
    std::vector<Request> matching;
    // Walks a copy taken under the lock, so recording can go on meanwhile and this overload must
    // not lock itself.
    for (const Request& request : requests())
        if (request.opcode == opcode)
            matching.push_back(request);
    return matching;
}

PluginHome::PluginHome(bool withDatabase, const std::vector<std::string>& extraSettings) : home(withDatabase)
{
    for (const std::string& line : extraSettings) {
        // Splits at the first colon and skips exactly one character after it: "a: b:c" gives key
        // "a" and value "b:c". Each line needs that colon and space.
        const std::string::size_type colon = line.find(':');
        home.temp().addSetting(line.substr(0, colon), line.substr(colon + 2));
    }
}

std::vector<std::string> PluginHome::logLines(const std::string& part) const
{
    // A log not yet written counts as one without lines, so a test can expect zero matches before
    // anything was logged.
    std::vector<std::string> lines;
    if (!Poco::File(logPath()).exists())
        return lines;
    std::istringstream text(TempHome::readFile(logPath()));
    std::string line;
    while (std::getline(text, line))
        if (line.find(part) != std::string::npos)
            lines.push_back(line);
    return lines;
}

AEffect* PluginHome::createInstance(RecordingHost& host) const
{
    AudioEffect* effect = createEffectInstance(host.callback());
    return effect ? effect->getAeffect() : nullptr;
}

PresetBrowserVsti* PluginHome::instance(AEffect* effect)
{
    // The untyped object pointer is first turned back into AudioEffect, the base that
    // createInstance got; the checked cast then yields null for any other kind of effect.
    return dynamic_cast<PresetBrowserVsti*>(static_cast<AudioEffect*>(effect->object));
}

void PluginHome::close(AEffect* effect)
{
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0);
}

std::string PluginHome::kelLibraryPath()
{
    return std::string(KEL_TEST_BINARY_DIR) + "/src/Kel.so";
}

std::string PluginHome::testSynthPath(const std::string& variant)
{
    return std::string(KEL_TEST_BINARY_DIR) + "/keltestsynth/" + variant + ".so";
}

std::string PluginHome::playProgramPath()
{
    return std::string(KEL_TEST_BINARY_DIR) + "/tools/kel-play";
}

std::string PluginHome::bankProgramPath()
{
    return std::string(KEL_TEST_BINARY_DIR) + "/tools/kel-bank";
}

std::vector<PluginHome::SynthCall> PluginHome::testSynthCalls(const std::string& variant)
{
    SynthLibrary library(variant);
    auto read = reinterpret_cast<int (*)(char*, int)>(Vantor::os::findSymbol(library.handle, "kelTestSynthCallLog"));
    // Called without a buffer, the log function gives the text's length; one more byte leaves room
    // for the terminator, and the second call fills the buffer.
    std::string text(static_cast<std::size_t>(read(nullptr, 0)) + 1, '\0');
    read(&text[0], static_cast<int>(text.size()));
    std::vector<SynthCall> calls;
    // Going through c_str() ends the text at its first zero byte, so the padding never reaches the
    // parser.
    std::istringstream lines(text.c_str());
    std::string effect;
    SynthCall call{};
    float opt = 0;
    // A record has five fields, of which effect and opt are read only to step over them: "e 5 0 2
    // 0.5" becomes {5, 0, 2}. The first incomplete record ends the loop.
    while (lines >> effect >> call.opcode >> call.index >> call.value >> opt)
        calls.push_back(call);
    return calls;
}

void PluginHome::clearTestSynthCalls(const std::string& variant)
{
    SynthLibrary library(variant);
    reinterpret_cast<void (*)()>(Vantor::os::findSymbol(library.handle, "kelTestSynthClearCallLog"))();
}

int PluginHome::testSynthLifeOverlaps(const std::string& variant)
{
    SynthLibrary library(variant);
    return reinterpret_cast<int (*)()>(Vantor::os::findSymbol(library.handle, "kelTestSynthLifeOverlaps"))();
}

void PluginHome::setTestSynthLifeDwell(int microseconds, const std::string& variant)
{
    // The library is closed again on return, so the setting lasts only while the caller keeps it
    // loaded; the same goes for the other setters here.
    SynthLibrary library(variant);
    reinterpret_cast<void (*)(int)>(Vantor::os::findSymbol(library.handle, "kelTestSynthSetLifeDwell"))(microseconds);
}

int PluginHome::holdTestSynthSetUps(int hold, const std::string& variant)
{
    SynthLibrary library(variant);
    return reinterpret_cast<int (*)(int)>(Vantor::os::findSymbol(library.handle, "kelTestSynthHoldSetUps"))(hold);
}

int PluginHome::holdTestSynthLifeCalls(int hold, const std::string& variant)
{
    SynthLibrary library(variant);
    return reinterpret_cast<int (*)(int)>(Vantor::os::findSymbol(library.handle, "kelTestSynthHoldLifeCalls"))(hold);
}

void PluginHome::setTestSynthLifeHostCalls(int first, int second, const std::string& variant)
{
    SynthLibrary library(variant);
    reinterpret_cast<void (*)(int, int)>(Vantor::os::findSymbol(library.handle, "kelTestSynthSetLifeHostCalls"))(
        first, second);
}
