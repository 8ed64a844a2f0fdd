// Presets that enter the database from the user's own instruments: the
// playing instrument's current program (with its comment and assets), all its
// programs in turn, dropped preset files and dropped plug-in libraries, and
// the choosers that locate a synth's library and the plug-ins folder.
#include "plugin/PresetBrowserVsti.h"

#include "core/KelConfiguration.h"
#include "core/KelDB.h"
#include "plugin/FxpInterface.h"
#include "plugin/KelExtensions.h"
#include "platform/os/ChooserService.h"
#include "platform/os/DialogService.h"
#include "sync/KelPresetStorage.h"

#include <Poco/Checksum.h>
#include <Poco/Format.h>
#include <Poco/Logger.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

Poco::Logger& log()
{
    return Poco::Logger::get("Kel");
}

// Imports of the same content closer together than this are one import:
// an instrument that reports one change twice.
constexpr Poco::Int64 sameImportMicroseconds = 200000;
constexpr std::size_t presetNameLength = 24;
constexpr Poco::UInt32 localPresetsTag = 20004;
constexpr Poco::UInt32 recentlyImportedTag = 20002;
// Paths chosen by the user are taken whole.
constexpr std::size_t chosenPathSize = 4096;

// The last import of the process: all instances, on the GUI thread and on
// their import threads; lastImportLock guards it.
struct ImportMemory {
    Poco::UInt32 checksum = 0;
    Poco::Int64 started = 0;
    bool any = false;
};
ImportMemory lastImport;
std::mutex lastImportLock;

Poco::UInt32 contentChecksum(const FxpInterface& image)
{
    Poco::Checksum adler(Poco::Checksum::TYPE_ADLER32);
    if (image.data && image.size > 0)
        adler.update(reinterpret_cast<const char*>(image.data), static_cast<unsigned>(image.size));
    return adler.checksum();
}

std::string imageName(const FxpInterface& image)
{
    return std::string(image.header.name, strnlen(image.header.name, sizeof image.header.name));
}

void errorBox(const std::string& text)
{
    Vantor::os::messageBox(text, "Error", Vantor::os::DialogButtons::Ok, Vantor::os::DialogIcon::Warning);
}

bool askYes(const std::string& text, const std::string& title)
{
    return Vantor::os::messageBox(text, title, Vantor::os::DialogButtons::YesNo, Vantor::os::DialogIcon::Question) ==
           Vantor::os::DialogAnswer::Yes;
}

// The instruments whose program files carry no useful name of their own.
bool namedByFile(Poco::Int32 instrumentId)
{
    return instrumentId == fourCharCode("g7U0") || instrumentId == fourCharCode("LINP") ||
           instrumentId == fourCharCode("LwA5") || instrumentId == fourCharCode("LwAF");
}

// The file's name without folder and extension, at most 24 characters.
std::string fileBaseName(const std::string& path)
{
    const std::string::size_type slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string::size_type dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name.substr(0, presetNameLength);
}

void copyPath(char* out, std::size_t outSize, const std::string& path)
{
    if (!out || outSize == 0)
        return;
    const std::size_t length = std::min(path.size(), outSize - 1);
    std::memcpy(out, path.data(), length);
    out[length] = 0;
}

} // namespace

// ---- The current program and all programs ------------------------------------------

// An import reads the instrument in steps under audioLock, each while the
// serial it started with stands: the instrument it names is current and
// alive only then (a program change may swap it out and the cache delete it
// at any other moment). Nothing of it is read once the import may have
// waited (a question, the settle pause), and what is stored is what was
// read.
struct PresetBrowserVsti::ImportedProgram {
    struct Asset {
        Poco::Int32 number = 0;
        KelExtensions::OutboundAsset described;
    };
    Poco::UInt64 serial = 0;
    const Kel::Synth* synth = nullptr;
    FxpInterface image;
    std::string comment;
    bool hasAssets = false;
    Poco::Int32 assetCount = 0;
    Poco::Int32 failedAssets = 0;   // the instrument refused to describe them
    std::vector<Asset> assets;      // those it described
};

