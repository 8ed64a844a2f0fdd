// kel-bank: writes a program bank for Kel, as Kel's own state chunk in the
// bank form (what a music host restores with effSetChunk), from the presets
// of a Kel home: slots 0 to N-1 take in turn the first preset of each synth
// named, then the second of each, and so on, so that stepping through the
// slots changes instrument at every step; slot 0 is the current program, so
// a host that restores the bank plays it at once. Each slot keeps the
// user-control values Kel itself saves right after loading its preset: the
// instrument is loaded with the preset and the parameters the synth's user
// controls are mapped to are read, since Kel sets them again from the bank
// when the host restores it. Only presets Kel can play qualify:
// downloaded, enabled, of an enabled synth, with their preset file present.
// The home is found the way the plug-in finds it (APPDATA, kel.homePath).
// One line per slot on standard output: slot, preset id, synth and preset
// name, separated by tabs.
#include "core/KelConfiguration.h"
#include "core/KelDB.h"
#include "core/Singleton.h"
#include "platform/os/FileOps.h"
#include "plugin/FxpInterface.h"
#include "plugin/PluginLoader.h"
#include "plugin/PresetBrowserStateChunk.h"
#include "sync/KelPresetStorage.h"

#include <Poco/Exception.h>
#include <Poco/File.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

const char* const usage =
    "Usage: kel-bank -o FILE [-n SLOTS] SYNTH...\n"
    "\n"
    "Writes a bank for Kel into FILE as Kel's state chunk (bank form, the bytes a\n"
    "host restores with effSetChunk): slots 0 to SLOTS-1 (8 when not given) take\n"
    "in turn the first preset of each SYNTH, then the second of each, and so on;\n"
    "slot 0 is also the current program, which plays as soon as the bank is restored.\n"
    "Each slot holds the values of its user controls as the preset sets them: the\n"
    "synth's plug-in is loaded with the preset to read them.\n"
    "Presets count when they are downloaded, enabled, of an enabled synth and have\n"
    "their preset file. The Kel home is found as the plug-in finds it: from\n"
    "$APPDATA/Vantor/kel/ when APPDATA is set, else ${XDG_CONFIG_HOME:-$HOME/.config}/Vantor/kel/.\n"
    "Prints one line per slot: slot, preset id, synth and preset name, tab-separated.\n"
    "\n"
    "Example: kel-bank -o bank.chunk -n 8 Kars Nekobi\n"
    "         kel-play /usr/local/lib/vst/Kel.so -c bank.chunk -e '0 program 0; 0.1 on 60; 1 off 60'\n"
    "\n"
    "Exit codes: 0 written; 64 wrong usage; 65 an unknown or disabled synth, or no\n"
    "preset to play, or a preset its plug-in cannot load; 66 no database; 73 FILE\n"
    "cannot be written.\n";

int fail(int code, const std::string& message)
{
    std::fprintf(stderr, "kel-bank: %s\n", message.c_str());
    cleanupSingletons();
    return code;
}

int collectId(void* list, int columns, char** values, char**)
{
    if (columns > 0 && values[0])
        static_cast<std::vector<Poco::UInt32>*>(list)->push_back(
            static_cast<Poco::UInt32>(std::strtoul(values[0], nullptr, 10)));
    return 0;
}

// The user-control values Kel holds right after it loaded preset: each
// control mapped to one of the instrument's parameters has that parameter's
// value once the preset is restored into a fresh instrument, the others 0.
// False with error when the instrument or the preset file cannot be loaded.
bool presetUserControls(Kel::PresetData preset, const Kel::Synth& synth,
                        float (&values)[PresetBrowserStateChunk::userControlCount], std::string& error)
{
    std::fill(std::begin(values), std::end(values), 0.0f);
    if (std::none_of(synth.userControls.begin(), synth.userControls.end(), [](Poco::Int32 p) { return p >= 0; }))
        return true;
    PresetImage stored;
    FxpInterface image;
    if (!KelPresetStorage::instance()->loadFxpFile(preset, stored) ||
        !image.loadFromMemory(stored.data.data(), static_cast<Poco::Int32>(stored.data.size()))) {
        error = "the preset file of " + preset.name + " cannot be read";
        return false;
    }
    PluginLoader loader;
    const PluginLoader::LoadResult loaded = loader.load(nullptr, synth.pluginPath.c_str(), nullptr, true);
    if (loaded != PluginLoader::loaded) {
        error = PluginLoader::failureText(loaded, synth.pluginPath.c_str());
        return false;
    }
    loader.openAndProbe();
    loader.loadState(image, true);
    AEffect* effect = loader.effect;
    for (int index = 0; index < PresetBrowserStateChunk::userControlCount; ++index)
        readMappedControl(synth, effect, index, values[index]);
    return true;
}

