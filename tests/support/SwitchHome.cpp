/*
 * Fills the database of a temporary home with instruments and presets, and writes a program image
 * for each preset that has one. Images come from two sources: parameterImage() and chunkImage()
 * build them from given values, while imageOf() loads a plug-in and saves its state. insertSynth()
 * and insertPreset() then write the rows, and the image goes to presets/ID.fxp, where
 * presetImage() finds it again. The constructor lays out the base set, and the add methods extend
 * it for tests that need more.
 */
#include "support/SwitchHome.h"

#include "support/TempHome.h"
#include "DefaultSkin.h"
#include "core/KelDB.h"
#include "plugin/FxpInterface.h"
#include "plugin/PluginLoader.h"
#include "platform/os/SharedLibrary.h"

#include <Poco/File.h>

#include <stdexcept>

namespace {

// The string gets its full size first, because serialize() writes through a bare pointer into it.
std::string serialise(FxpInterface& image)
{
    std::string bytes(static_cast<std::size_t>(image.serializedSize()), '\0');
    image.serialize(&bytes[0]);
    return bytes;
}

// image.size must be set before this call, since the header's byte size is derived from it. count
// is the number of parameters for a parameter image and 1 for a chunk image.
void fillHeader(FxpInterface& image, Poco::Int32 magic, const std::string& fxId, Poco::Int32 count)
{
    image.header.chunkMagic = FxpInterface::chunkMagicCcnK;
    image.header.fxMagic = magic;
    image.header.version = 1;
    image.header.fxID = Kel::fxIdFromText(fxId.data(), fxId.size());
    image.header.fxVersion = 1;
    image.header.count = count;
    image.header.byteSize = image.size + FxpInterface::byteSizeOverhead;
}

} // namespace

// One instrument takes three rows joined by the same id: its name as an attribute, its fx ID with
// the minimum version, and its plug-in path.
void SwitchHome::insertSynth(DbHome& db, const SynthRow& synth)
{
    const std::string id = std::to_string(synth.id);
    db.exec("insert into ATTRIBUTES (ATTRIBUTE_ID, ATTRIBUTE_TYPE_ID, ATTRIBUTE_NAME, ATTRIBUTE_LEVEL, SYSTEM, "
            "ENABLED) values (" + id + ", 2, " + sqlText(synth.name) + ", 0, 0, 4294967295)");
    db.exec("insert into SYNTHS (ATTRIBUTE_ID, FXID, ENABLED, MIN_VERSION, SUPPORTED_OS) values (" + id + ", " +
            sqlText(synth.fxId) + ", 1, " + std::to_string(synth.minVersion) + ", 2)");
    db.exec("insert into SYNTHS_PLUGIN_PATH (ATTRIBUTE_ID, OS, PLUGIN_PATH) values (" + id + ", 2, " +
            sqlText(synth.path) + ")");
}

// The preset's name goes into ITEMS and again into the full-text table under the same id, and
// ATTRIBUTES_MAP ties the preset to its instrument. MINE is 1 for ids from 0x80000000 up, that is,
// with the top bit set. An empty image writes no file, which gives a preset whose row exists but
// whose file is missing.
void SwitchHome::insertPreset(DbHome& db, const PresetRow& preset)
{
    const std::string id = std::to_string(preset.id);
    db.exec("insert into ITEMS (ITEM_ID, ITEM_NAME, STATUS, ENABLED, SYNTH_ID, CRC, ITEM_PRICE, PRICING_POLICY, "
            "ITEM_PAYMENT_KEY, MINE) values (" + id + ", " + sqlText(preset.name) + ", 1, 1, " +
            std::to_string(preset.synth) + ", " + std::to_string(preset.crc) + ", " +
            std::to_string(preset.price) + ", 0, " + sqlText(preset.paymentKey) + ", " +
            (preset.id >= 0x80000000u ? "1" : "0") + ")");
    db.exec("insert into ITEMS_FTS (docid, item_name, comments) values (" + id + ", " + sqlText(preset.name) +
            ", NULL)");
    db.exec("insert into ATTRIBUTES_MAP (ITEM_ID, ATTRIBUTE_ID) values (" + id + ", " +
            std::to_string(preset.synth) + ")");
    if (!preset.image.empty())
        TempHome::writeFile(db.folder() + "presets/" + id + ".fxp", preset.image);
}

// Quotes text as an SQL literal by doubling each single quote: it's becomes 'it''s'.
std::string SwitchHome::sqlText(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
}

// Each value takes four bytes of payload, so {0.1, 1.0} gives a size of 8 and a count of 2.
std::string SwitchHome::parameterImage(const std::string& fxId, const std::vector<float>& values)
{
    FxpInterface image;
    std::vector<unsigned char> payload(values.size() * 4);
    for (std::size_t i = 0; i < values.size(); ++i)
        FxpInterface::putParameter(payload.data(), static_cast<Poco::Int32>(i), values[i]);
    // The image only points at the local payload, so it has to be serialised before this function
    // returns.
    image.data = payload.data();
    image.size = static_cast<Poco::Int32>(payload.size());
    fillHeader(image, FxpInterface::programMagic, fxId, static_cast<Poco::Int32>(values.size()));
    return serialise(image);
}

