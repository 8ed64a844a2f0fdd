// Presets imported from the user's instruments: duplicates asked about,
// refused or matched within one instrument report; what is stored (name,
// checksum, tags, file); dropped preset files and libraries; the assets of
// an instrument that speaks Kel's extensions; all programs in turn.
#include "core/KelConfiguration.h"
#include "core/KelDB.h"
#include "core/KelEventHub.h"
#include "plugin/FxpInterface.h"
#include "plugin/PresetBrowserVsti.h"
#include "platform/os/ChooserService.h"
#include "platform/os/DialogService.h"
#include "support/HostedInstrument.h"
#include "support/KelInstanceTest.h"
#include "support/SwitchKel.h"

#include <Poco/Delegate.h>
#include <Poco/File.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Vantor::os::DialogAnswer;
using Vantor::os::RecordingDialogService;

// A program image of instrument fxId holding payload, named name.
struct Image {
    // Builds the header field by field around a private copy of payload; the defaults give a
    // program chunk of instrument KTs1, and the bank tests pass bankChunkMagic instead.
    Image(const std::string& payload, const std::string& name, const char* fxId = "KTs1",
          Poco::Int32 magic = FxpInterface::programChunkMagic)
        : bytes(payload)
    {
        fxp.header.chunkMagic = FxpInterface::chunkMagicCcnK;
        fxp.header.fxMagic = magic;
        fxp.header.version = 1;
        // Packs the four characters with the first in the highest byte, so "KTs1" becomes
        // 0x4B547331. The step through unsigned char keeps a character above 0x7F from being
        // sign-extended over its neighbours, and UInt32 keeps the shift by 24 out of the sign bit
        // of an int.
        fxp.header.fxID = static_cast<Poco::Int32>(static_cast<Poco::UInt32>(static_cast<unsigned char>(fxId[0])) << 24 |
                                                    static_cast<Poco::UInt32>(static_cast<unsigned char>(fxId[1])) << 16 |
                                                    static_cast<Poco::UInt32>(static_cast<unsigned char>(fxId[2])) << 8 |
                                                    static_cast<unsigned char>(fxId[3]));
        fxp.header.count = 4;
        // strncpy pads a short name with zeros up to the size of the field. A name that fills the
        // field gets no terminator, so the field has to be read with its length in mind.
        std::strncpy(fxp.header.name, name.c_str(), sizeof fxp.header.name);
        // The image points into bytes of this same object. Bytes may be overwritten in place after
        // construction, as DroppedPresetFiles does, but resizing or reassigning the string would
        // leave data pointing at the old buffer.
        fxp.data = reinterpret_cast<unsigned char*>(&bytes[0]);
        fxp.size = static_cast<Poco::Int32>(bytes.size());
        // Derived from fxp.size, so it has to come after that assignment. A payload of 9 bytes
        // gives 9 + byteSizeOverhead.
        fxp.header.byteSize = fxp.size + FxpInterface::byteSizeOverhead;
    }
    // Gives the bytes as they would stand in an .fxp or .fxb file. The string gets its full length
    // first because serialize writes straight into its buffer.
    std::string serialized() const
    {
        std::string out(static_cast<std::size_t>(fxp.serializedSize()), '\0');
        fxp.serialize(&out[0]);
        return out;
    }
    std::string bytes;
    FxpInterface fxp;
};

class PresetImportTest : public KelInstanceTest {
protected:
    // The base fixture comes first because it creates kel. After that the dialog service is
    // replaced by a recorder, so questions get scripted answers, and the presets folder is made
    // because each stored preset is written there as a file.
    void SetUp() override
    {
        KelInstanceTest::SetUp();
        ASSERT_NE(kel, nullptr);
        // The service found here is kept and put back in TearDown, since the installed service is
        // shared by the whole process and would outlast the test.
        previousDialogs = Vantor::os::installDialogService(dialogs);
        // Kel reads its time from the member clock, which stands still until a test moves it. The
        // time windows for duplicates therefore don't depend on how fast the test runs.
        kel->setClock([this] { return clock; });
        // presetAdded belongs to the hub and not to kel, so this delegate would outlive the
        // fixture if TearDown did not remove it. helpTextChanged belongs to the instance.
        KelEventHub::presetAdded += Poco::delegate(this, &PresetImportTest::onAdded);
        kel->events.helpTextChanged += Poco::delegate(this, &PresetImportTest::onHelp);
        Poco::File(home.db().folder() + "presets").createDirectories();
    }
    // Undoes SetUp in reverse: the delegates go while their events still exist, then the dialog
    // service is restored, and the base fixture comes last.
    void TearDown() override
    {
        KelEventHub::presetAdded -= Poco::delegate(this, &PresetImportTest::onAdded);
        // A test that closed the instance took its events with it.
        if (effect)
            kel->events.helpTextChanged -= Poco::delegate(this, &PresetImportTest::onHelp);
        Vantor::os::installDialogService(previousDialogs);
        KelInstanceTest::TearDown();
    }
    void onAdded(const void*, const Kel::PresetData& preset) { added.push_back(preset); }
    void onHelp(const void*, const char* const& text) { help.push_back(text ? text : ""); }