PluginLoader* PresetBrowserVsti::playingWhileSerialStands(const Poco::UInt64* serial, const Kel::Synth** synth,
                                                          Poco::UInt64* serialNow)
{
    std::lock_guard<std::mutex> exchange(exchangeLock);
    if (serial && exchangeSerial.load() != *serial)
        return nullptr;
    if (serialNow)
        *serialNow = exchangeSerial.load();
    if (synth)
        *synth = currentSynth;
    return current;
}

bool PresetBrowserVsti::readPlayingProgram(const Poco::UInt64* serial, ImportedProgram& program)
{
    std::lock_guard<std::recursive_mutex> calls(audioLock);
    PluginLoader* loader = playingWhileSerialStands(serial, &program.synth, &program.serial);
    if (!loader || !loader->effect)
        return false;
    program.image.expectedId = loader->effect->uniqueID;
    if (!loader->saveState(program.image))
        return false;
    program.comment = KelExtensions::programComment(*loader);
    program.hasAssets = loader->hasAssets;
    if (!program.hasAssets)
        return true;
    program.assetCount = KelExtensions::assetCount(*loader);
    for (Poco::Int32 number = 0; number < program.assetCount; ++number) {
        ImportedProgram::Asset asset;
        asset.number = number;
        const KelExtensions::AssetAnswer answer = KelExtensions::assetInformation(*loader, number, asset.described);
        if (answer == KelExtensions::AssetAnswer::failed)
            ++program.failedAssets;
        if (answer == KelExtensions::AssetAnswer::ok)
            program.assets.push_back(std::move(asset));
    }
    return true;
}

bool PresetBrowserVsti::callWhileCurrent(Poco::UInt64 serial, const std::function<void(PluginLoader&)>& call)
{
    std::lock_guard<std::recursive_mutex> calls(audioLock);
    PluginLoader* loader = playingWhileSerialStands(&serial);
    if (!loader)
        return false;
    call(*loader);
    return true;
}

