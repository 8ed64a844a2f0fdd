// The test instrument's own vendor-specific commands (index 'KTst'), through
// which a test makes the instrument call its host or scripts what the
// instrument answers to Kel's 'Kel!' requests. Shared by the instrument and
// the tests.
#pragma once

#include "platform/vst/VstAbi.h"

#include <atomic>

namespace KelTestSynthCommands {

constexpr VstInt32 index = fourCharCode("KTst");
// ptr: HostCall. The instrument calls its host at once; the answer is the
// host's.
constexpr VstIntPtr callHost = fourCharCode("call");
// ptr: HostCall. The instrument calls its host at the start of its next
// processReplacing, on the audio thread, and keeps the answer in the record
// it was given (which must outlive that block).
constexpr VstIntPtr callHostWhileRendering = fourCharCode("auto");
// ptr: AssetScript. What the extension variant answers from now on.
constexpr VstIntPtr scriptAssets = fourCharCode("asst");
// ptr: EventLog (null stops). From now on the instrument notes in it every
// MIDI event it is given and the length of every processReplacing call.
constexpr VstIntPtr recordEvents = fourCharCode("rec ");
// opt: what the instrument answers effProcessEvents from now on (1 at first).
constexpr VstIntPtr answerEvents = fourCharCode("evta");

// What a recording instrument was given: each event with the index of the
// processReplacing call it came before and its deltaFrames, and the frames
// of each call. Entries beyond the arrays' room are counted, not kept.
struct EventLog {
    static constexpr int room = 4096;
    struct Event {
        int call;          // the processReplacing call it was delivered for
        int deltaFrames;
        unsigned char status;
        unsigned char data1;
        unsigned char data2;
    };
    Event events[room];
    int eventCount = 0;
    int callFrames[room];
    int callCount = 0;
};

// ptr: NoteJournal (null stops). From now on every instance of the library,
// those made later too, notes in it each note-on it is given, with its own
// serial number and the parameter values it has at that moment.
constexpr VstIntPtr journalNotes = fourCharCode("jrnl");

// The note-ons every instance of a library was given, in the order they came.
// Written by whichever thread delivers events (one at a time); read once that
// thread is done. Notes beyond the room are counted, not kept.
struct NoteJournal {
    static constexpr int room = 8192;
    struct Note {
        int instance;   // serial number, from 1 in the order the instances were made
        unsigned char note;
        unsigned char velocity;
        float release;  // parameter 0 when the note came
        float level;    // parameter 1
    };
    Note notes[room];
    std::atomic<int> count{0};
};

struct HostCall {
    VstInt32 opcode = 0;
    VstInt32 index = 0;
    VstIntPtr value = 0;
    void* ptr = nullptr;
    float opt = 0;
    VstIntPtr answer = 0;
};

// The extension variant's assets: asset n is named "asset-<n>.bin" and holds
// chunks x chunkBytes bytes; byte k of chunk j of asset n is
// chunkByte(n, j, k). A reportedChunkSize of -1 reports the true size of
// each chunk, any other value is reported instead (with the true data).
struct AssetScript {
    int assets = 2;
    int chunks = 3;
    int chunkBytes = 16;
    int reportedChunkSize = -1;
    // A chunk count reported in place of chunks (-1: the true one).
    int reportedChunks = -1;
    // The program comment, and the length announced for it (-1: its length).
    const char* comment = "A warm pad";
    int commentLength = -1;
};

inline unsigned char chunkByte(int asset, int chunk, int offset)
{
    return static_cast<unsigned char>(asset * 31 + chunk * 7 + offset);
}

} // namespace KelTestSynthCommands