// The chunk is copied because the image needs a pointer to writable bytes. It is stored as it
// stands, so "fake state" becomes a payload of 10 bytes.
std::string SwitchHome::chunkImage(const std::string& fxId, const std::string& chunk)
{
    FxpInterface image;
    std::string payload = chunk;
    image.data = reinterpret_cast<unsigned char*>(&payload[0]);
    image.size = static_cast<Poco::Int32>(payload.size());
    fillHeader(image, FxpInterface::programChunkMagic, fxId, 1);
    return serialise(image);
}

// Loads the plug-in at path, sets the given index and value pairs on it, and saves the resulting
// state. Without pairs the image holds the state the plug-in has after opening. A plug-in that
// cannot be loaded or gives no state throws, so a test stops here and not later with an empty
// preset.
std::string SwitchHome::imageOf(const std::string& path, const std::vector<std::pair<int, float>>& parameters)
{
    PluginLoader loader;
    if (loader.load(nullptr, path.c_str(), nullptr, true) != PluginLoader::loaded)
        throw std::runtime_error("cannot load " + path);
    loader.openAndProbe();
    for (const auto& parameter : parameters)
        loader.effect->setParameter(loader.effect, parameter.first, parameter.second);
    FxpInterface image;
    if (!loader.saveState(image))
        throw std::runtime_error("no state from " + path);
    return serialise(image);
}

std::string SwitchHome::presetImage(Poco::UInt32 presetId)
{
    return TempHome::readFile(home.db().folder() + "presets/" + std::to_string(presetId) + ".fxp");
}

SwitchHome::SwitchHome(const std::vector<std::string>& settings) : home(true, settings)
{
    DbHome& db = home.db();
    db.openDatabase().reset();   // the first open brings the base file to the current schema
    DbHome::Batch batch(db);

    // Some rows differ from their neighbours on purpose: "Wrong Id" names the same plug-in file as
    // "Test Synth" under another fx ID, "Too New" asks for a minimum version of 5 where the others
    // have 0, and "Fake" points to a path that does not exist.
    const SynthRow synths[] = {
        {testSynth, "Test Synth", "KTs1", PluginHome::testSynthPath(), 0},
        {chunkSynth, "Test Chunks", "KTs2", PluginHome::testSynthPath("keltestsynth-chunks"), 0},
        {kars, "Kars", "DKrs", "/usr/lib/vst/Kars-vst.so", 0},
        {nekobi, "Nekobi", "DNek", "/usr/lib/vst/Nekobi-vst.so", 0},
        {resetSynth, "Reset Synth", "KTs3", "reset", 0},
        {wrongIdSynth, "Wrong Id", "KTzz", PluginHome::testSynthPath(), 0},
        {tooNewSynth, "Too New", "KTs8", PluginHome::testSynthPath("keltestsynth-quad"), 5},
        {fakeSynth, "Fake", "Fake", "/nonexistent/fake.so", 0},
        {aliasSynth, "Alias", "g7U0", PluginHome::testSynthPath("keltestsynth-alias"), 0},
        {amsynth, "amsynth", "amsy", amsynthPath, 0},
    };
    for (const SynthRow& synth : synths)
        insertSynth(db, synth);
    // User control 0 moves the test instrument's level, 1 its release; Kars'
    // user control 0 is its volume.
    db.exec("insert or replace into SYNTHS_USERCONTROLS (ATTRIBUTE_ID, IDX, VSTCONTROL) values (600, 0, 1), (600, 1, 0), "
            "(602, 0, 2)");

    // Many presets share this image, so they differ only in their rows: "For Sale" and "Bought"
    // both cost 5 but only the second has a payment key, and "Same Crc" has a CRC of its own, 77.
    // The alias preset's image carries the fx ID H4M9, while its instrument's row has g7U0.
    const std::string testImage = parameterImage("KTs1", {0.1f, 1.0f});
    const PresetRow presets[] = {
        {testOne, "Test One", testSynth, testImage, 1, 0, ""},
        {testTwo, "Test Two", testSynth, parameterImage("KTs1", {0.3f, 0.5f}), 2, 0, ""},
        {chunky, "Chunky", chunkSynth, imageOf(PluginHome::testSynthPath("keltestsynth-chunks")), 3, 0, ""},
        {karsPreset, "Kars Preset", kars, imageOf("/usr/lib/vst/Kars-vst.so"), 4, 0, ""},
        {nekobiPreset, "Nekobi Preset", nekobi, imageOf("/usr/lib/vst/Nekobi-vst.so"), 5, 0, ""},
        {resetPreset, "Reset Preset", resetSynth, parameterImage("KTs3", {0.1f, 1.0f}), 6, 0, ""},
        {wrongIdPreset, "Wrong Id Preset", wrongIdSynth, parameterImage("KTzz", {0.1f, 1.0f}), 7, 0, ""},
        {tooNewPreset, "Too New Preset", tooNewSynth, parameterImage("KTs8", {0.1f, 1.0f}), 8, 0, ""},
        {fakePreset, "Fake Preset", fakeSynth, chunkImage("Fake", "fake state"), 9, 0, ""},
        {aliasPreset, "Alias Preset", aliasSynth, parameterImage("H4M9", {0.1f, 0.7f}), 10, 0, ""},
        {forSale, "For Sale", testSynth, testImage, 11, 5, ""},
        {bought, "Bought", testSynth, testImage, 12, 5, "pk"},
        {sameCrc, "Same Crc", testSynth, testImage, 77, 0, ""},
        {stepFirst, "Step A", testSynth, testImage, 20, 0, ""},
        {stepFirst + 1, "Step B", testSynth, testImage, 21, 0, ""},
        {stepFirst + 2, "Step C", testSynth, testImage, 22, 0, ""},
        {stepFirst + 3, "Step D", testSynth, testImage, 23, 0, ""},
        {stepFirst + 4, "Step E", testSynth, testImage, 24, 0, ""},
        {localStale, "Local", testSynth, testImage, 78, 0, ""},
        {missingFile, "Missing File", testSynth, "", 30, 0, ""},
    };
    // insertPreset() writes image files into this folder, so it must exist before the loop.
    Poco::File(db.folder() + "presets").createDirectories();
    for (const PresetRow& preset : presets)
        insertPreset(db, preset);
    batch.commit();
}