struct Source {
    const Kel::Synth* synth = nullptr;
    std::vector<Poco::UInt32> presets;   // playable, by id
};

int writeBank(const std::string& output, int slotCount, const std::vector<std::string>& synthNames)
{
    KelConfiguration* configuration = KelConfiguration::instance();
    KelDB* database = KelDB::instance();
    const std::string path = configuration->common.homePath + "keldb.s3db";
    database->open(path);
    if (!database->connection)
        return fail(66, path + ": cannot load database.");

    std::vector<Source> sources;
    for (const std::string& name : synthNames) {
        Source source;
        for (const auto& entry : database->synthCache)
            if (entry.second.name == name)
                source.synth = &entry.second;
        if (!source.synth)
            return fail(65, "the database knows no synth named " + name);
        if (!source.synth->enabled)
            return fail(65, "the synth " + name + " is not enabled (kel-setup --enable-found-synths enables it)");
        std::vector<Poco::UInt32> ids;
        database->_sqlite3_exec(KelDBBase::format("SELECT ITEM_ID FROM ITEMS WHERE SYNTH_ID=%u AND STATUS=1 AND "
                                                  "ENABLED=1 ORDER BY ITEM_ID LIMIT %d",
                                                  source.synth->synthId, slotCount),
                                collectId, &ids);
        for (Poco::UInt32 id : ids)
            if (Poco::File(KelPresetStorageBase::presetPath(id)).exists())
                source.presets.push_back(id);
        if (source.presets.empty())
            return fail(65, "no downloaded preset of " + name + " to play");
        sources.push_back(source);
    }

    std::vector<unsigned char> chunk(PresetBrowserStateChunk::bankSize, 0);
    PresetBrowserStateChunk::writeHeader(chunk.data());
    std::string listing;
    int slot = 0;
    for (std::size_t round = 0; slot < slotCount; ++round) {
        bool any = false;
        for (const Source& source : sources) {
            if (round >= source.presets.size() || slot >= slotCount)
                continue;
            Kel::PresetData preset;
            preset.itemId = source.presets[round];
            if (!database->getPreset(preset) || preset.itemId == 0)
                continue;
            PresetBrowserStateChunk::ProgramSlot programSlot;
            programSlot.presetId = preset.itemId;
            programSlot.synthId = preset.synthId;
            programSlot.crc = preset.crc;
            std::string error;
            if (!presetUserControls(preset, *source.synth, programSlot.userControls, error))
                return fail(65, error);
            PresetBrowserStateChunk::writeSlot(
                chunk.data() + PresetBrowserStateChunk::bankSlotsOffset + slot * PresetBrowserStateChunk::slotSize,
                programSlot);
            // Slot 0 is also the current program, as in a state Kel saved
            // itself: a host that restores the bank hears it at once, before
            // any program change.
            if (slot == 0)
                PresetBrowserStateChunk::writeSlot(chunk.data() + PresetBrowserStateChunk::slotOffset, programSlot);
            listing += std::to_string(slot) + "\t" + std::to_string(preset.itemId) + "\t" + source.synth->name +
                       "\t" + preset.name + "\n";
            ++slot;
            any = true;
        }
        if (!any)
            break;
    }

    std::string error;
    if (Vantor::os::writeFileReplacing(output, chunk.data(), chunk.size(), error) != Vantor::os::WriteResult::written)
        return fail(73, "cannot write " + output + ": " + error);
    std::fputs(listing.c_str(), stdout);
    cleanupSingletons();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string output;
    int slots = 8;
    std::vector<std::string> synths;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "-h" || argument == "--help") {
            std::fputs(usage, stdout);
            return 0;
        }
        if ((argument == "-o" || argument == "--output") && i + 1 < argc) {
            output = argv[++i];
        } else if ((argument == "-n" || argument == "--slots") && i + 1 < argc) {
            char* end = nullptr;
            const long count = std::strtol(argv[++i], &end, 10);
            if (*end != 0 || count < 1 || count > PresetBrowserStateChunk::slotCount)
                return fail(64, std::string("the slot count \"") + argv[i] + "\" is not a number from 1 to 128");
            slots = static_cast<int>(count);
        } else if (!argument.empty() && argument[0] != '-') {
            synths.push_back(argument);
        } else {
            return fail(64, "unknown option " + argument + " (kel-bank --help shows the usage)");
        }
    }
    if (output.empty() || synths.empty())
        return fail(64, "an output file and at least one synth are needed (kel-bank --help shows the usage)");
    try {
        return writeBank(output, slots, synths);
    } catch (const Poco::Exception& e) {
        return fail(70, e.displayText());
    } catch (const std::exception& e) {
        return fail(70, e.what());
    }
}
