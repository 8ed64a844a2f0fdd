// Kel as the host of the instruments it plays: what its callback answers
// itself, the 'Kel!' requests through which an instrument reads its assets,
// parameter reports becoming user-control changes, MIDI learn and
// automation of Kel's own parameters, window sizes and display updates, and
// what the audio thread leaves to the request thread.
#include "core/KelConfiguration.h"
#include "core/KelDB.h"
#include "plugin/KelExtensions.h"
#include "plugin/PresetBrowserVsti.h"
#include "platform/os/DialogService.h"
#include "platform/gui/GuiQueue.h"
#include "support/HostedInstrument.h"
#include "support/KelInstanceTest.h"
#include "support/SyncHome.h"

#include <Poco/Delegate.h>
#include <Poco/File.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Vantor::os::RecordingDialogService;

// 1,048,576 bytes: both the answer expected for the largest chunk and the size of the buffers that
// the tests hand over for one.
constexpr VstIntPtr chunkSize = 0x100000;

// A dialog service of the test's own for as long as it lives.
struct Dialogs {
    // Installing returns the service that was active, which the destructor needs to put it back.
    // As a local of a test body the object is gone before TearDown runs.
    Dialogs() : service(std::make_shared<RecordingDialogService>()) { previous = Vantor::os::installDialogService(service); }
    ~Dialogs() { Vantor::os::installDialogService(previous); }
    // Shared with the installed service, so the test can read the recorded boxes while Kel adds to
    // them.
    std::shared_ptr<RecordingDialogService> service;
    std::shared_ptr<Vantor::os::DialogService> previous;
};

// The handlers store what Kel's events report and on which thread they came, and the tests compare
// these records after each call into the callback.
class HostCallbackTest : public KelInstanceTest {
protected:
    void SetUp() override
    {
        KelInstanceTest::SetUp();
        ASSERT_NE(kel, nullptr);
        kel->events.userControlChanged += Poco::delegate(this, &HostCallbackTest::onControl);
        kel->events.hostedPresetChanged += Poco::delegate(this, &HostCallbackTest::onHostedPreset);
    }
    void TearDown() override
    {
        // Poco finds the delegate to remove by its object and method, so an equal one built here
        // takes off the one added in SetUp. This comes before the base class's TearDown, while kel
        // can still be used.
        kel->events.userControlChanged -= Poco::delegate(this, &HostCallbackTest::onControl);
        kel->events.hostedPresetChanged -= Poco::delegate(this, &HostCallbackTest::onHostedPreset);
        KelInstanceTest::TearDown();
    }
    // Events may come from the request thread.
    void onControl(const void*, const PresetBrowserEvents::UserControlValue& change)
    {
        std::lock_guard<std::mutex> guard(seenLock);
        controls.push_back(change);
        eventThreads.push_back(std::this_thread::get_id());
    }
    // The argument is not kept, as the tests only need the number of these events and their
    // threads.
    void onHostedPreset(const void*, const Poco::UInt64&)
    {
        std::lock_guard<std::mutex> guard(seenLock);
        ++hostedPresetChanges;
        eventThreads.push_back(std::this_thread::get_id());
    }