    // Sends the request as the preset browser's event and returns the id the handler wrote through
    // the pointer. The request holds addresses of locals, which works because notify runs the
    // handler before it returns.
    unsigned int import(const Kel::Synth* synth, const FxpInterface& image)
    {
        // A marker that is neither 0, the answer for "nothing stored", nor in the range from
        // 0x80000000 that new presets get. A handler that never writes the id therefore can't pass
        // for a refusal or an import.
        unsigned int newId = 12345;
        const PresetBrowserEvents::FxpImport request{synth, &image, &newId};
        kel->events.importFxpRequested.notify(this, request);
        return newId;
    }
    // Returns the count as text, as the database helper delivers it, so callers compare with "0"
    // or std::to_string.
    std::string presetCount(Poco::UInt32 synthId = HostedInstrument::synthId)
    {
        return home.db().scalar("select count(*) from ITEMS where SYNTH_ID=" + std::to_string(synthId));
    }
    // Joins the recorded boxes, one line each as "title: text", in the order they were shown. No
    // box at all gives "", so one comparison checks wording, number and order.
    std::string boxTexts()
    {
        std::string texts;
        for (const auto& call : dialogs->calls())
            texts += call.title + ": " + call.text + "\n";
        return texts;
    }
    // The stream is a temporary that is destroyed at the end of its statement, so the bytes are
    // flushed and the file is closed before the path is returned.
    std::string writeFile(const std::string& name, const std::string& bytes)
    {
        const std::string path = home.root() + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    std::shared_ptr<RecordingDialogService> dialogs = std::make_shared<RecordingDialogService>();
    std::shared_ptr<Vantor::os::DialogService> previousDialogs;
    // In microseconds: the tests multiply milliseconds by 1000 and add 1000000 for a second.
    Poco::Int64 clock = 1000000000;
    std::vector<Kel::PresetData> added;
    std::vector<std::string> help;
};

// The cases form one story and depend on their order: each finds the presets and the clock that
// the earlier ones left. Three of the eight store something, cases one, four and seven, so a later
// row can't be moved or removed on its own.
TEST_F(PresetImportTest, DuplicatesAreAskedAboutOrMatched)
{
    const Kel::Synth* synth = HostedInstrument::recordSynth("KTs1");
    Image padA("content A", "Pad"), padB("content B", "Pad"), leadA("content A", "Lead");
    const char* const sameQuestion = "Duplicate Preset: This preset Pad already exists for synth Test Synth. Import "
                                     "it anyway ?\n";
    // One import with the state it needs and the outcome expected of it. The image is a reference,
    // so the images have to outlive the table.
    struct Case {
        const char* what;
        // Time passed since the previous case, not since the start. 100 ms falls within one
        // instrument report, so the second case gets the first preset's id back without a
        // question; 1000 ms later the same image is asked about.
        Poco::Int64 afterMs;
        const Image& image;
        std::vector<DialogAnswer> script;
        const char* question;   // "" for none
        int result;             // -1 a new preset, 0 none, n: the id of the n-th preset stored
        bool silentlyIgnore;
    };
    const Case cases[] = {
        {"first import", 0, padA, {}, "", -1, false},
        {"one report twice", 100, padA, {}, "", 1, false},
        {"again after a second, No", 1000, padA, {DialogAnswer::No}, sameQuestion, 0, false},
        {"again, Yes", 1000, padA, {DialogAnswer::Yes}, sameQuestion, -1, false},
        {"same name, other data, No", 1000, padB, {DialogAnswer::No},
         "Potential Duplicate: A preset named Pad already exists for synth Test Synth. This preset seems to have "
         "different data. Import it anyway ?\n",
         0, false},
        {"same name within 200 ms", 150, padB, {}, "", 0, false},
        {"same data, other name, Yes", 1000, leadA, {DialogAnswer::Yes},
         "Potential Duplicate: This preset seems to be a duplicate of a preset called [Pad]. Import it anyway ?\n", -1,
         false},
        {"duplicates ignored silently", 1000, padA, {}, "", 0, true},
    };
    // Ids in the order they were stored. A positive result n in the table means stored[n - 1], so
    // 1 stands for the preset of the first case.
    std::vector<unsigned int> stored;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clock += c.afterMs * 1000;
        // A new recorder for each case carries that case's answers and starts with no calls, so
        // boxTexts covers this import alone.
        dialogs = std::make_shared<RecordingDialogService>(c.script);
        Vantor::os::installDialogService(dialogs);
        // The configuration is one object for the process, so the flag is set for each case and
        // cleared again at the end of the test.
        KelVstiConfiguration::instance()->silentlyIgnoreDuplicates = c.silentlyIgnore;
        const std::size_t addedBefore = added.size();

        const unsigned int id = import(synth, c.image.fxp);

        EXPECT_EQ(boxTexts(), c.question);
        // A new preset has an id with the top bit set and is announced exactly once with that same
        // id. A match or a refusal announces nothing.
        if (c.result < 0) {
            EXPECT_GE(id, 0x80000000u);
            ASSERT_EQ(added.size(), addedBefore + 1);
            EXPECT_EQ(added.back().itemId, id);
            stored.push_back(id);
        } else {
            EXPECT_EQ(id, c.result == 0 ? 0u : stored[static_cast<std::size_t>(c.result - 1)]);
            EXPECT_EQ(added.size(), addedBefore);
        }
        EXPECT_EQ(presetCount(), std::to_string(stored.size()));
    }
    // Every stored preset announces itself on the status line; a silently
    // ignored duplicate says so there too.
    EXPECT_EQ(help, (std::vector<std::string>{"* Imported preset Pad [Test Synth]", "* Imported preset Pad [Test Synth]",
                                              "* Imported preset Lead [Test Synth]",
                                              "* Ignored preset Pad (duplicate)"}));
    KelVstiConfiguration::instance()->silentlyIgnoreDuplicates = false;
}

TEST_F(PresetImportTest, StoresTheImageUnderItsChecksumAndTags)
{
    const Kel::Synth* synth = HostedInstrument::recordSynth("KTs1");
    // The length is given because the payload begins with a zero byte, at which a plain C string
    // would end: two bytes, the seven of "payload" and one more make 10.
    Image image(std::string("\x00\x01payload\xff", 10), "A name of thirty characters!!");

    const unsigned int id = import(synth, image.fxp);

    ASSERT_NE(id, 0u);
    const std::string row = "ITEM_ID=" + std::to_string(id);
    // The inner call with a null buffer yields adler32's start value. The sum covers the payload
    // alone and not the header, which is why two images with the same content and different names
    // count as the same data.
    const uLong adler = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(image.bytes.data()),
                                static_cast<uInt>(image.bytes.size()));
    // rows joins columns with colons. The name has 29 characters and is stored cut to its first
    // 24; the last column is the synth's id.
    EXPECT_EQ(home.db().rows("select ITEM_NAME, CRC, STATUS, MINE, PRICING_POLICY, ITEM_PRICE, ENABLED, SYNTH_ID "
                             "from ITEMS where " + row),
              "A name of thirty charact:" + std::to_string(adler) + ":1:1:0:0:1:900");
    // The first id equals that of the synth. 20002 is the "Recently imported" tag, which
    // disappears below when auto-import is switched on, while the other two stay.
    EXPECT_EQ(home.db().rows("select ATTRIBUTE_ID from ATTRIBUTES_MAP where " + row + " order by 1"),
              "900,20002,20004");
    // The file is named after the id in decimal and holds the whole image, header included. The
    // name inside it is the one from the header, not the shortened one of the database row.
    std::ifstream file(home.db().folder() + "presets/" + std::to_string(id) + ".fxp", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), image.serialized());
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].name, "A name of thirty charact");
    EXPECT_EQ(added[0].crc, adler);

    // Switching auto-import on starts "Recently imported" afresh.
    kel->events.autoImportToggled.notify(this, true);
    EXPECT_TRUE(kel->autoImport);
    EXPECT_EQ(home.db().rows("select ATTRIBUTE_ID from ATTRIBUTES_MAP where " + row + " order by 1"), "900,20004");
}

