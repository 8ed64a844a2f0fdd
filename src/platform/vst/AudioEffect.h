// AudioEffect: the object behind one AEffect that a host drives. It fills the
// effect record, routes the host's calls through static trampolines to
// virtual methods, and keeps the host callback, sample rate, block size,
// current program and editor. The trampolines are the boundary towards the
// host: each catches every exception, logs a "*** ..." line and answers 0,
// so nothing ever unwinds into host code. The dispatcher's trampoline deletes
// the object after it has handled effClose, the one way a host ends it.
//
// Threads: the host's. Lifetime: from the entry's creation to effClose.
#pragma once

#include "platform/vst/AEffEditor.h"
#include "platform/vst/VstAbi.h"

#include <atomic>
#include <string>

class AudioEffect {
public:
    AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);
    // Deletes the editor, if one is still set.
    virtual ~AudioEffect();
    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    // The record handed to the host; its object field points back here.
    AEffect* getAeffect() { return &cEffect; }
    audioMasterCallback getAudioMaster() const { return audioMaster; }

    // Maps an opcode to the virtual method below; unknown opcodes answer 0.
    virtual VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

    virtual void open() {}
    virtual void close() {}
    virtual void suspend() {}
    virtual void resume() {}
    virtual void setProgram(VstInt32 program) { curProgram = program; }
    virtual VstInt32 getProgram() { return curProgram; }
    virtual void setProgramName(char* name) {}
    virtual void getProgramName(char* name) { *name = 0; }
    virtual void getParameterLabel(VstInt32 index, char* label) { *label = 0; }
    virtual void getParameterDisplay(VstInt32 index, char* text) { *text = 0; }
    virtual void getParameterName(VstInt32 index, char* text) { *text = 0; }
    virtual void setParameter(VstInt32 index, float value) {}
    virtual float getParameter(VstInt32 index) { return 0; }
    virtual void setSampleRate(float newRate) { sampleRate = newRate; }
    virtual void setBlockSize(VstInt32 newSize) { blockSize = newSize; }
    // Fills *data with the state; returns its size in bytes, 0 for none.
    virtual VstInt32 getChunk(void** data, bool isPreset = false) { return 0; }
    virtual VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset = false) { return 0; }
    // Replaces outputs with sampleFrames frames rendered from inputs.
    virtual void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) {}
    virtual void processDoubleReplacing(double** inputs, double** outputs, VstInt32 sampleFrames) {}

    // Sets (or with null removes) the editor; the effect then owns it and
    // tells the host through effFlagsHasEditor whether there is one.
    virtual void setEditor(AEffEditor* newEditor);
    AEffEditor* getEditor() const { return editor; }

    void setUniqueID(VstInt32 id) { cEffect.uniqueID = id; }
    void setNumInputs(VstInt32 inputs) { cEffect.numInputs = inputs; }
    void setNumOutputs(VstInt32 outputs) { cEffect.numOutputs = outputs; }
    void setInitialDelay(VstInt32 delay) { cEffect.initialDelay = delay; }
    void canProcessReplacing(bool state = true) { setFlag(effFlagsCanReplacing, state); }
    void programsAreChunks(bool state = true) { setFlag(effFlagsProgramChunks, state); }
    float getSampleRate() const { return sampleRate; }
    VstInt32 getBlockSize() const { return blockSize; }

    // The host's version (audioMasterVersion); 0 without a host callback.
    VstInt32 getMasterVersion();
    // Tells the host that parameter index moved to value (audioMasterAutomate)
    // after setting it here.
    void setParameterAutomated(VstInt32 index, float value);

    // Where the trampolines' "*** ..." lines go; the default is the "Kel"
    // logger. Tests and other programs may put their own sink in.
    using ErrorSink = void (*)(const std::string& line);
    static void setErrorSink(ErrorSink sink);
    static void logError(const std::string& line);

protected:
    // Calls the host; 0 when there is no host callback.
    VstIntPtr callHost(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0);
    void setFlag(VstInt32 flag, bool state);

    audioMasterCallback audioMaster;
    AEffEditor* editor = nullptr;
    float sampleRate = 44100.0f;
    VstInt32 blockSize = 1024;
    VstInt32 numPrograms;
    VstInt32 numParams;
    // A host may set the program on its audio thread while the editor
    // selects one on the GUI thread.
    std::atomic<VstInt32> curProgram{0};
    AEffect cEffect;

private:
    static VstIntPtr dispatchEffClass(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                      void* ptr, float opt);
    static void processClass(AEffect* effect, float** inputs, float** outputs, VstInt32 sampleFrames);
    static void processClassReplacing(AEffect* effect, float** inputs, float** outputs, VstInt32 sampleFrames);
    static void processClassDoubleReplacing(AEffect* effect, double** inputs, double** outputs,
                                            VstInt32 sampleFrames);
    static void setParameterClass(AEffect* effect, VstInt32 index, float value);
    static float getParameterClass(AEffect* effect, VstInt32 index);
};