    // Asset rows: "done.wav" complete in one chunk (its file written),
    // "late.wav" still downloading, "spare.wav" complete but used by no
    // preset; presets 1 (available) and 2 (not downloaded) use the first two.
    void recordAssets()
    {
        // Preset 1 is available and uses both done.wav and late.wav, which lets the enumeration
        // show that an incomplete asset is left out even then. late.wav has one of its two chunks,
        // so chunk 1 is the one to ask for when a missing chunk is wanted.
        home.db().exec("INSERT INTO ASSETS (SYNTH_ID, ASSET_ID, ASSET_NAME, STATUS, ASSET_SIZE, NCHUNKS, NCHUNKS_DL) "
                       "VALUES (900, 5, 'done.wav', 1, 4, 1, 1), (900, 6, 'late.wav', 0, 8, 2, 1), "
                       "(900, 7, 'spare.wav', 1, 4, 1, 1);"
                       "INSERT INTO ITEMS (ITEM_ID, ITEM_NAME, STATUS, SYNTH_ID) VALUES (1, 'One', 1, 900), "
                       "(2, 'Two', 0, 900);"
                       "INSERT INTO ASSETS_MAP (ITEM_ID, ASSET_ID) VALUES (1, 5), (2, 6), (1, 6)");
        // The folders are the synth and asset IDs as eight hexadecimal digits: 900 is 0x384, hence
        // 00000384, and asset 5 is 00000005. The file inside is named after the chunk's index.
        const std::string folder = home.db().folder() + "assets/00000384/00000005/";
        Poco::File(folder).createDirectories();
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement. Its four bytes agree with the ASSET_SIZE recorded above.
        std::ofstream(folder + "00000000", std::ios::binary) << "wave";
    }

    // Guards the three members below, which the handlers may change on the request thread while a
    // test reads them.
    std::mutex seenLock;
    std::vector<PresetBrowserEvents::UserControlValue> controls;
    std::vector<std::thread::id> eventThreads;
    int hostedPresetChanges = 0;
};

// The user pointer must be a vector of strings. The name is copied into it, so it need not stay
// valid after the call.
void collectName(const char* name, void* user)
{
    static_cast<std::vector<std::string>*>(user)->push_back(name);
}

TEST_F(HostCallbackTest, AnswersItselfBeforeAndAfterTheEffectExists)
{
    // A writable buffer, because the callback takes its pointer argument as non-const and a string
    // literal cannot be passed there.
    char text[64] = {};
    // The entry may ask before its effect exists.
    EXPECT_EQ(PresetBrowserVsti::hostCallback(nullptr, audioMasterVersion, 0, 0, nullptr, 0), 2400);
    for (const char* can : {"manageKelAssets", "receiveVstEvents", "receiveVstMidiEvent", "sendVstEvents",
                            "sendVstMidiEvent", "sizeWindow"}) {
        std::strcpy(text, can);
        EXPECT_EQ(PresetBrowserVsti::hostCallback(nullptr, audioMasterCanDo, 0, 0, text, 0), 1) << can;
    }
    std::strcpy(text, "offline");
    EXPECT_EQ(PresetBrowserVsti::hostCallback(nullptr, audioMasterCanDo, 0, 0, text, 0), 0);
    // The index carries the 'Kel!' mark and the value the request's own code. This request needs
    // neither an effect nor a pointer.
    EXPECT_EQ(PresetBrowserVsti::hostCallback(nullptr, audioMasterVendorSpecific, fourCharCode("Kel!"),
                                              fourCharCode("GMCS"), nullptr, 0),
              chunkSize);
    EXPECT_EQ(PresetBrowserVsti::hostCallback(nullptr, audioMasterGetTime, 0, 0, nullptr, 0), 0);
    EXPECT_TRUE(host.requests().empty()) << "nothing reaches the music host without an effect";

    PluginLoader* hosted = HostedInstrument::play(*kel, "keltestsynth", "KTs1");
    ASSERT_NE(hosted, nullptr);
    AEffect* instrument = hosted->effect;
    EXPECT_EQ(HostedInstrument::callHost(instrument, audioMasterWantMidi), 1);
    // Clears the "offline" left from the earlier question, so the comparison below cannot be
    // satisfied by old text.
    std::memset(text, 0, sizeof text);
    EXPECT_EQ(HostedInstrument::callHost(instrument, audioMasterGetVendorString, 0, 0, text), 1);
    EXPECT_STREQ(text, "Vantor");
    EXPECT_EQ(HostedInstrument::callHost(instrument, audioMasterGetProductString, 0, 0, text), 1);
    EXPECT_STREQ(text, "Kel");
    // Other questions go to the music host as Kel's own.
    host.versionAnswer = 2499;
    std::strcpy(text, "offline");
    // Playing the instrument may already have caused requests to the music host, so the test
    // counts from here and looks at the two that follow.
    const std::size_t before = host.requests().size();
    EXPECT_EQ(HostedInstrument::callHost(instrument, audioMasterCanDo, 0, 0, text), 0);
    EXPECT_EQ(HostedInstrument::callHost(instrument, audioMasterGetTime, 0, 7), 0);
    const auto passed = host.requests();
    ASSERT_EQ(passed.size(), before + 2);
    EXPECT_EQ(passed[before].opcode, audioMasterCanDo);
    EXPECT_EQ(passed[before + 1].opcode, audioMasterGetTime);
    // The value arrives unchanged, which shows that the arguments are passed on together with the
    // opcode.
    EXPECT_EQ(passed[before + 1].value, 7);
}