// The row, its tags and the file stand or fall together: when the file can't be written, the id
// comes back as 0, no row or tag is left, nobody is told of a new preset, and the log names it
// once.
TEST_F(PresetImportTest, APresetWhoseFileCannotBeWrittenIsNotKept)
{
    const Kel::Synth* synth = HostedInstrument::recordSynth("KTs1");
    // A plain file takes the place of the folder, so creating a file beneath that path fails
    // whatever rights the test runs with. Removing write permission would not stop a test run as
    // root.
    Poco::File(home.db().folder() + "presets").remove(true);
    std::ofstream(home.db().folder() + "presets") << "not a folder";
    Image image("content", "Pad");

    EXPECT_EQ(import(synth, image.fxp), 0u);

    EXPECT_EQ(presetCount(), "0");
    EXPECT_EQ(home.db().scalar("select count(*) from ATTRIBUTES_MAP where ATTRIBUTE_ID in (20002, 20004)"), "0");
    EXPECT_TRUE(added.empty());
    EXPECT_EQ(home.logLines("*** PresetBrowserVsti::onImportFxpRequested: preset Pad was not stored").size(), 1u);
}

// One KTs2 instrument plays throughout while files are dropped one after another. The expected
// name and parameter describe the state after each case, so what one drop changes stays in the
// rows below it.
TEST_F(PresetImportTest, DroppedPresetFiles)
{
    // Recorded under LINP, while the image made below carries LINL. The preset has to end up with
    // synth 901 all the same, which shows that the one id is taken as an alias of the other.
    HostedInstrument::recordSynth("LINP", "Linear", 901);
    PluginLoader* hosted = HostedInstrument::play(*kel, "keltestsynth-chunks", "KTs2");
    ASSERT_NE(hosted, nullptr);
    // The first eight bytes leave room for two floats of four bytes each, and the text of the
    // program name follows them.
    Image ownBank(std::string(8, '\0') + "Bank loaded", "Bank", "KTs2", FxpInterface::bankChunkMagic);
    // The bytes 00 00 00 3f are 0.5 as a little-endian float. This has to happen before the table
    // below is built, because writeFile serializes the bank there.
    std::memcpy(&ownBank.bytes[0], "\x00\x00\x00\x3f\x00\x00\x00\x3f", 8);   // both parameters 0.5
    Image otherBank(std::string(8, '\0') + "Other", "Bank", "KTs1", FxpInterface::bankChunkMagic);
    Image foreign("data", "Foreign", "XXXX");
    Image linl("lin data", "Inner name", "LINL");

    struct Case {
        const char* what;
        std::string file;
        const char* box;   // "" for none
        const char* storedName;   // of the preset of synth 901 afterwards; "" for none
        float parameter;          // of the playing instrument afterwards
    };
    // The parameter starts at 1.0 and moves to 0.5 only with the bank of the playing synth. The
    // bank of KTs1 is passed over without a box, and the preset from the alias takes its file's
    // name, cut to 24 characters, instead of "Inner name".
    const Case cases[] = {
        {"not an image", writeFile("junk.fxp", "not a preset"), "Error: Bad file format\n", "", 1.0f},
        {"a bank of another synth", writeFile("other.fxb", otherBank.serialized()), "", "", 1.0f},
        {"a program of an unknown instrument", writeFile("foreign.fxp", foreign.serialized()),
         "Error: This file belongs to an unknown plugin.\n", "", 1.0f},
        {"an alias named by its file", writeFile("A very long file name for a pad.fxp", linl.serialized()), "",
         "A very long file name fo", 1.0f},
        {"a bank of the playing synth", writeFile("own.fxb", ownBank.serialized()), "", "A very long file name fo",
         0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs = std::make_shared<RecordingDialogService>();
        Vantor::os::installDialogService(dialogs);
        // A second between drops keeps each one out of the time window in which imports count as
        // one report.
        clock += 1000000;
        const char* path = c.file.c_str();
        kel->events.importFileRequested.notify(this, path);
        EXPECT_EQ(boxTexts(), c.box);
        // With no row for synth 901 the query gives "", which is what the table expects before the
        // alias case.
        EXPECT_EQ(home.db().scalar("select ITEM_NAME from ITEMS where SYNTH_ID=901"), c.storedName);
        EXPECT_EQ(hosted->effect->getParameter(hosted->effect, 1), c.parameter);
    }
    EXPECT_EQ(home.db().scalar("select count(*) from ITEMS"), "1") << "banks are never stored";
}

// A dropped library either gives its path to a synth already recorded under its id or adds a new
// synth. The new one also brings its current program as a first preset, while the known one brings
// none.
TEST_F(PresetImportTest, DroppedLibraries)
{
    struct Case {
        const char* what;
        bool known;
        const char* file;
        // Null marks the library that can't be opened. It takes the branch with two error boxes,
        // whose text needs the missing path and so is put together there.
        const char* boxes;
        bool enabled;
        int presets;
    };
    // The table keeps c_str pointers into this string and the next, so both have to live,
    // unchanged, as long as the loop.
    const std::string synthPath = PluginHome::testSynthPath("keltestsynth");
    const std::string missing = home.root() + "/missing.so";
    const Case cases[] = {
        {"not a library", false, missing.c_str(),
         nullptr, false, 0},
        {"a known synth", true, synthPath.c_str(), "", true, 0},
        {"an unknown synth", false, synthPath.c_str(), "", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs = std::make_shared<RecordingDialogService>();
        Vantor::os::installDialogService(dialogs);
        home.db().exec("delete from ITEMS");
        unsigned synthId = 0;
        // Records the synth beforehand and toggles it with false, so that enabled and the path
        // checked below can only come from the drop. A synth fresh from recordSynth has an empty
        // path.
        if (c.known) {
            synthId = HostedInstrument::synthId;
            HostedInstrument::recordSynth("KTs1");
            ASSERT_TRUE(KelDB::instance()->toggleSynth(synthId, false, false));
        }
        const char* path = c.file;
        kel->events.pluginFileDropped.notify(this, path);

        if (!c.boxes) {
            EXPECT_EQ(boxTexts(), "Error: Plugin file (" + missing + ") not found\nError: This file is not a VST plugin\n");
            // 0 means that no synth has this id, so the failed drop left no half-recorded entry.
            EXPECT_EQ(KelDB::instance()->findSynthByFxId(fourCharCode("KTs1")), 0u);
            continue;
        }
        EXPECT_EQ(boxTexts(), c.boxes);
        // Looked up again by its instrument id, because a synth added by the drop gets a database
        // id the test doesn't know in advance.
        synthId = KelDB::instance()->findSynthByFxId(fourCharCode("KTs1"));
        ASSERT_NE(synthId, 0u);
        Kel::Synth* synth = nullptr;
        ASSERT_TRUE(KelDB::instance()->getSynth(synthId, &synth));
        EXPECT_EQ(synth->enabled, c.enabled);
        EXPECT_EQ(synth->pluginPath, synthPath);
        EXPECT_EQ(presetCount(synthId), std::to_string(c.presets));
        if (!c.known) {
            EXPECT_EQ(synth->name, "KelTestSynth");
            EXPECT_EQ(home.db().scalar("select ITEM_NAME from ITEMS where SYNTH_ID=" + std::to_string(synthId)),
                      "Test Program 1");
        }
        // The next case starts without the synth.
        home.db().exec("delete from SYNTHS");
        // KelDB hands out synths from memory, so it has to read the emptied table again. Otherwise
        // the following case could still find the synth just deleted.
        KelDB::instance()->loadSynths();
    }
}

// The instrument's answers are scripted, and each case compares the log, the asset rows, their
// links to the preset and, for complete assets, the files chunk by chunk. The preset itself is
// stored in each case, even when its assets are refused.
TEST_F(PresetImportTest, AnInstrumentsCommentAndAssets)
{
    struct Case {
        const char* what;
        KelTestSynthCommands::AssetScript script;
        const char* comment;    // logged, "" none
        const char* assets;     // the ASSETS rows
        // Counted per chunk: two assets of three chunks that each fail to be written give 6.
        std::size_t chunkErrors;
    };
    KelTestSynthCommands::AssetScript cut;
    cut.commentLength = 4;
    KelTestSynthCommands::AssetScript huge;
    // 1 << 20 is 1048576, and the chunk size reported on the next line is 1048577, one byte above
    // that. The comment is then not logged, and the assets keep their rows with status 0.
    huge.commentLength = 1 << 20;
    huge.reportedChunkSize = 0x100001;
    KelTestSynthCommands::AssetScript tooManyChunks;
    // An asset has 48 bytes, so 49 chunks would leave at least one empty. Such assets get no row
    // at all.
    tooManyChunks.reportedChunks = 49;
    // The columns are name, status, size, number of chunks and MINE: 48 bytes in 3 chunks of 16.
    // The loop over the files compares this pointer and not the text, so a case that wants its
    // files checked has to use this variable, not an equal literal.
    const char* const complete = "asset-0.bin:1:48:3:1,asset-1.bin:1:48:3:1";
    const Case cases[] = {
        {"two assets of three chunks", KelTestSynthCommands::AssetScript(), "A warm pad", complete, 0},
        {"a comment cut short", cut, "A wa", complete, 0},
        {"a comment and chunks beyond the bounds", huge, "", "asset-0.bin:0:48:3:1,asset-1.bin:0:48:3:1", 6},
        {"more chunks than bytes", tooManyChunks, "A warm pad", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        home.db().exec("delete from ASSETS; delete from ASSETS_MAP; delete from ITEMS");
        // Files left by the previous case would otherwise satisfy the check of this one.
        Poco::File assets(home.db().folder() + "assets");
        if (assets.exists())
            assets.remove(true);
        PluginLoader* hosted = HostedInstrument::play(*kel, "keltestsynth-assets", "KTs9");
        ASSERT_NE(hosted, nullptr);
        ASSERT_TRUE(hosted->hasAssets);
        HostedInstrument::scriptAssets(hosted->effect, c.script);
        const char* const commentLine = "PresetBrowserVsti::onImportPresetRequested: Preset Test Program 1, comment ";
        // The log grows over the whole test, so lines are counted before and after the import and
        // the difference is compared.
        const std::size_t commentsBefore = home.logLines(commentLine).size();
        clock += 1000000;
        const std::size_t errorsBefore = home.logLines("error writing asset chunk").size();

        kel->events.importPresetRequested.notify(this, 0);

        const std::string presetId = home.db().scalar("select ITEM_ID from ITEMS where SYNTH_ID=900");
        ASSERT_FALSE(presetId.empty());
        const auto comments = home.logLines(commentLine);
        if (*c.comment) {
            ASSERT_EQ(comments.size(), commentsBefore + 1);
            const std::string ending = commentLine + std::string(c.comment);
            // Compares the end of the line, since the log may put something in front. Because the
            // comment has to finish there, "A wa" doesn't match a line with "A warm pad". The
            // minimum keeps the subtraction from wrapping when the line is shorter than the
            // expected ending.
            EXPECT_EQ(comments.back().substr(comments.back().size() - std::min(ending.size(), comments.back().size())),
                      ending);
        } else {
            EXPECT_EQ(comments.size(), commentsBefore);
        }
        EXPECT_EQ(home.logLines("error writing asset chunk").size(), errorsBefore + c.chunkErrors);
        EXPECT_EQ(home.db().rows("select ASSET_NAME, STATUS, ASSET_SIZE, NCHUNKS, MINE from ASSETS where SYNTH_ID=900 "
                                 "order by ASSET_NAME"),
                  c.assets);
        // Both assets are linked to the preset even where their chunks failed; without asset rows
        // there are no links.
        EXPECT_EQ(home.db().scalar("select count(*) from ASSETS_MAP where ITEM_ID=" + presetId), *c.assets ? "2" : "0");
        for (int asset = 0; c.assets == complete && asset < 2; ++asset) {
            const std::string assetId =
                home.db().scalar("select ASSET_ID from ASSETS where ASSET_NAME='asset-" + std::to_string(asset) + ".bin'");
            for (int chunk = 0; chunk < 3; ++chunk) {
                char path[64];
                // Synth, asset and chunk each appear as eight hexadecimal digits, so synth 900 is
                // the folder 00000384 and the third chunk the file 00000002. The path takes 33
                // characters, well within the buffer.
                std::snprintf(path, sizeof path, "assets/%08X/%08X/%08X", 900u,
                              static_cast<unsigned>(std::stoul(assetId)), static_cast<unsigned>(chunk));
                std::ifstream file(home.db().folder() + path, std::ios::binary);
                std::string expected;
                for (int offset = 0; offset < 16; ++offset)
                    expected += static_cast<char>(KelTestSynthCommands::chunkByte(asset, chunk, offset));
                EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), expected) << path;
            }
        }
        // Takes the instrument out, so that the next case plays a new one with a script of its
        // own.
        kel->replaceCurrent(nullptr);
    }
}

TEST_F(PresetImportTest, AllProgramsInTurn)
{
    PluginLoader* hosted = HostedInstrument::play(*kel, "keltestsynth-chunks", "KTs2");
    ASSERT_NE(hosted, nullptr);
    kel->programSettlePauseMilliseconds = 0;
    kel->events.importAllPresetsRequested.notify(this, 0);
    // The request returns while the import thread is still working, so the database and the
    // recorded boxes are read after the join.
    kel->joinImportRun();
    EXPECT_EQ(home.db().rows("select ITEM_NAME from ITEMS where SYNTH_ID=900 order by ITEM_ID"),
              "Test Program 1,Test Program 2,Test Program 3,Test Program 4");
    EXPECT_TRUE(dialogs->calls().empty());
}

// A preset switch during the run ends it, even one whose instrument is the
// same again by the next program (swapped out and back, as the cache hands
// it out for another preset): its programs are no longer the ones imported.
TEST_F(PresetImportTest, AllProgramsEndAtASwitchEvenToTheSameInstrumentAgain)
{
    PluginLoader* hosted = HostedInstrument::play(*kel, "keltestsynth-chunks", "KTs2");
    ASSERT_NE(hosted, nullptr);
    kel->programSettlePauseMilliseconds = 0;
    // Listens for stored presets and swaps the instrument out and straight back at the first one.
    // exchangeCurrent returns what was playing, so after the second call the other loader is out
    // again and belongs to the test.
    struct SwitchAfterFirst {
        PresetBrowserVsti& kel;
        PluginLoader* other;
        void onAdded(const void*, const Kel::PresetData&)
        {
            if (!other)
                return;
            PluginLoader* back = kel.exchangeCurrent(other);
            kel.exchangeCurrent(back);
            // Marks the swap as done, so that a run that wrongly went on would not be disturbed a
            // second time and would show its further programs.
            other = nullptr;
        }
    } switching{*kel, new PluginLoader};
    // The handler clears its own pointer, so a second one is needed to delete the loader
    // afterwards.
    PluginLoader* spare = switching.other;
    KelEventHub::presetAdded += Poco::delegate(&switching, &SwitchAfterFirst::onAdded);
    kel->events.importAllPresetsRequested.notify(this, 0);
    kel->joinImportRun();
    // Removed after the join, when the import thread can no longer call it, and before switching
    // goes out of scope.
    KelEventHub::presetAdded -= Poco::delegate(&switching, &SwitchAfterFirst::onAdded);
    delete spare;
    ASSERT_EQ(kel->current, hosted);
    EXPECT_EQ(home.db().rows("select ITEM_NAME from ITEMS where SYNTH_ID=900 order by ITEM_ID"), "Test Program 1");
}

// Hands the steps of an import of all programs between the test's thread,
// which stands for the host's GUI thread, and Kel's import thread. A wait
// gives up after a minute, so that a click that returns only once the run is
// over fails the checks instead of hanging.
class Baton {
public:
    // The highest step stays, so steps never go back, and a step passed before anyone waits isn't
    // lost: waitFor looks at reached first.
    void pass(int step)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            reached = std::max(reached, step);
        }
        changed.notify_all();
    }
    // Whether step was passed.
    bool waitFor(int step)
    {
        std::unique_lock<std::mutex> guard(lock);
        // False means that the minute passed without the step. The predicate also covers wakeups
        // without a pass.
        return changed.wait_for(guard, std::chrono::minutes(1), [&] { return reached >= step; });
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    int reached = 0;
};

