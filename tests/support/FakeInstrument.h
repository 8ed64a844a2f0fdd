// A hand-built effect record for the loader tests that need an instrument to
// answer what no real one does on demand: a chosen extension-probe answer, a
// chosen output pattern, a chunk it rewrites after handing it out, names
// longer than the published fields. It records every dispatcher and
// setParameter call. Hand it to a PluginLoader by setting loader.effect; the
// loader's effClose at destruction is recorded like any other call.
#pragma once

#include "platform/vst/VstAbi.h"

#include <string>
#include <vector>

struct FakeInstrument {
    struct Call {
        VstInt32 opcode;
        VstInt32 index;
        VstIntPtr value;
        std::string bytes;   // effSetChunk: the buffer with one byte beyond value; names: the text
    };

    FakeInstrument(VstInt32 numParams, VstInt32 numOutputs, bool chunks);

    AEffect effect{};
    std::vector<Call> calls;
    std::vector<std::pair<VstInt32, float>> parameterWrites;

    VstIntPtr canDoAnswer = 0;          // effCanDo "hasKelExtensions"
    VstIntPtr assetsAnswer = 0;         // 'Kel!' 'AEAS'
    std::string programName;            // effGetProgramName writes it whole
    std::string indexedName;            // effGetProgramNameIndexed writes it whole
    VstIntPtr currentProgram = 0;
    std::string chunk;                  // effGetChunk hands out its bytes
    VstIntPtr setChunkAnswer = 1;
    bool setChunkThrows = false;        // effSetChunk throws std::runtime_error
    // processReplacing writes value at frame on channel, zero elsewhere.
    struct Mark {
        int channel;
        int frame;
        float value;
    };
    std::vector<Mark> marks;
    // The frame count of every processReplacing call.
    std::vector<VstInt32> renders;
    // Every effProcessEvents block: its events' delta frames, in order.
    std::vector<std::vector<VstInt32>> eventDeltas;

    std::vector<VstInt32> opcodes() const;
};