bool PresetBrowserVsti::importPlayingProgram(const Poco::UInt64* serial)
{
    ImportedProgram program;
    if (!readPlayingProgram(serial, program))
        return !serial || exchangeSerial.load() == *serial;

    const std::string name = imageName(program.image);
    if (!program.comment.empty())
        log().information(Poco::format("PresetBrowserVsti::onImportPresetRequested: Preset %s, comment %s", name,
                                       program.comment));
    if (program.hasAssets)
        log().information(Poco::format("PresetBrowserVsti::onImportPresetRequested: Preset %s has %d assets", name,
                                       static_cast<int>(program.assetCount)));
    for (Poco::Int32 failed = 0; failed < program.failedAssets; ++failed)
        log().error("*** PresetBrowserVsti::onImportPresetRequested: kelGetAssetInformation failed)");

    // The assets are read and stored before the import may ask the user;
    // they are the preset's once it has an id.
    std::vector<Poco::UInt32> assetIds;
    bool left = false;   // the instrument is no longer the one read
    KelDB* database = KelDB::existing();
    const Kel::Synth* synth = program.synth;
    if (synth && database) {
        const Poco::Int32 chunkLimit = KelConfiguration::instance()->common.assetChunkSize;
        KelPresetStorage* storage = KelPresetStorage::instance();
        for (std::size_t position = 0; !left && position < program.assets.size(); ++position) {
            const KelExtensions::OutboundAsset& described = program.assets[position].described;
            Kel::AssetInformation asset;
            asset.synthId = synth->synthId;
            std::memcpy(asset.name, described.name.data(), described.name.size());
            if (database->getAsset(asset) && asset.assetId != 0)
                continue;   // the synth has it already
            asset.assetId = 0;
            asset.status = 1;
            asset.assetSize = static_cast<Poco::UInt32>(described.size);
            asset.nChunks = described.chunkCount;
            asset.nChunksDownloaded = described.chunkCount;
            asset.mine = true;
            if (!database->saveAsset(asset)) {
                log().error("*** PresetBrowserVsti::onImportPresetRequested: cannot record asset " + described.name);
                continue;
            }
            // Chunk by chunk, each copied in a step of its own: an
            // instrument that leaves meanwhile ends the reading, and the
            // asset stays incomplete.
            const Poco::Int32 number = program.assets[position].number;
            left = !callWhileCurrent(program.serial, [&](PluginLoader& instrument) {
                KelExtensions::beginAsset(instrument, number);
            });
            Poco::Int32 written = 0;
            for (Poco::Int32 index = 0; !left && index < described.chunkCount; ++index) {
                bool read = false;
                std::string bytes;
                left = !callWhileCurrent(program.serial, [&](PluginLoader& instrument) {
                    KelExtensions::AssetChunkRecord chunk;
                    read = KelExtensions::assetChunk(instrument, index, chunkLimit, chunk);
                    if (read && chunk.size > 0)
                        bytes.assign(reinterpret_cast<const char*>(chunk.data), static_cast<std::size_t>(chunk.size));
                });
                if (left)
                    break;
                KelExtensions::AssetChunkRecord chunk;
                chunk.chunk = static_cast<Poco::UInt32>(index);
                chunk.size = static_cast<Poco::Int32>(bytes.size());
                chunk.data = bytes.empty() ? nullptr : reinterpret_cast<unsigned char*>(&bytes[0]);
                if (read && storage->saveAssetChunk(asset, chunk))
                    ++written;
                else
                    log().error("*** PresetBrowserVsti::onImportPresetRequested: error writing asset chunk");
            }
            if (!left)
                callWhileCurrent(program.serial,
                                 [&](PluginLoader& instrument) { KelExtensions::endAsset(instrument, number); });
            if (written < described.chunkCount) {
                // An asset with chunks missing is not complete.
                asset.status = 0;
                asset.nChunksDownloaded = written;
                database->saveAsset(asset);
            }
            assetIds.push_back(asset.assetId);
        }
    }

    unsigned int newId = 0;
    const PresetBrowserEvents::FxpImport import{synth, &program.image, &newId};
    events.importFxpRequested.notify(this, import);
    if (newId != 0 && database)
        for (const Poco::UInt32 assetId : assetIds)
            database->mapPresetAsset(newId, assetId);
    return true;
}

void PresetBrowserVsti::onImportPresetRequested(const void*, const Poco::UInt64&)
{
    // A click while all programs are imported is the user's way to end that.
    {
        std::lock_guard<std::mutex> guard(importRunLock);
        if (importRunActive.load()) {
            if (importRunEnd == ImportRunEnd::none)
                importRunEnd = ImportRunEnd::afterProgram;
            return;
        }
    }
    importPlayingProgram(nullptr);
}

void PresetBrowserVsti::onImportAllPresetsRequested(const void* sender, const Poco::UInt64& unused)
{
    if (importRunActive.load()) {
        onImportPresetRequested(sender, unused);
        return;
    }
    // A run that ended by itself has left its thread's last step or is at it.
    joinImportRun();
    Poco::UInt64 serial = 0;
    VstInt32 programs = 0;
    {
        std::lock_guard<std::recursive_mutex> calls(audioLock);
        const PluginLoader* loader = playingWhileSerialStands(nullptr, nullptr, &serial);
        if (!loader || !loader->effect)
            return;
        programs = loader->effect->numPrograms;
    }
    if (programs <= 0)
        return;
    {
        std::lock_guard<std::mutex> guard(importRunLock);
        importRunEnd = ImportRunEnd::none;
        importRunActive = true;
    }
    importThread = std::thread([this, serial, programs] { importAllPrograms(serial, programs); });
}