// An import of all four programs of the test instrument, started by a Shift
// click on this thread, the host's GUI thread.
class ImportRunThreads : public PresetImportTest {
protected:
    // Adds a second listener on the help line beside onHelp of the base fixture, and plays an
    // instrument with four programs and no settle pause; a test that needs a pause sets its own.
    void SetUp() override
    {
        PresetImportTest::SetUp();
        hosted = HostedInstrument::play(*kel, "keltestsynth-chunks", "KTs2");
        ASSERT_NE(hosted, nullptr);
        kel->programSettlePauseMilliseconds = 0;
        kel->events.helpTextChanged += Poco::delegate(this, &ImportRunThreads::onProgress);
    }
    // The run calls into this fixture, so it is joined before the delegate goes. When the test
    // closed the instance itself, effect is null and kel must not be touched.
    void TearDown() override
    {
        if (effect) {
            kel->joinImportRun();
            kel->events.helpTextChanged -= Poco::delegate(this, &ImportRunThreads::onProgress);
        }
        PresetImportTest::TearDown();
    }
    void shiftClick() { kel->events.importAllPresetsRequested.notify(this, 0); }
    std::string stored() { return home.db().rows("select ITEM_NAME from ITEMS where SYNTH_ID=900 order by ITEM_ID"); }
    // The import thread's progress on the help line: step 1 once it shows
    // its first program.
    void onProgress(const void*, const char* const& text)
    {
        // The whole line is compared, so later programs don't pass the step again.
        if (text && std::string(text) == "* Importing program 1 of 4") {
            // Stored before the step is passed, so a test that has waited for step 1 reads the
            // real thread id and not 0.
            importThread = ::gettid();
            progress.pass(1);
        }
    }

