// AudioEffectX: AudioEffect with the VST 2 requests: events, names and
// versions, the can-do and vendor calls, indexed program names, and the
// host requests an instrument makes (want events, update display, time
// info, sending events). Threads and lifetime as for AudioEffect.
#pragma once

#include "platform/vst/AudioEffect.h"

class AudioEffectX : public AudioEffect {
public:
    AudioEffectX(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);

    // The AudioEffect opcodes plus the VST 2 ones below; unknown opcodes answer 0.
    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override;

    virtual VstInt32 processEvents(VstEvents* events) { return 0; }
    virtual bool canParameterBeAutomated(VstInt32 index) { return true; }
    virtual bool string2parameter(VstInt32 index, char* text) { return false; }
    virtual bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) { return false; }
    virtual VstInt32 getPlugCategory() { return 0; }
    virtual bool getEffectName(char* name) { return false; }
    virtual bool getVendorString(char* text) { return false; }
    virtual bool getProductString(char* text) { return false; }
    virtual VstInt32 getVendorVersion() { return 0; }
    virtual VstIntPtr vendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float opt) { return 0; }
    // 1 yes, -1 no, 0 don't know.
    virtual VstInt32 canDo(char* text) { return 0; }
    virtual VstInt32 getTailSize() { return 0; }
    virtual VstInt32 getVstVersion() { return kVstVersion; }
    virtual bool beginSetProgram() { return false; }
    virtual bool endSetProgram() { return false; }
    virtual VstInt32 getNumMidiInputChannels() { return 0; }
    virtual VstInt32 getNumMidiOutputChannels() { return 0; }
    virtual VstInt32 startProcess() { return 0; }
    virtual VstInt32 stopProcess() { return 0; }
    virtual bool setBypass(bool onOff) { return false; }

    void isSynth(bool state = true) { setFlag(effFlagsIsSynth, state); }
    void noTail(bool state = true) { setFlag(effFlagsNoSoundInStop, state); }

    // Asks the host for MIDI (audioMasterWantMidi with the filter, 1 for all).
    void wantEvents(VstInt32 filter = 1);
    // Asks the host to read names and parameters again (audioMasterUpdateDisplay).
    bool updateDisplay();
    // The host's transport, or null when it has none.
    VstTimeInfo* getTimeInfo(VstInt32 filter);
    // Hands events to the host (audioMasterProcessEvents).
    bool sendVstEventsToHost(VstEvents* events);
    // Whether the host says it can do text (audioMasterCanDo).
    VstInt32 canHostDo(const char* text);
    // Copies the host's vendor and product names into text (64 bytes).
    bool getHostVendorString(char* text);
    bool getHostProductString(char* text);
    // The host's own version number; 0 when it tells none.
    VstInt32 getHostVendorVersion();
};
