/*
 * Connects the C record that a host holds to a C++ object. The constructor fills the record with
 * static functions and a pointer back to the object; host calls enter through these functions,
 * which recover the object and run its virtual method under a try block. For opcodes that method
 * is dispatcher, which fans out to further virtuals, while callHost carries requests the other
 * way. Caught exceptions become text for one process-wide sink. The record is a member of the
 * object, so the host's pointer to it is dead once effClose returns.
 */
#include "platform/vst/AudioEffect.h"

#include "platform/os/HostCall.h"

#include <Poco/Logger.h>

#include <atomic>
#include <cstring>
#include <exception>

namespace {

void logToKelLogger(const std::string& line)
{
    Poco::Logger::get("Kel").error(line);
}

// Atomic because one thread may swap the sink while another logs. It never holds null: it starts
// with the default, and setErrorSink puts the default back when given null.
std::atomic<AudioEffect::ErrorSink> errorSink{&logToKelLogger};

// The text of the exception being handled, for the "*** ..." lines.
std::string currentExceptionText()
{
    // Rethrowing recovers the exception's type, so this may run only inside a catch handler; with
    // no exception being handled, the bare throw ends the program. The text is returned as a copy
    // because what() points into the exception.
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (const char* text) {
        // A std::string must not be built from a null pointer, so a thrown null text becomes an
        // empty one.
        return text ? text : "";
    } catch (...) {
        return "unknown exception";
    }
}

// The cast from void* is valid because the constructor stores an AudioEffect pointer, not one to a
// derived class. The result is null for a null record or an unset object field, and the
// trampolines test for that.
AudioEffect* owner(AEffect* effect)
{
    return effect ? static_cast<AudioEffect*>(effect->object) : nullptr;
}

} // namespace

AudioEffect::AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams)
    : audioMaster(audioMaster), numPrograms(numPrograms), numParams(numParams)
{
    // Zeroing must come before the assignments, which it would otherwise wipe. It gives flags, and
    // each field not set below, a defined start for setFlag and the setters.
    std::memset(&cEffect, 0, sizeof(cEffect));
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = &AudioEffect::dispatchEffClass;
    cEffect.process = &AudioEffect::processClass;
    cEffect.setParameter = &AudioEffect::setParameterClass;
    cEffect.getParameter = &AudioEffect::getParameterClass;
    cEffect.numPrograms = numPrograms;
    cEffect.numParams = numParams;
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.ioRatio = 1.0f;
    cEffect.object = this;
    cEffect.uniqueID = fourCharCode("NoEf");
    cEffect.version = 1;
    cEffect.processReplacing = &AudioEffect::processClassReplacing;
    cEffect.processDoubleReplacing = &AudioEffect::processClassDoubleReplacing;
}

AudioEffect::~AudioEffect()
{
    delete editor;
}

VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    switch (opcode) {
    case effOpen:
        open();
        return 0;
    case effClose:
        close();
        return 0;
    case effSetProgram:
        // Tested at full width, before the narrowing cast. With 4 programs, 0 to 3 pass and 4 is
        // ignored; with a 64-bit VstIntPtr, 4294967296 is ignored too, although its low 32 bits
        // would read as program 0.
        if (value >= 0 && value < numPrograms)
            setProgram(static_cast<VstInt32>(value));
        return 0;
    case effGetProgram:
        return getProgram();
    case effSetProgramName:
        if (ptr)
            setProgramName(static_cast<char*>(ptr));
        return 0;
    case effGetProgramName:
        if (ptr)
            getProgramName(static_cast<char*>(ptr));
        return 0;
    // The three parameter texts hand index on without comparing it with numParams, so an override
    // has to check the range itself.
    case effGetParamLabel:
        if (ptr)
            getParameterLabel(index, static_cast<char*>(ptr));
        return 0;
    case effGetParamDisplay:
        if (ptr)
            getParameterDisplay(index, static_cast<char*>(ptr));
        return 0;
    case effGetParamName:
        if (ptr)
            getParameterName(index, static_cast<char*>(ptr));
        return 0;
    case effSetSampleRate:
        setSampleRate(opt);
        return 0;
    case effSetBlockSize:
        setBlockSize(static_cast<VstInt32>(value));
        return 0;
    case effMainsChanged:
        if (value)
            resume();
        else
            suspend();
        return 0;
    case effEditGetRect:
        if (editor && ptr)
            return editor->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
        return 0;
    case effEditOpen:
        if (editor)
            return editor->open(ptr) ? 1 : 0;
        return 0;
    case effEditClose:
        if (editor) {
            editor->close();
            return 1;
        }
        return 0;
    case effEditIdle:
        if (editor) {
            editor->idle();
            return 1;
        }
        return 0;
    // For both chunk opcodes a nonzero index means isPreset; effSetChunk also takes the byte count
    // from value.
    case effGetChunk:
        if (ptr)
            return getChunk(static_cast<void**>(ptr), index != 0);
        return 0;
    case effSetChunk:
        return ptr ? setChunk(ptr, static_cast<VstInt32>(value), index != 0) : 0;
    default:
        return 0;
    }
}