    PluginLoader* hosted = nullptr;
    Baton progress;
    std::atomic<pid_t> importThread{0};
};

// The click returns while the run is held on its first program: the host's
// threads go on (an idle call, an audio block, the instrument's display
// update, which auto-import leaves to the run), and the help line shows
// each program as the run comes to it.
TEST_F(ImportRunThreads, TheClickReturnsWhileTheRunGoesOn)
{
    kel->events.autoImportToggled.notify(this, true);
    std::atomic<int> reportedChanges{0};
    struct Counter {
        std::atomic<int>& count;
        void onChanged(const void*, const Poco::UInt64&) { ++count; }
    } counter{reportedChanges};
    // Counts the preset changes reported to Kel's listeners. The instrument's display update below
    // would count here if it were not left to the run.
    kel->events.hostedPresetChanged += Poco::delegate(&counter, &Counter::onChanged);
    Baton baton;
    std::atomic<bool> returnedFirst{false};
    // The hook runs on the import thread with the program's index, counted from 0. It holds the
    // first program until the test passes the baton after the click; had the click waited for the
    // run, the wait would end after a minute with false.
    kel->whileProgramSettles = [&](VstInt32 program) {
        if (program == 0)
            returnedFirst = baton.waitFor(1);
    };

    shiftClick();

    EXPECT_TRUE(kel->importRunGoing());
    // From here to the pass the test does what a host does during a run: idle time, a block of 64
    // samples and a callback from the instrument. A lock held by the waiting run would block one
    // of these calls.
    dispatch(effEditIdle);
    float left[64] = {}, right[64] = {};
    float* outputs[] = {left, right};
    effect->processReplacing(effect, nullptr, outputs, 64);
    HostedInstrument::callHost(hosted->effect, audioMasterUpdateDisplay);
    baton.pass(1);
    kel->joinImportRun();
    kel->events.hostedPresetChanged -= Poco::delegate(&counter, &Counter::onChanged);

    EXPECT_TRUE(returnedFirst) << "the run held the click until its end";
    EXPECT_FALSE(kel->importRunGoing());
    EXPECT_EQ(reportedChanges.load(), 0);
    EXPECT_EQ(stored(), "Test Program 1,Test Program 2,Test Program 3,Test Program 4");
    std::vector<std::string> runLines;
    // Picks the run's own lines by the lower-case word. A line such as "* Imported preset Test
    // Program 1" has a capital P and is left out.
    for (const std::string& line : help)
        if (line.find("program") != std::string::npos)
            runLines.push_back(line);
    EXPECT_EQ(runLines, (std::vector<std::string>{"* Importing program 1 of 4", "* Importing program 2 of 4",
                                                  "* Importing program 3 of 4", "* Importing program 4 of 4",
                                                  "* Import of all programs ended after 4 of 4"}));
    kel->events.autoImportToggled.notify(this, false);
}