void PresetBrowserVsti::importAllPrograms(Poco::UInt64 serial, VstInt32 programs)
{
    // Its questions go with the instance, not with Kel's window: closing the
    // window leaves them, effClose takes them down.
    const Vantor::os::DialogOwner asking(&importThread);
    VstInt32 imported = 0;
    try {
        for (VstInt32 program = 0; program < programs; ++program, ++imported) {
            {
                std::lock_guard<std::mutex> guard(importRunLock);
                if (importRunEnd != ImportRunEnd::none)
                    break;
            }
            showStatus(Poco::format("* Importing program %d of %d", static_cast<int>(program) + 1,
                                    static_cast<int>(programs)));
            // A preset switch meanwhile (a MIDI program change) ends the
            // run; it is told by its serial, as the instrument may be back
            // from the cache for another preset.
            const auto setProgram = [program](PluginLoader& instrument) {
                instrument.dispatch(effSetProgram, program, program);
            };
            if (!callWhileCurrent(serial, setProgram))
                break;
            {
                std::unique_lock<std::mutex> pause(importRunLock);
                if (importRunWake.wait_for(pause, std::chrono::milliseconds(programSettlePauseMilliseconds),
                                           [this] { return importRunEnd == ImportRunEnd::now; }))
                    break;
            }
            if (whileProgramSettles)
                whileProgramSettles(program);
            // A switch during the pause ends the run as well: the program is
            // read only from the instrument the run set, under the run's
            // serial.
            if (!importPlayingProgram(&serial))
                break;
        }
    } catch (const std::exception& error) {
        log().error(std::string("*** PresetBrowserVsti::importAllPrograms: ") + error.what());
    } catch (...) {
        log().error("*** PresetBrowserVsti::importAllPrograms: unknown exception");
    }
    showStatus(Poco::format("* Import of all programs ended after %d of %d", static_cast<int>(imported),
                            static_cast<int>(programs)));
    importRunActive = false;
}

void PresetBrowserVsti::joinImportRun()
{
    if (importThread.joinable())
        importThread.join();
}

void PresetBrowserVsti::stopImportRun()
{
    {
        std::lock_guard<std::mutex> guard(importRunLock);
        importRunEnd = ImportRunEnd::now;
    }
    importRunWake.notify_all();
    Vantor::os::takeDownQuestions(&importThread);
    joinImportRun();
}

// ---- The end of every import ------------------------------------------------------

void PresetBrowserVsti::onImportFxpRequested(const void*, const PresetBrowserEvents::FxpImport& import)
{
    const Kel::Synth* synth = std::get<0>(import);
    const FxpInterface* image = std::get<1>(import);
    unsigned int* newId = std::get<2>(import);
    if (newId)
        *newId = 0;
    KelDB* database = KelDB::existing();
    if (!synth || !image || !database)
        return;

    const Poco::UInt32 checksum = contentChecksum(*image);
    const Poco::Int64 started = now();
    bool sameAsLast = false;
    bool soon = false;
    {
        std::lock_guard<std::mutex> guard(lastImportLock);
        sameAsLast = lastImport.any && lastImport.checksum == checksum;
        soon = lastImport.any && started - lastImport.started < sameImportMicroseconds;
        lastImport = ImportMemory{checksum, started, true};
    }

    const std::string fullName = imageName(*image);
    // The name the preset would be stored under: what duplicates are matched by.
    const std::string name = fullName.substr(0, presetNameLength);

    Kel::PresetData sameContent;
    unsigned int sameContentId = 0;
    if (database->findPresetByContent(synth->synthId, checksum, sameContentId) && sameContentId != 0) {
        sameContent.itemId = sameContentId;
        if (!database->getPreset(sameContent))
            sameContent.itemId = 0;
    }

    bool store = true;
    if (sameContent.itemId != 0 && sameContent.name == name) {
        if (sameAsLast && soon) {
            if (newId)
                *newId = sameContent.itemId;
            return;
        }
        if (KelVstiConfiguration::instance()->silentlyIgnoreDuplicates) {
            const std::string text = Poco::format("* Ignored preset %s (duplicate)", fullName);
            const char* line = text.c_str();
            events.helpTextChanged.notify(this, line);
            return;
        }
        store = askYes(Poco::format("This preset %s already exists for synth %s. Import it anyway ?", fullName,
                                    synth->name),
                       "Duplicate Preset");
    } else {
        unsigned int sameName = 0;
        if (database->countPresetsNamed(synth->synthId, name, sameName) && sameName != 0) {
            if (soon)
                return;
            store = askYes(Poco::format("A preset named %s already exists for synth %s. This preset seems to have "
                                        "different data. Import it anyway ?",
                                        fullName, synth->name),
                           "Potential Duplicate");
        } else if (sameContent.itemId != 0) {
            store = askYes(Poco::format("This preset seems to be a duplicate of a preset called [%s]. Import it "
                                        "anyway ?",
                                        sameContent.name),
                           "Potential Duplicate");
        }
    }
    if (!store)
        return;

    Kel::PresetData preset;
    preset.synthId = synth->synthId;
    preset.name = name;
    preset.pricingPolicy = "FREE";
    preset.mine = true;
    preset.crc = checksum;
    preset.enabled = true;
    bool stored = false;
    {
        // One group: a preset whose file cannot be written leaves no row.
        KelDBBase::WriteGroup group(*database);
        stored = database->addToPresetsList(preset) && preset.itemId != 0 &&
                 database->addPresetTag(preset.itemId, synth->synthId, false, false) &&
                 database->addPresetTag(preset.itemId, localPresetsTag, false, false) &&
                 database->addPresetTag(preset.itemId, recentlyImportedTag, true, false) &&
                 storeFxpPreset(preset.itemId, *image);
        if (!stored)
            group.rollback();
        else if (!group.commit()) {
            stored = false;
            KelPresetStorage::instance()->deletePresetFiles(preset.itemId);
        }
    }
    if (!stored) {
        log().error(Poco::format("*** PresetBrowserVsti::onImportFxpRequested: preset %s was not stored", fullName));
        return;
    }
    KelEventHub::presetAdded.notify(this, preset);
    if (newId)
        *newId = preset.itemId;
}