void AudioEffect::setEditor(AEffEditor* newEditor)
{
    editor = newEditor;
    setFlag(effFlagsHasEditor, editor != nullptr);
}

VstInt32 AudioEffect::getMasterVersion()
{
    return static_cast<VstInt32>(callHost(audioMasterVersion));
}

void AudioEffect::setParameterAutomated(VstInt32 index, float value)
{
    // Set first, so that a host reading the parameter back during the callback finds the new
    // value. An override of setParameter must not call this method, or the two would recurse
    // without end.
    setParameter(index, value);
    callHost(audioMasterAutomate, index, 0, nullptr, value);
}

VstIntPtr AudioEffect::callHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    return audioMaster ? audioMaster(&cEffect, opcode, index, value, ptr, opt) : 0;
}

void AudioEffect::setFlag(VstInt32 flag, bool state)
{
    // With flags 0101 and flag 0100, clearing leaves 0001 and setting again gives 0101; the other
    // bits are untouched.
    if (state)
        cEffect.flags |= flag;
    else
        cEffect.flags &= ~flag;
}

void AudioEffect::setErrorSink(ErrorSink sink)
{
    errorSink = sink ? sink : &logToKelLogger;
}

void AudioEffect::logError(const std::string& line)
{
    try {
        errorSink.load()(line);
    } catch (...) {
        // A log that fails cannot be reported anywhere else.
    }
}

// ---- Trampolines: the host's calls arrive here ---------------------------------

VstIntPtr AudioEffect::dispatchEffClass(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                        void* ptr, float opt)
{
    // Lives until the function returns, so it also spans the deletion of the object and the
    // logging.
    const Vantor::os::HostCall call;
    AudioEffect* object = owner(effect);
    if (!object)
        return 0;
    // Closing is handled apart because the object is deleted even if close() throws. The
    // dispatcher's own answer is dropped: the host gets 1, or 0 after a caught exception.
    if (opcode == effClose) {
        // The host lets go of the effect here whatever the close does.
        VstIntPtr answer = 1;
        try {
            object->dispatcher(opcode, index, value, ptr, opt);
        } catch (...) {
            logError("*** AudioEffect::dispatcher(effClose): " + currentExceptionText());
            answer = 0;
        }
        try {
            delete object;
        } catch (...) {
            logError("*** AudioEffect::~AudioEffect: " + currentExceptionText());
            answer = 0;
        }
        return answer;
    }
    try {
        return object->dispatcher(opcode, index, value, ptr, opt);
    } catch (...) {
        logError("*** AudioEffect::dispatcher(" + std::to_string(opcode) + "): " + currentExceptionText());
        return 0;
    }
}

void AudioEffect::processClass(AEffect* effect, float** inputs, float** outputs, VstInt32 sampleFrames)
{
    // The accumulating call of old hosts: rendered like the replacing one.
    processClassReplacing(effect, inputs, outputs, sampleFrames);
}

// Without an object the outputs are left as they were; after an exception they keep whatever had
// been written by then.
void AudioEffect::processClassReplacing(AEffect* effect, float** inputs, float** outputs, VstInt32 sampleFrames)
{
    try {
        if (AudioEffect* object = owner(effect))
            object->processReplacing(inputs, outputs, sampleFrames);
    } catch (...) {
        logError("*** AudioEffect::processReplacing: " + currentExceptionText());
    }
}

void AudioEffect::processClassDoubleReplacing(AEffect* effect, double** inputs, double** outputs,
                                              VstInt32 sampleFrames)
{
    try {
        if (AudioEffect* object = owner(effect))
            object->processDoubleReplacing(inputs, outputs, sampleFrames);
    } catch (...) {
        logError("*** AudioEffect::processDoubleReplacing: " + currentExceptionText());
    }
}

void AudioEffect::setParameterClass(AEffect* effect, VstInt32 index, float value)
{
    try {
        if (AudioEffect* object = owner(effect))
            object->setParameter(index, value);
    } catch (...) {
        logError("*** AudioEffect::setParameter: " + currentExceptionText());
    }
}

float AudioEffect::getParameterClass(AEffect* effect, VstInt32 index)
{
    try {
        if (AudioEffect* object = owner(effect))
            return object->getParameter(index);
    } catch (...) {
        logError("*** AudioEffect::getParameter: " + currentExceptionText());
    }
    // Reached both without an object and after a caught exception.
    return 0;
}