void SwitchHome::addRealInstrumentPresets()
{
    // Kept mapped for the rest of the process: the allocations amsynth's
    // instances never free are then still known as its own, which the leak
    // check of the program exempts.
    static const Vantor::os::LibraryHandle amsynthStaysMapped = [] {
        // The initialiser runs once per process, and later calls reuse its handle. A failed load
        // is kept as well, so each later call throws again.
        std::string error;
        return Vantor::os::openLibrary(amsynthPath, error);
    }();
    if (!amsynthStaysMapped)
        throw std::runtime_error(std::string("cannot load ") + amsynthPath);
    // amsynth: 3 amp release, 14 master volume. Nekobi: 0 waveform, 2 cutoff.
    const PresetRow presets[] = {
        {amsynthPreset, "Amsynth Long", amsynth, imageOf(amsynthPath, {{3, 0.4f}, {14, 0.2f}}), 40, 0, ""},
        {nekobiSaw, "Nekobi Saw", nekobi, imageOf("/usr/lib/vst/Nekobi-vst.so", {{0, 1.0f}, {2, 0.6f}}), 41, 0, ""},
    };
    // The images are made above, before the batch opens, so a plug-in that fails to load throws
    // before a row is written.
    DbHome::Batch batch(home.db());
    for (const PresetRow& preset : presets)
        insertPreset(home.db(), preset);
    batch.commit();
}

// Adds an instrument and one preset holding its state after opening. The fx ID is taken from the
// saved image, so the instrument's row and the preset file agree without the caller naming it. The
// preset is called after the instrument, with " Preset" added.
void SwitchHome::addInstrument(Poco::UInt32 synth, const std::string& name, const std::string& path,
                               Poco::UInt32 preset)
{
    // Four fields of four bytes come before the fx ID, which puts it at offset 16.
    const std::string image = imageOf(path);
    // The image's header: chunk magic, byte size, fx magic, version, then
    // the fx ID's four characters.
    const std::string fxId = image.substr(16, 4);
    DbHome::Batch batch(home.db());
    // The instrument's row goes in first, then the preset that refers to it; the preset's id also
    // serves as its CRC. The pointers from c_str() stay valid because the strings behind them
    // outlive each call.
    insertSynth(home.db(), {synth, name.c_str(), fxId.c_str(), path, 0});
    insertPreset(home.db(), {preset, (name + " Preset").c_str(), synth, image, preset, 0, ""});
    batch.commit();
}

void SwitchHome::addLspTriggerPreset()
{
    addInstrument(lspTrigger, "LSP Trigger", lspTriggerPath, lspTriggerPreset);
}

void SwitchHome::addGlibSynthPreset()
{
    addInstrument(glibSynth, "GLib Synth", PluginHome::testSynthPath("keltestsynth-glib"), glibPreset);
}

// Writes the default skin below the home's data folder; a failure throws with the reason the
// writer gave.
void SwitchHome::addDefaultSkin()
{
    std::string error;
    if (!DefaultSkin::write(home.db().folder() + "skins/default/", error))
        throw std::runtime_error("cannot lay out the default skin: " + error);
}