TEST_F(HostCallbackTest, KelRequestsOfAnInstrument)
{
    // Comes first so that a box raised by any later step is recorded instead of shown.
    Dialogs dialogs;
    PluginLoader* hosted = HostedInstrument::play(*kel, "keltestsynth", "KTs1");
    ASSERT_NE(hosted, nullptr);
    recordAssets();
    AEffect* instrument = hosted->effect;

    // The answers are 0 for a complete asset, 1 for one that is not held and 2 for one still
    // incomplete. size and chunks are what the record must contain afterwards.
    struct InfoCase {
        const char* name;
        VstIntPtr answer;
        Poco::Int32 size, chunks;
    };
    const InfoCase infos[] = {
        {"done.wav", 0, 4, 1},
        {"late.wav", 2, 0, 0},    // not complete yet
        {"other.wav", 1, 0, 0},   // not held
    };
    for (const InfoCase& c : infos) {
        SCOPED_TRACE(c.name);
        // The numbers start at zero, and a request that is not answered with 0 must leave them so.
        KelExtensions::AssetInformationRecord record{c.name, 0, 0, 0};
        EXPECT_EQ(HostedInstrument::askKel(instrument, KelExtensions::getAssetInformation, &record), c.answer);
        EXPECT_EQ(record.size, c.size);
        EXPECT_EQ(record.chunkCount, c.chunks);
        EXPECT_EQ(record.sizeAgain, c.size);
    }
    // A name of 300 characters is answered like an unknown one, with 1.
    const std::string longName(300, 'x');
    KelExtensions::AssetInformationRecord tooLong{longName.c_str(), 0, 0, 0};
    EXPECT_EQ(HostedInstrument::askKel(instrument, KelExtensions::getAssetInformation, &tooLong), 1);

    EXPECT_EQ(HostedInstrument::askKel(instrument, KelExtensions::getMaxChunkSize), chunkSize);
    // Without a record there is no callback to call, so the request must be refused.
    EXPECT_EQ(HostedInstrument::askKel(instrument, KelExtensions::enumerateAssets, nullptr), 1);
    std::vector<std::string> names;
    KelExtensions::AssetEnumeration enumeration{&collectName, &names};
    EXPECT_EQ(HostedInstrument::askKel(instrument, KelExtensions::enumerateAssets, &enumeration), 0);
    // late.wav is missing from the list because it is incomplete although preset 1 uses it, and
    // spare.wav because no preset uses it.
    EXPECT_EQ(names, std::vector<std::string>{"done.wav"})
        << "complete assets of available presets, each once";

    // buffer tells whether the request brings memory for the data, and boxes is the number of
    // message boxes this one request adds.
    struct ChunkCase {
        const char* what;
        const char* name;
        Poco::UInt32 index;
        bool buffer;
        VstIntPtr answer;
        std::string data;
        std::size_t boxes;
    };
    // Indexes start at 0. done.wav has one chunk, so index 1 is past its end and answered with 1,
    // without a box. late.wav has two chunks, so index 1 exists but is not stored, which gives 2
    // and one box.
    const ChunkCase chunks[] = {
        {"stored", "done.wav", 0, true, 0, "wave", 0},
        {"unknown asset", "other.wav", 0, true, 1, "", 0},
        {"index beyond the asset", "done.wav", 1, true, 1, "", 0},
        {"no buffer", "done.wav", 0, false, 1, "", 0},
        {"missing while offline", "late.wav", 1, true, 2, "", 1},
    };
    // As large as the biggest chunk, since the request record has no field set here that would
    // tell Kel of a smaller buffer.
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[chunkSize]);
    for (const ChunkCase& c : chunks) {
        SCOPED_TRACE(c.what);
        const std::size_t boxesBefore = dialogs.service->calls().size();
        AssetChunk chunk;
        chunk.assetName = c.name;
        chunk.chunk = c.index;
        chunk.data = c.buffer ? buffer.get() : nullptr;
        EXPECT_EQ(HostedInstrument::askKel(instrument, KelExtensions::getAssetDataChunk, &chunk), c.answer);
        if (c.answer == 0) {
            // The data has no terminator, so the string is built from the size that Kel put into
            // the record.
            EXPECT_EQ(std::string(reinterpret_cast<char*>(chunk.data), static_cast<std::size_t>(chunk.size)), c.data);
        }
        const auto boxes = dialogs.service->calls();
        // An ASSERT, because the check below calls back() on the list and needs the expected box
        // to be there.
        ASSERT_EQ(boxes.size(), boxesBefore + c.boxes);
        if (c.boxes) {
            EXPECT_EQ(boxes.back().text, "Couldn't find asset file. I can try to redownload it if you get online.");
            EXPECT_EQ(boxes.back().title, "Error");
        }
    }
    EXPECT_TRUE(home.logLines("try to redownload").empty()) << "no download while offline";

    // Without a synth playing, nothing is found.
    kel->currentSynth = nullptr;
    // The same question was answered with 0 further up, so the difference comes from the missing
    // synth alone.
    KelExtensions::AssetInformationRecord record{"done.wav", 0, 0, 0};
    EXPECT_EQ(HostedInstrument::askKel(instrument, KelExtensions::getAssetInformation, &record), 1);
}

