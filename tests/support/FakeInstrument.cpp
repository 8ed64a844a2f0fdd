/*
 * Answers a loader's plugin calls from plain fields a test sets beforehand, and keeps what it was
 * asked in lists the test reads afterwards. The constructor fills an effect record with the free
 * functions below and stores the instrument's own address in the record's object field, through
 * which those functions find their way back to the fields. Nothing here locks, so calls from
 * different threads must not overlap.
 */
#include "support/FakeInstrument.h"

#include <cstring>
#include <stdexcept>

namespace {

FakeInstrument& fake(AEffect* effect)
{
    return *static_cast<FakeInstrument*>(effect->object);
}

VstIntPtr fakeDispatcher(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float)
{
    FakeInstrument& self = fake(effect);
    FakeInstrument::Call call{opcode, index, value, {}};
    VstIntPtr answer = 0;
    switch (opcode) {
    case effCanDo:
        call.bytes = static_cast<const char*>(ptr);
        // Any other question is answered 0, though its text still lands in calls.
        answer = call.bytes == "hasKelExtensions" ? self.canDoAnswer : 0;
        break;
    case effVendorSpecific:
        answer = self.assetsAnswer;
        break;
    case effGetProgramName:
        // The whole name goes out with its terminator, whatever its length: 40 characters write 41
        // bytes, and ptr must have room for them.
        std::memcpy(ptr, self.programName.c_str(), self.programName.size() + 1);
        break;
    case effGetProgramNameIndexed:
        std::memcpy(ptr, self.indexedName.c_str(), self.indexedName.size() + 1);
        answer = 1;
        break;
    case effGetProgram:
        answer = self.currentProgram;
        break;
    case effSetProgram:
        self.currentProgram = value;
        break;
    case effGetEffectName:
        if (!self.effectName.empty()) {
            std::memcpy(ptr, self.effectName.c_str(), self.effectName.size() + 1);
            answer = 1;
        }
        break;
    case effEditGetRect:
        *static_cast<ERect**>(ptr) = self.hasEditorRect ? &self.editorRect : nullptr;
        answer = self.hasEditorRect ? 1 : 0;
        break;
    case effEditOpen:
        self.editorParent = ptr;
        answer = 1;
        break;
    case effGetChunk:
        *static_cast<void**>(ptr) = &self.chunk[0];
        answer = static_cast<VstIntPtr>(self.chunk.size());
        break;
    case effSetChunk:
        // The exception leaves before the push at the end, so a throwing effSetChunk does not
        // appear in calls.
        if (self.setChunkThrows)
            throw std::runtime_error("fake instrument: effSetChunk fails");
        // A value of 4 keeps 5 bytes, so the caller's buffer must be readable one byte past the
        // length it states.
        call.bytes.assign(static_cast<const char*>(ptr), static_cast<std::size_t>(value) + 1);
        answer = self.setChunkAnswer;
        break;
    case effProcessEvents: {
        const VstEvents* list = static_cast<const VstEvents*>(ptr);
        std::vector<VstInt32> deltas;
        for (VstInt32 i = 0; i < list->numEvents; ++i)
            deltas.push_back(list->events[i]->deltaFrames);
        self.eventDeltas.push_back(deltas);
        answer = 1;
        break;
    }
    case effSetProgramName:
        call.bytes = static_cast<const char*>(ptr);
        break;
    default:
        break;
    }
    self.calls.push_back(call);
    return answer;
}

void fakeSetParameter(AEffect* effect, VstInt32 index, float value)
{
    fake(effect).parameterWrites.emplace_back(index, value);
}

float fakeGetParameter(AEffect*, VstInt32 index)
{
    // Index 0 gives 0.25 and index 3 gives 1.0, whatever setParameter wrote before.
    return 0.25f * static_cast<float>(index + 1);
}

void fakeProcess(AEffect* effect, float**, float** outputs, VstInt32 frames)
{
    FakeInstrument& self = fake(effect);
    self.renders.push_back(frames);
    // Silence first, then the marks over it. Mark frames count from the start of each block, so a
    // mark at frame 100 is skipped in a 64-frame block and written in every 128-frame one. The
    // channel is not checked against numOutputs.
    for (VstInt32 channel = 0; channel < effect->numOutputs; ++channel)
        std::memset(outputs[channel], 0, sizeof(float) * static_cast<std::size_t>(frames));
    for (const FakeInstrument::Mark& mark : self.marks)
        if (mark.frame < frames)
            outputs[mark.channel][mark.frame] = mark.value;
}

} // namespace

FakeInstrument::FakeInstrument(VstInt32 numParams, VstInt32 numOutputs, bool chunks)
{
    effect.magic = kEffectMagic;
    effect.dispatcher = &fakeDispatcher;
    effect.setParameter = &fakeSetParameter;
    effect.getParameter = &fakeGetParameter;
    effect.processReplacing = &fakeProcess;
    effect.numPrograms = 1;
    effect.numParams = numParams;
    effect.numOutputs = numOutputs;
    effect.flags = effFlagsCanReplacing | effFlagsIsSynth | effFlagsHasEditor | (chunks ? effFlagsProgramChunks : 0);
    // A copied FakeInstrument would carry a record that still leads to the original.
    effect.object = this;
    effect.uniqueID = fourCharCode("Fake");
    effect.version = 7;
}

std::vector<VstInt32> FakeInstrument::opcodes() const
{
    std::vector<VstInt32> list;
    for (const Call& call : calls)
        list.push_back(call.opcode);
    return list;
}
