// InertKel: the instance Kel's entry gives a host in a second process on the
// same home, where the single-instance test refused the configuration (the
// home's log is held by another process). Hosts scan plug-ins in processes
// of their own, often while Kel plays in another: a refused entry reads to
// them as a broken library. This one describes itself as Kel does
// (KelDescription), plays silence, keeps the state the host gives it and
// gives the same bytes back, and says why it is silent on standard error
// and in its editor window.
//
// It opens nothing of the home but the settings file, for reading (the
// channel counts and output level), and starts no thread; it touches none of
// Kel's singletons. Threads: construction, destruction, the editor and the
// chunk calls on the host's GUI thread; processReplacing on the audio
// thread, which reads only the output count.
#pragma once

#include "plugin/PresetBrowserStateChunk.h"
#include "platform/vst/AudioEffectX.h"

#include <string>
#include <vector>

class InertKel : public AudioEffectX {
public:
    // why: the text shown in the editor and written to standard error.
    InertKel(audioMasterCallback audioMaster, const std::string& why);

    // Kel's descriptive answers, its answers for programs and parameters
    // while nothing plays, and the base for the rest.
    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override;
    void resume() override;
    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;

    void getParameterName(VstInt32 index, char* text) override;

    // The bytes of the last chunk setChunk accepted, in the form the host
    // asks for: as given for the same form; a version-3 chunk of the other
    // form with its bank slots added (empty) or left out; otherwise an empty
    // state. The data stays the instance's until the next call.
    VstInt32 getChunk(void** data, bool isPreset) override;
    // Keeps a chunk Kel would accept (answer 1); one too short for its form
    // and version changes nothing (answer 0).
    VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset) override;

private:
    std::vector<unsigned char> state;   // as given; empty: none given
    bool stateIsBank = false;
    std::size_t stateImageOffset = 0;
    Poco::Int32 stateVersion = 0;
    float outputLevel = 0.5f;
    ChunkBuffer chunkOut;
};