TEST_F(HostCallbackTest, ParameterReportsAutomateKelsParameters)
{
    PluginLoader* hosted = HostedInstrument::play(*kel, "keltestsynth", "KTs1");
    ASSERT_NE(hosted, nullptr);
    // User control 3 of this synth now follows hosted parameter 1. Parameter 0 is left unmapped
    // for the second case.
    ASSERT_TRUE(KelDB::instance()->setUserControlMapping(HostedInstrument::synthId, 3, 1));
    AEffect* instrument = hosted->effect;

    // forwardedAs is the index of Kel's own parameter that the music host is told of. control is
    // the user control that has to move along with it.
    struct Case {
        const char* what;
        VstInt32 index;
        float value;
        int forwardedAs;   // -1: not passed on
        int control;       // user control that follows, -1 none
    };
    // Kel's parameter is the hosted index plus 32, so 1 becomes 33 and 0 becomes 32. An unmapped
    // parameter is still passed on, while an index outside the instrument's parameters reaches
    // neither the music host nor a user control.
    const Case cases[] = {
        {"mapped parameter", 1, 0.25f, 33, 3},
        {"unmapped parameter", 0, 0.5f, 32, -1},
        {"no counterpart", 1000, 0.5f, -1, -1},
        {"negative index", -1, 0.5f, -1, -1},
        {"beyond the instrument's parameters", 2, 0.5f, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        controls.clear();
        const std::size_t before = host.requests(audioMasterAutomate).size();
        HostedInstrument::callHost(instrument, audioMasterAutomate, c.index, 0, nullptr, c.value);
        const auto automated = host.requests(audioMasterAutomate);
        // An ASSERT, because back() below needs an entry to look at.
        ASSERT_EQ(automated.size(), before + (c.forwardedAs >= 0 ? 1 : 0));
        if (c.forwardedAs >= 0) {
            EXPECT_EQ(automated.back().index, c.forwardedAs);
            EXPECT_EQ(automated.back().opt, c.value);
        }
        if (c.control >= 0) {
            ASSERT_EQ(controls.size(), 1u);
            EXPECT_EQ(controls[0], PresetBrowserEvents::UserControlValue(c.control, c.value));
            // The event alone is not enough: the value kept in the instance must have changed too.
            EXPECT_EQ(kel->userControls[c.control], c.value);
        } else {
            EXPECT_TRUE(controls.empty());
        }
    }

    // MIDI learn: the next report maps the armed control and moves it.
    controls.clear();
    kel->midiLearnTarget = 7;
    HostedInstrument::callHost(instrument, audioMasterAutomate, 0, 0, nullptr, 0.75f);
    EXPECT_EQ(kel->midiLearnTarget, -1);
    // The report came from parameter 0, so that is the number stored for control 7. The line below
    // checks the copy held in memory, which has to agree with the database.
    EXPECT_EQ(home.db().scalar("select VSTCONTROL from SYNTHS_USERCONTROLS where ATTRIBUTE_ID=900 and IDX=7"), "0");
    EXPECT_EQ(kel->currentSynth.load()->userControls[7], 0);
    EXPECT_EQ(controls, (std::vector<PresetBrowserEvents::UserControlValue>{{7, 0.75f}}));

    // Reports that change no user control: while the instance closes (they
    // still reach the music host), and from an instrument that is not
    // current (nothing reaches it).
    struct Quiet {
        // forwarded is the number of automation requests that the music host still receives from
        // the one report.
        const char* what;
        bool ignoring;
        std::size_t forwarded;
    };
    // Loaded but not played, so it has a working effect while hosted stays the current instrument.
    PluginLoader* other = HostedInstrument::load(*kel, "keltestsynth");
    ASSERT_NE(other, nullptr);
    for (const Quiet& q : {Quiet{"closing", true, 1}, Quiet{"not current", false, 0}}) {
        SCOPED_TRACE(q.what);
        controls.clear();
        kel->ignoreHostedAutomation = q.ignoring;
        // Armed on purpose: a report that is to be ignored must not use up the waiting MIDI learn,
        // so the target has to be 2 afterwards.
        kel->midiLearnTarget = 2;
        const std::size_t before = host.requests(audioMasterAutomate).size();
        HostedInstrument::callHost(q.ignoring ? instrument : other->effect, audioMasterAutomate, 1, 0, nullptr, 0.5f);
        EXPECT_TRUE(controls.empty());
        EXPECT_EQ(kel->midiLearnTarget, 2);
        EXPECT_EQ(host.requests(audioMasterAutomate).size(), before + q.forwarded);
    }
    // Both values were changed by the loop and are reset before the instance is taken down.
    kel->ignoreHostedAutomation = false;
    kel->midiLearnTarget = -1;
    // The test loaded this second instrument itself and frees it here. The current one is left to
    // Kel.
    delete other;
}

TEST_F(HostCallbackTest, WindowSizesAndDisplayUpdatesOfTheCurrentInstrument)
{
    PluginLoader* hosted = HostedInstrument::play(*kel, "keltestsynth", "KTs1");
    ASSERT_NE(hosted, nullptr);
    PluginLoader* other = HostedInstrument::load(*kel, "keltestsynth");
    ASSERT_NE(other, nullptr);
    // Just one control is mapped, so a refresh of the user controls gives exactly one change.
    ASSERT_TRUE(KelDB::instance()->setUserControlMapping(HostedInstrument::synthId, 0, 1));
    // The value is set directly in the instrument, without a report, so Kel does not learn of it
    // until the display update makes it look.
    hosted->effect->setParameter(hosted->effect, 1, 0.5f);

    // Without an editor window the size changes nothing, and is answered.
    EXPECT_EQ(HostedInstrument::callHost(hosted->effect, audioMasterSizeWindow, 640, 480), 1);
    // The rectangle keeps its four values, so the requested 640 by 480 is not stored for later
    // either.
    EXPECT_EQ(std::vector<double>(hosted->windowRect, hosted->windowRect + 4),
              (std::vector<double>{50, 50, 100, 100}));
    EXPECT_TRUE(host.requests(audioMasterSizeWindow).empty());

    struct Case {
        const char* what;
        bool autoImport;
        bool fromCurrent;
        int presetChanges;
        std::size_t controlChanges;
    };
    // autoImport decides whether an update counts as a changed preset, and the report must come
    // from the current instrument as well. If one of the two is missing, neither the preset event
    // nor a control change follows.
    const Case cases[] = {
        {"auto-import on", true, true, 1, 1},
        {"auto-import off", false, true, 0, 0},
        {"not the current instrument", true, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kel->autoImport = c.autoImport;
        hostedPresetChanges = 0;
        controls.clear();
        const std::size_t before = host.requests(audioMasterUpdateDisplay).size();
        HostedInstrument::callHost(c.fromCurrent ? hosted->effect : other->effect, audioMasterUpdateDisplay);
        EXPECT_EQ(hostedPresetChanges, c.presetChanges);
        EXPECT_EQ(controls.size(), c.controlChanges) << "the user controls follow the instrument";
        // Holds for each of the cases: the music host is told even when Kel itself does nothing
        // with the update.
        EXPECT_EQ(host.requests(audioMasterUpdateDisplay).size(), before + 1);
    }
    delete other;
}

// What an instrument reports while it renders is carried out by Kel's
// request thread at once, with no editor open (no idle call ever comes):
// never a database write, editor event or box on the audio thread, and the
// music host hears of automation and display updates on that thread itself.
TEST_F(HostCallbackTest, AudioThreadReportsAreCarriedOutWithoutAnEditor)
{
    Dialogs dialogs;
    PluginLoader* hosted = HostedInstrument::play(*kel, "keltestsynth", "KTs1");
    ASSERT_NE(hosted, nullptr);
    recordAssets();
    // User control 3 follows hosted parameter 1.
    ASSERT_TRUE(KelDB::instance()->setUserControlMapping(HostedInstrument::synthId, 3, 1));
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[chunkSize]);
    // The request passes a pointer to this record, which in turn points to the buffer. Both are
    // declared outside the loop and so outlive the audio thread that uses them.
    AssetChunk missing;
    missing.assetName = "late.wav";
    missing.chunk = 1;
    missing.data = buffer.get();

    // arm prepares the state on the test's thread, call is what the instrument asks while it
    // renders, done tells when the request thread has finished, and answer is what the instrument
    // gets back at once.
    struct Case {
        const char* what;
        std::function<void()> arm;
        KelTestSynthCommands::HostCall call;
        std::function<bool()> done;
        VstIntPtr answer;
    };
    // Takes the lock because it is polled while the request thread may be adding to the list.
    const auto controlSeen = [this](int control, float value) {
        std::lock_guard<std::mutex> guard(seenLock);
        return std::find(controls.begin(), controls.end(), PresetBrowserEvents::UserControlValue(control, value)) !=
               controls.end();
    };
    const auto call = &HostedInstrument::hostCall;
    // The reported values 0.625, 0.375 and 0.25 differ, so an event can be matched to its case
    // although the list is not cleared in between. They are exact as floats, which makes comparing
    // for equality sound.
    Case cases[] = {
        {"automation of a mapped parameter", [] {}, call(audioMasterAutomate, 1, 0, nullptr, 0.625f),
         [&] { return controlSeen(3, 0.625f); }, 0},
        {"MIDI learn", [&] { kel->midiLearnTarget = 4; }, call(audioMasterAutomate, 0, 0, nullptr, 0.375f),
         [&] {
             // Waits for the event and for the database row, so the case does not depend on which
             // of the two comes first.
             return controlSeen(4, 0.375f) &&
                    home.db().scalar("select VSTCONTROL from SYNTHS_USERCONTROLS where ATTRIBUTE_ID=900 and "
                                     "IDX=4") == "0";
         },
         0},
        {"display update",
         [&] {
             // Set directly in the instrument, so the update has to read the new 0.25 back.
             // Control 3 is still mapped to parameter 1 from the start of the test.
             kel->autoImport = true;
             hosted->effect->setParameter(hosted->effect, 1, 0.25f);
         },
         call(audioMasterUpdateDisplay, 0, 0, nullptr, 0),
         [&] {
             // Asks for exactly one of each, so an update that is carried out twice would not
             // count as done.
             std::lock_guard<std::mutex> guard(seenLock);
             return hostedPresetChanges == 1 &&
                    std::count(controls.begin(), controls.end(), PresetBrowserEvents::UserControlValue(3, 0.25f)) == 1;
         },
         0},
        {"asset chunk missing while offline", [] {},
         call(audioMasterVendorSpecific, fourCharCode("Kel!"), fourCharCode("GADC"), &missing, 0),
         [&] {
             // The box waits for the GUI thread's queue, as every box of the
             // request thread does.
             Vantor::gui::GuiQueue::instance().drain();
             return dialogs.service->calls().size() == 1;
         },
         2},
    };
    // The cases are not const, because the rendering call writes its answer into c.call, where it
    // is compared below.
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arm();
        // Both counters are taken after arm(), so that requests caused by the preparation are not
        // counted.
        const std::size_t automatedBefore = host.requests(audioMasterAutomate).size();
        const std::size_t displayedBefore = host.requests(audioMasterUpdateDisplay).size();
        HostedInstrument::callHostWhileRendering(hosted->effect, c.call);
        std::thread::id audioThread;
        // A thread of its own stands in for the music host's audio thread. One block of 64 frames
        // is enough for the instrument to make the prepared call, and there are no inputs to pass.
        std::thread audio([&] {
            audioThread = std::this_thread::get_id();
            float left[64], right[64];
            float* outputs[] = {left, right};
            effect->processReplacing(effect, nullptr, outputs, 64);
        });
        // After the join audioThread and the answer can be read without a lock.
        audio.join();
        // The instrument is answered within the block: the missing chunk gives 2 straight away,
        // although its box comes later.
        EXPECT_EQ(c.call.answer, c.answer);
        // The music host hears of it on the audio thread itself.
        EXPECT_EQ(host.requests(audioMasterAutomate).size(),
                  automatedBefore + (c.call.opcode == audioMasterAutomate ? 1 : 0));
        EXPECT_EQ(host.requests(audioMasterUpdateDisplay).size(),
                  displayedBefore + (c.call.opcode == audioMasterUpdateDisplay ? 1 : 0));
        EXPECT_TRUE(SyncHome::eventually(c.done)) << "never carried out";
        // Taken only after the wait, because the conditions in done lock the same mutex, which is
        // not recursive.
        std::lock_guard<std::mutex> guard(seenLock);
        // The list keeps growing over the cases, so the events of earlier ones are checked again
        // each time.
        for (const std::thread::id& thread : eventThreads) {
            EXPECT_NE(thread, audioThread);
            EXPECT_NE(thread, std::this_thread::get_id()) << "carried out by the request thread";
        }
    }
    EXPECT_EQ(kel->midiLearnTarget, -1);
    // The learned control 4 points to parameter 0 in memory too, as the database row already
    // showed.
    EXPECT_EQ(kel->currentSynth.load()->userControls[4], 0);
    EXPECT_EQ(dialogs.service->calls().back().text,
              "Couldn't find asset file. I can try to redownload it if you get online.");
    // Each report is carried out once.
    kel->deliverAudioRequests();
    Vantor::gui::GuiQueue::instance().drain();
    // Locked after the two calls above, since an event raised by them on this thread would need
    // the same mutex in its handler.
    std::lock_guard<std::mutex> guard(seenLock);
    // The extra delivery and the drained queue found nothing left to do, so both numbers are the
    // same as after the loop.
    EXPECT_EQ(hostedPresetChanges, 1);
    EXPECT_EQ(dialogs.service->calls().size(), 1u);
}

} // namespace