// A second click, Shift or not, while the run is on a program ends it once
// that program is stored; it starts nothing and imports nothing itself.
TEST_F(ImportRunThreads, ASecondClickEndsTheRunAfterTheProgramItIsOn)
{
    struct Case {
        const char* what;
        bool shift;
    };
    const Case cases[] = {{"Shift click", true}, {"plain click", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty table, so the second case doesn't meet the presets of the first as duplicates.
        home.db().exec("delete from ITEMS");
        clock += 1000000;
        Baton atSecond, clicked;
        std::atomic<bool> clickFirst{false};
        // Moves the clock a second per program. At index 1, the second program, it reports that it
        // has arrived and holds the run there until the test has clicked.
        kel->whileProgramSettles = [&](VstInt32 program) {
            clock += 1000000;
            if (program != 1)
                return;
            atSecond.pass(1);
            clickFirst = clicked.waitFor(1);
        };

        shiftClick();
        ASSERT_TRUE(atSecond.waitFor(1));
        if (c.shift)
            shiftClick();
        else
            kel->events.importPresetRequested.notify(this, 0);
        // The second click asks the run to end and returns without waiting for it. The run is
        // still held by the hook, so it has to be going here.
        EXPECT_TRUE(kel->importRunGoing());
        clicked.pass(1);
        kel->joinImportRun();

        EXPECT_TRUE(clickFirst);
        EXPECT_FALSE(kel->importRunGoing());
        // The program the run was held on is still stored, so two of four are there and the help
        // line gives the same count.
        EXPECT_EQ(stored(), "Test Program 1,Test Program 2");
        EXPECT_EQ(help.back(), "* Import of all programs ended after 2 of 4");
    }
}

// effClose in the middle of a settle pause of an hour ends the run at once:
// nothing is stored and the import thread is gone once it returns.
TEST_F(ImportRunThreads, ClosingTheInstanceEndsTheRunInItsPause)
{
    kel->programSettlePauseMilliseconds = 3600 * 1000;
    shiftClick();
    // Waits until the first program is shown, so the close below meets a run that has begun.
    ASSERT_TRUE(progress.waitFor(1));
    // Linux keeps an entry here for each living thread of the process, so the entry shows whether
    // the import thread exists without asking Kel.
    const std::string task = "/proc/self/task/" + std::to_string(importThread.load());
    ASSERT_TRUE(Poco::File(task).exists());

    PluginHome::close(effect);
    // Tells both TearDown methods that the instance and its events are gone.
    effect = nullptr;

    EXPECT_FALSE(Poco::File(task).exists());
    EXPECT_EQ(stored(), "");
}

// The duplicate questions of a second run come one at a time from the
// import thread, each answered before the run stores anything more or sets
// the next program, and with no lock of the instance held meanwhile.
TEST_F(ImportRunThreads, QuestionsAreAnsweredOneAtATime)
{
    // A second per program keeps the second run out of the window in which a repeated image is
    // matched silently; each program then leads to a question.
    kel->whileProgramSettles = [&](VstInt32) { clock += 1000000; };
    shiftClick();
    kel->joinImportRun();
    ASSERT_EQ(stored(), "Test Program 1,Test Program 2,Test Program 3,Test Program 4");

    // Answers the questions and notes at each one what the run has done so far: the program set,
    // the presets stored, the boxes open and whether the locks are free.
    struct Asking : Vantor::os::DialogService {
        PresetBrowserVsti& kel;
        PluginLoader& hosted;
        std::function<std::string()> storedCount;
        std::atomic<int> open{0};
        std::vector<std::string> seen;   // import thread only
        Asking(PresetBrowserVsti& kel, PluginLoader& hosted, std::function<std::string()> storedCount)
            : kel(kel), hosted(hosted), storedCount(std::move(storedCount))
        {
        }
        DialogAnswer show(const std::string&, const std::string& title, Vantor::os::DialogButtons,
                          Vantor::os::DialogIcon) override
        {
            const int asked = static_cast<int>(seen.size());
            ++open;
            // The host's threads take the instance's locks meanwhile.
            std::string locks = "free";
            // The locks are tried from another thread because they are recursive: on the import
            // thread itself try_lock would succeed even if that thread held them.
            std::thread host([&] {
                for (std::recursive_mutex* lock : {&kel.audioLock, &kel.switchLock, &kel.transitionLock}) {
                    if (!lock->try_lock())
                        locks = "held";
                    else
                        lock->unlock();
                }
            });
            // The join comes first, since the other thread writes the string that is read next.
            host.join();
            seen.push_back(title + " at program " + std::to_string(hosted.dispatch(effGetProgram)) + ", " +
                           storedCount() + " stored, " + std::to_string(open.load()) + " open, locks " + locks);
            --open;
            // Yes to the first and third question, No to the others. The counts seen therefore go
            // 4, 5, 5, 6, and programs 1 and 3 end up stored twice.
            return asked % 2 == 0 ? DialogAnswer::Yes : DialogAnswer::No;
        }
    };
    auto asking = std::make_shared<Asking>(*kel, *hosted,
                                           [this] { return home.db().scalar("select count(*) from ITEMS"); });
    Vantor::os::installDialogService(asking);
    shiftClick();
    kel->joinImportRun();

    EXPECT_EQ(asking->seen, (std::vector<std::string>{
                                "Duplicate Preset at program 0, 4 stored, 1 open, locks free",
                                "Duplicate Preset at program 1, 5 stored, 1 open, locks free",
                                "Duplicate Preset at program 2, 5 stored, 1 open, locks free",
                                "Duplicate Preset at program 3, 6 stored, 1 open, locks free",
                            }));
    EXPECT_EQ(stored(), "Test Program 1,Test Program 2,Test Program 3,Test Program 4,Test Program 1,"
                        "Test Program 3");
}

// Imports into a Kel whose bank switches instruments by program changes:
// the presets imported (recently imported ones) as "synth:name" in order.
struct ImportingKel {
    explicit ImportingKel(const std::vector<std::string>& settings) : k(settings)
    {
        k.kel->setClock([this] { return clock.load(); });
        k.setSlot(0, SwitchKel::testOne, SwitchKel::testSynth, 1);
        k.setSlot(1, SwitchKel::chunky, SwitchKel::chunkSynth, 3);
        k.setSlot(2, SwitchKel::karsPreset, SwitchKel::kars, 4);
    }
    // A program change as the host's audio thread delivers it, then what
    // the request thread does with the instrument swapped out.
    void programChange(int slot)
    {
        // 0xC0 is a MIDI program change on the first channel and slot its program number.
        // Rendering a block gives Kel the chance to take it up.
        k.midi({{0xC0, slot, 0}});
        k.render(64);
        k.kel->deliverAudioRequests();
    }
    std::string imported()
    {
        return k.home.db().rows("select SYNTH_ID || ':' || ITEM_NAME from ITEMS where ITEM_ID in (select ITEM_ID "
                                "from ATTRIBUTES_MAP where ATTRIBUTE_ID=20002) order by ITEM_ID");
    }
    void later(Poco::Int64 microseconds) { clock += microseconds; }

    SwitchKel k;
    std::atomic<Poco::Int64> clock{1000000000000};
};

// A question box that lets program changes swap the instrument out and
// through the cache while it is open, as the host's threads do while the
// user reads it, and then answers Yes.
class SwitchingWhileAsked : public Vantor::os::DialogService {
public:
    explicit SwitchingWhileAsked(ImportingKel& kel) : kel(kel) {}
    DialogAnswer show(const std::string& text, const std::string& title, Vantor::os::DialogButtons,
                      Vantor::os::DialogIcon) override
    {
        questions.push_back(title + ": " + text);
        // Slots 1 and 2 in turn mean that with a cache of one the instrument being asked about is
        // not kept. Slot 2 comes last, which is why DKrs plays afterwards. The join puts the whole
        // switching before the answer.
        std::thread host([this] {
            for (int slot : {1, 2, 1, 2})
                kel.programChange(slot);
        });
        host.join();
        return DialogAnswer::Yes;
    }
    ImportingKel& kel;
    std::vector<std::string> questions;
};

// An import asks about a duplicate; while the box is open program changes
// swap the instrument out, and a cache of one deletes it. After the answer
// nothing of it is read again (AddressSanitizer saw a use after free there),
// what is stored is the state read before the question, and a run through
// all programs ends there.
TEST(PresetImportThreads, ProgramChangesWhileTheDuplicateQuestionIsOpen)
{
    struct Case {
        const char* what;
        bool allPrograms;
    };
    const Case cases[] = {{"the import button", false}, {"an import of all programs", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A cache of one and no transition, so an instrument swapped out isn't held on to for
        // long.
        ImportingKel kel({"kel.pluginCacheSize: 1", "kel.maxPresetTransition: 0"});
        kel.k.select(SwitchKel::testOne);
        ASSERT_EQ(Kel::fxIdText(kel.k.playing()->uniqueID), "KTs1");
        kel.later(60000000);
        kel.k.kel->programSettlePauseMilliseconds = 0;
        kel.k.kel->whileProgramSettles = [&](VstInt32) { kel.later(1000000); };
        // Both cases use the same steps; the run through all programs is joined, so the results
        // can be read once this returns.
        const auto importNow = [&] {
            if (c.allPrograms) {
                kel.k.kel->events.importAllPresetsRequested.notify(&kel, 0);
                kel.k.kel->joinImportRun();
            } else
                kel.k.kel->events.importPresetRequested.notify(&kel, 0);
        };
        kel.k.dialogs->script(std::vector<DialogAnswer>(8, DialogAnswer::Yes));
        importNow();
        // What the first import stored, all of synth 600. The second import is measured against
        // this list and has to add exactly one entry.
        const std::string first = kel.imported();
        ASSERT_EQ(first.compare(0, 4, "600:"), 0) << first;
        // The lowest id is the first preset stored, the one the question will be about.
        const std::string stored = kel.k.home.db().scalar(
            "select ITEM_ID from ITEMS where ITEM_ID in (select ITEM_ID from ATTRIBUTES_MAP where "
            "ATTRIBUTE_ID=20002) order by ITEM_ID limit 1");
        const std::string storedName = kel.k.home.db().scalar("select ITEM_NAME from ITEMS where ITEM_ID=" + stored);

        auto asking = std::make_shared<SwitchingWhileAsked>(kel);
        auto previous = Vantor::os::installDialogService(asking);
        kel.later(1000000);
        importNow();
        Vantor::os::installDialogService(previous);
        kel.k.kel->whileProgramSettles = nullptr;

        // One question even for the run through all programs: it ends at the switch and never
        // comes to a second program.
        EXPECT_EQ(asking->questions.size(), 1u);
        EXPECT_EQ(Kel::fxIdText(kel.k.playing()->uniqueID), "DKrs");
        EXPECT_EQ(kel.imported(), first + ",600:" + storedName);
        const std::string again =
            kel.k.home.db().scalar("select ITEM_ID from ITEMS where SYNTH_ID=600 order by ITEM_ID desc limit 1");
        // Without a new id the comparison below would hold an image against itself.
        ASSERT_NE(again, stored);
        // The same image as in the first import shows that the state came from the instrument
        // asked about, not from the one playing by now.
        EXPECT_EQ(kel.k.presetImage(static_cast<Poco::UInt32>(std::stoul(again))),
                  kel.k.presetImage(static_cast<Poco::UInt32>(std::stoul(stored))));
    }
}

// A program change during the settle pause of an import of all programs
// ends the run: the program the pause was for is not read, neither from the
// instrument switched in nor from the same one swapped out and back.
TEST(PresetImportSwitches, AllProgramsEndAtASwitchInTheSettlePause)
{
    struct Case {
        const char* what;
        std::function<void(ImportingKel&)> switching;
    };
    const Case cases[] = {
        {"a program change to another synth", [](ImportingKel& kel) { kel.programChange(0); }},
        {"out and back to the same instrument",
         [](ImportingKel& kel) {
             // The empty loader goes in and the instrument comes out, then they change places
             // again. The same object plays as before, and still the run has to end.
             PluginLoader* spare = new PluginLoader;
             PluginLoader* back = kel.k.kel->exchangeCurrent(spare);
             kel.k.kel->exchangeCurrent(back);
             delete spare;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImportingKel kel({});
        kel.k.select(SwitchKel::chunky);
        ASSERT_EQ(Kel::fxIdText(kel.k.playing()->uniqueID), "KTs2");
        kel.later(60000000);
        kel.k.dialogs->script(std::vector<DialogAnswer>(4, DialogAnswer::Yes));
        kel.k.kel->programSettlePauseMilliseconds = 0;
        // Index 1 is the second program, so the first is stored by then and the switch falls into
        // the pause before the second is read. That leaves one preset, of synth 601.
        kel.k.kel->whileProgramSettles = [&](VstInt32 program) {
            kel.later(1000000);
            if (program == 1)
                c.switching(kel);
        };

        kel.k.kel->events.importAllPresetsRequested.notify(&kel, 0);
        kel.k.kel->joinImportRun();

        EXPECT_EQ(kel.imported(), "601:Test Program 1");
        // The hook refers to this case and its Kel, so it is cleared before they go out of scope.
        kel.k.kel->whileProgramSettles = nullptr;
    }
}

// A chooser needs the editor open; the user's choice locates a synth's
// library or the plug-ins folder.
TEST_F(PresetImportTest, LocatingPlugins)
{
    struct OpenEditor : AEffEditor {
        bool isOpen() const override { return true; }
    };
    Kel::Synth* synth = HostedInstrument::recordSynth("KTs1");
    // One reply per chooser, used in order: a library, a cancelled choice given as "", and a
    // folder. The request made without an open editor takes none of them, as the three prompts at
    // the end show.
    auto choosers = std::make_shared<Vantor::os::ScriptedChooserService>(
        std::vector<std::string>{"/opt/vst/Test.so", "", "/opt/vst"});
    auto previous = Vantor::os::installChooserService(choosers);

    const Kel::Synth* asked = synth;
    kel->events.pluginLocateRequested.notify(this, asked);
    EXPECT_EQ(synth->pluginPath, "") << "no chooser without an open editor";

    // Kel's own editor is set aside and put back at the end, so the teardown finds the one it
    // started with.
    AEffEditor* own = kel->getEditor();
    kel->setEditor(new OpenEditor);
    kel->events.pluginLocateRequested.notify(this, asked);
    EXPECT_EQ(synth->pluginPath, "/opt/vst/Test.so");
    // Starts with a text so that the cancelled choice is seen to overwrite it with "" and not to
    // leave it alone.
    std::string folder = "before";
    kel->events.pluginsFolderLocateRequested.notify(this, folder);
    EXPECT_EQ(folder, "") << "cancelled";
    kel->events.pluginsFolderLocateRequested.notify(this, folder);
    EXPECT_EQ(folder, "/opt/vst");
    EXPECT_EQ(choosers->prompts(), (std::vector<std::string>{"Please locate plugin Test Synth",
                                                            "Please locate VST plugins directory",
                                                            "Please locate VST plugins directory"}));
    // The replacement is fetched, exchanged for Kel's own editor and then deleted, in this order,
    // so that kel never holds a deleted editor.
    AEffEditor* editor = kel->getEditor();
    kel->setEditor(own);
    delete editor;
    Vantor::os::installChooserService(previous);
}

} // namespace
