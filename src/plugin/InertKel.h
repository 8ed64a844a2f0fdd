// InertKel: the instance Kel's entry gives a host in a second process on the
// same home, where the single-instance test refused the configuration (the
// home's log is held by another process). Hosts scan plug-ins in processes
// of their own, often while Kel plays in another: a refused entry reads to
// them as a broken library. This one describes itself as Kel does
// (KelDescription), plays silence, keeps the state the host gives it (its
// chunk and the parameter values it sets, which hosts such as Qtractor save
// beside the chunk) and gives the same back, and says on standard error and
// in its editor window why it is silent, that the project's Kel is kept as
// it was and how to get Kel back.
//
// It opens nothing of the home but the settings file, for reading (the
// channel counts and output level), and starts no thread; it touches none of
// Kel's singletons. Threads: construction, destruction, the editor and the
// chunk calls on the host's GUI thread; processReplacing on the audio
// thread, which reads only the output count; the parameter calls on either.
#pragma once

#include "plugin/KelDescription.h"
#include "plugin/PresetBrowserStateChunk.h"
#include "platform/vst/AudioEffectX.h"

#include <atomic>
#include <vector>

class InertKel : public AudioEffectX {
public:
    explicit InertKel(audioMasterCallback audioMaster);

    // Kel's descriptive answers, its answers for programs and parameters
    // while nothing plays, and the base for the rest.
    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override;
    void resume() override;
    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;

    void getParameterName(VstInt32 index, char* text) override;
    // The value set last, as Kel keeps it (KelDescription::unitValue): by
    // the host, or for a user control by a restored state that names a
    // preset (setChunk). One set by neither reads as Kel's with nothing
    // playing (0).
    void setParameter(VstInt32 index, float value) override;
    float getParameter(VstInt32 index) override;

    // The bytes of the last chunk setChunk accepted, in the form the host
    // asks for: as given for the same form; a version-3 chunk of the other
    // form with its bank slots added (empty) or left out; otherwise an empty
    // state. The data stays the instance's until the next call.
    VstInt32 getChunk(void** data, bool isPreset) override;
    // Keeps a chunk Kel would accept (answer 1) and, as Kel restores them,
    // the user controls of the preset it names; one too short for its form
    // and version changes nothing (answer 0).
    VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset) override;

private:
    std::vector<unsigned char> state;   // as given; empty: none given
    bool stateIsBank = false;
    std::size_t stateImageOffset = 0;
    Poco::Int32 stateVersion = 0;
    float outputLevel = 0.5f;
    ChunkBuffer chunkOut;
    std::atomic<float> parameters[KelDescription::parameterCount] = {};
};