bool PresetBrowserVsti::storeFxpPreset(Poco::UInt32 presetId, const FxpInterface& image)
{
    const Poco::Int32 length = image.serializedSize();
    if (length <= 0)
        return false;
    std::unique_ptr<char[]> buffer(new char[static_cast<std::size_t>(length)]);
    image.serialize(buffer.get());
    return KelPresetStorage::instance()->storePreset(presetId, buffer.get(), static_cast<std::size_t>(length));
}

// ---- Dropped files ------------------------------------------------------------------

void PresetBrowserVsti::onImportFileRequested(const void*, const char* const& path)
{
    FxpInterface image;
    if (!path || !image.loadFromFile(path)) {
        errorBox("Bad file format");
        return;
    }
    const Poco::Int32 instrumentId = instrumentIdOf(image.header.fxID);
    const bool bank =
        image.header.fxMagic == FxpInterface::bankMagic || image.header.fxMagic == FxpInterface::bankChunkMagic;
    if (bank) {
        // Banks are never stored: one for the synth playing goes into its
        // instrument. The synth is read with the instrument in one step, so
        // that a switch between the two never has a bank of one synth go
        // into another's instrument. The restore's turn of life calls comes
        // before audioLock.
        std::lock_guard<LifeTurn> turn(PluginLoader::lifeLock());
        std::lock_guard<std::recursive_mutex> guard(audioLock);
        const Kel::Synth* synth = nullptr;
        PluginLoader* loader = playingWhileSerialStands(nullptr, &synth);
        if (synth && loader && instrumentId == synth->fxId)
            loader->loadState(image, false);
        return;
    }
    if (namedByFile(instrumentId)) {
        const std::string name = fileBaseName(path);
        std::memset(image.header.name, 0, sizeof image.header.name);
        std::memcpy(image.header.name, name.data(), name.size());
    }
    KelDB* database = KelDB::existing();
    const Kel::Synth* synth = database ? database->findEnabledSynthByFxId(instrumentId) : nullptr;
    if (!synth) {
        errorBox("This file belongs to an unknown plugin.");
        return;
    }
    const PresetBrowserEvents::FxpImport import{synth, &image, nullptr};
    events.importFxpRequested.notify(this, import);
}

void PresetBrowserVsti::onPluginFileDropped(const void*, const char* const& path)
{
    KelDB* database = KelDB::existing();
    if (!path || !database)
        return;
    // Created with the loader's own callback and no user value: the probe
    // is no instrument of this instance.
    std::unique_ptr<PluginLoader> probe(new PluginLoader());
    if (probe->load(nullptr, path, nullptr, false) != PluginLoader::loaded) {
        errorBox("This file is not a VST plugin");
        return;
    }
    probe->openAndProbe();
    const Poco::Int32 fxId = probe->effect->uniqueID;

    if (const unsigned known = database->findSynthByFxId(fxId)) {
        database->setSynthPluginPath(known, path);
        database->toggleSynth(known, true, false);
        return;
    }

    char effectName[256] = {};
    std::string name = "unknown";
    if (probe->dispatch(effGetEffectName, 0, 0, effectName) != 0) {
        effectName[sizeof effectName - 1] = 0;
        name = effectName;
    }
    KelEventHub::NewUserTagRequest request{2, name, 0};
    KelEventHub::presetNewUserTagRequested.notify(this, request);
    const Poco::UInt32 synthId = std::get<2>(request);
    if (synthId == 0)
        return;
    database->addSynth(synthId, Kel::fxIdText(fxId).c_str(), name.c_str(), 0, 2, {});
    KelEventHub::synthAdded.notify(this, synthId);
    database->setSynthPluginPath(synthId, path);
    database->toggleSynth(synthId, true, false);
    Kel::Synth* synth = nullptr;
    if (!database->getSynth(synthId, &synth) || !synth)
        return;
    FxpInterface image;
    image.expectedId = fxId;
    if (probe->saveState(image)) {
        const PresetBrowserEvents::FxpImport import{synth, &image, nullptr};
        events.importFxpRequested.notify(this, import);
    }
}

// ---- Auto-import and locating plug-ins ----------------------------------------------------

void PresetBrowserVsti::onAutoImportToggled(const void*, const bool& on)
{
    autoImport = on;
    KelDB* database = KelDB::existing();
    if (on && database)
        database->_sqlite3_exec(
            KelDBBase::format("delete from ATTRIBUTES_MAP where ATTRIBUTE_ID=%u", recentlyImportedTag));
}

void PresetBrowserVsti::onPluginLocateRequested(const void*, const Kel::Synth* const& synth)
{
    KelDB* database = KelDB::existing();
    if (!synth || !database)
        return;
    char chosen[chosenPathSize] = {};
    if (runFileSelector(chooseFile, Poco::format("Please locate plugin %s", synth->name), nullptr, chosen,
                        sizeof chosen, FileSelectorFilter{"Plugin Files", "so"}))
        database->setSynthPluginPath(synth->synthId, chosen);
}

void PresetBrowserVsti::onPluginsFolderLocateRequested(const void*, std::string& folder)
{
    folder.clear();
    char chosen[chosenPathSize] = {};
    if (runFileSelector(chooseFolder, "Please locate VST plugins directory", nullptr, chosen, sizeof chosen,
                        FileSelectorFilter{"Vst Plugins Directory", ""}))
        folder = chosen;
}

bool PresetBrowserVsti::runFileSelector(int style, const std::string& title, const char*, char* out,
                                        std::size_t outSize, const FileSelectorFilter& filter)
{
    if (!editor || !editor->isOpen())
        return false;
    std::vector<std::string> patterns;
    if (!filter.extension.empty())
        patterns.push_back("*." + filter.extension);
    for (;;) {
        try {
            std::string choice;
            const bool chosen = style == chooseFolder ? Vantor::os::choosers().chooseFolder(title, choice)
                                                      : Vantor::os::choosers().chooseFile(title, patterns, choice);
            if (!chosen || choice.empty())
                return false;
            copyPath(out, outSize, choice);
            return true;
        } catch (std::exception& e) {
            log().error(std::string("*** PresetBrowserVsti::runFileSelector: ") + e.what());
        }
        if (Vantor::os::messageBox("An error occured while opening a file selector. Retry ?",
                                   "Error opening file selector", Vantor::os::DialogButtons::YesNo,
                                   Vantor::os::DialogIcon::Warning) != Vantor::os::DialogAnswer::Yes)
            return false;
    }
}
