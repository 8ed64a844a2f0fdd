// The plug-in instance and its editor: what the instance pushes to a freshly
// opened editor, the result ordering the editor asks for, the current
// preset's record kept in step with the database, and the status lines that
// the server tasks' progress puts on the editor's help line.
//
// The status handlers and onPresetDataUpdated run on the thread that fired
// the hub event, mostly a server task's; the events they fire reach the
// editor on that thread.
#include "plugin/PresetBrowserVsti.h"

#include "core/KelConfiguration.h"
#include "core/KelDB.h"
#include "sync/KelServerInterface.h"

#include <Poco/Exception.h>
#include <Poco/Logger.h>

#include <string>

namespace {

Poco::Logger& log()
{
    return Poco::Logger::get("Kel");
}

// The help line's text buffers: a line is cut to fit, at a character
// boundary so that a cut never leaves half a UTF-8 sequence.
constexpr std::size_t statusBufferSize = 512;
constexpr std::size_t downloadingBufferSize = 160;

std::string cutToBuffer(std::string line, std::size_t bufferSize)
{
    if (line.size() < bufferSize)
        return line;
    std::size_t end = bufferSize - 1;
    while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80)
        --end;
    line.resize(end);
    return line;
}

// Presets the service gave ids below this; Kel's own local presets above.
constexpr Poco::UInt32 firstLocalPresetId = 0x80000000u;

const char* welcomeText[] = {
    "\x02"
    "Welcome to Kel",
    "Kel is a universal vsti preset manager.",
    "Kel synchronizes with a online database of categorized presets.",
    "This database is constantly updated with new presets and new",
    "supported plugins.",
    " ",
    "The first step for using Kel is to enable the plugins you would like",
    "to use. They can be selected in Kel configuration panel, activated",
    "by clicking on the flashing icon in the bottom right corner.",
    nullptr,
};

// The name of the synth in the database's synth cache; empty when it is
// not there.
std::string cachedSynthName(Poco::UInt32 synthId)
{
    KelDB* database = KelDB::existing();
    Kel::Synth* synth = nullptr;
    if (database && database->getSynth(synthId, &synth) && synth)
        return synth->name;
    return std::string();
}

// The names of a preset and of its synth; both empty when the database no
// longer holds the preset.
void presetNames(Poco::UInt32 presetId, std::string& presetName, std::string& synthName)
{
    presetName.clear();
    synthName.clear();
    KelDB* database = KelDB::existing();
    Kel::PresetData preset;
    preset.itemId = presetId;
    if (!database || !database->getPreset(preset) || preset.itemId == 0)
        return;
    presetName = preset.name;
    synthName = cachedSynthName(preset.synthId);
}

} // namespace

void PresetBrowserVsti::onEditorOpened()
{
    KelConfiguration* configuration = KelConfiguration::instance();
    const bool wish = configuration->server.onlineWish;
    // The first opening of an editor is the first moment the plug-in talks
    // to the preset service. Going online returns at once: the requests it
    // makes run on the server interface's task threads.
    try {
        const KelServerInterface* server = KelServerInterface::instance();
        if (server->isOnline() != wish)
            KelEventHub::onlineModeChanged.notify(this, wish);
    } catch (const Poco::Exception& e) {
        log().error("*** PresetBrowserVsti::onEditorOpened: " + e.displayText());
    }

    const Poco::UInt64 zero = 0;
    if (context) {
        context->resultsChanged.notify(this, zero);
        context->tagCountsChanged.notify(this, zero);
    }
    for (VstInt32 slot = 0; slot < programCount; ++slot) {
        const Poco::UInt32 presetId = bankSlotPresetId(slot);
        if (presetId != 0) {
            const PresetBrowserEvents::SlotAssignment assigned{static_cast<unsigned int>(slot), presetId};
            events.bankSlotAssigned.notify(this, assigned);
        }
    }
    const Poco::UInt32 currentId = context ? context->currentPresetId.load() : 0;
    if (currentId != 0) {
        // The new window's widgets learn the current preset as at its
        // loading: the store panel, the help line and the import button
        // follow whether it is free, bought or for sale.
        notifyPresetLoaded(currentPresetCopy());
        const VstInt32 program = getProgram();
        if (program >= 0 && program < programCount && bankSlotPresetId(program) == currentId) {
            // No sender: the bank only shows the slot selected.
            const unsigned int slot = static_cast<unsigned int>(program);
            events.bankSlotSelectRequested.notify(nullptr, slot);
        }
    }

    KelEventHub::onlineModeChanged.notify(this, wish);
    // Going online asked for the credits on a task thread; its answer may come
    // at any time, and the stored value read here must not overtake it.
    if (KelServerInterface* server = KelServerInterface::existing()) {
        server->announceStoredCredits(this);
    } else {
        const Poco::Int32 credits = configuration->credits;
        KelPluginEventHub::creditsChanged.notify(this, credits);
    }
    const double bandwidthLimit = configuration->server.bandwidthLimit;
    KelEventHub::bandwidthLimitChanged.notify(this, bandwidthLimit);
    // The level this instance plays at: the setting may have moved since,
    // set in another instance's window.
    const float level = outputLevel;
    events.outputLevelChanged.notify(this, level);

    KelDB* database = KelDB::existing();
    if (database && database->countEnabledSynths() == 0) {
        const char** lines = welcomeText;
        events.messagePanelRequested.notify(this, lines);
    }
}

void PresetBrowserVsti::onSearchOrderingRequested(const void*, const Kel::SearchOrderingCriteria& ordering)
{
    KelConfiguration::instance()->database.defaultSortingMode = ordering;
    if (!context)
        return;
    {
        Poco::Mutex::ScopedLock guard(context->lock);
        context->query->ordering = ordering;
    }
    context->refresh(true);
}

void PresetBrowserVsti::onPresetDataUpdated(const void*, const Kel::PresetData& preset)
{
    reconsiderFailedSlots();
    {
        std::lock_guard<std::mutex> guard(currentPresetLock);
        if (preset.itemId == 0 || preset.itemId != currentPreset.itemId)
            return;
        currentPreset = preset;
    }
    const unsigned int presetId = preset.itemId;
    if (preset.price == 0)
        events.freePresetSelected.notify(this, presetId);
    else if (!preset.paymentKey.empty())
        events.boughtPresetSelected.notify(this, presetId);
    else
        events.presetForSaleSelected.notify(this, presetId);
}

void PresetBrowserVsti::onPresetAdded(const void*, const Kel::PresetData& preset)
{
    reconsiderFailedSlots();
    const char* verb = preset.itemId < firstLocalPresetId ? "* Downloaded preset " : "* Imported preset ";
    showStatus(cutToBuffer(verb + preset.name + " [" + cachedSynthName(preset.synthId) + "]", statusBufferSize));
}

void PresetBrowserVsti::onPresetUploading(const void*, const Poco::UInt32& presetId)
{
    showTransferStatus(presetId, "* Finished Uploading", "* Uploading preset ", statusBufferSize);
}

void PresetBrowserVsti::onPresetDownloading(const void*, const Poco::UInt32& presetId)
{
    showTransferStatus(presetId, "* Finished Downloading", "* Downloading preset ", downloadingBufferSize);
}

void PresetBrowserVsti::showTransferStatus(Poco::UInt32 presetId, const char* finished, const char* moving,
                                           std::size_t bufferSize)
{
    if (presetId == 0) {
        showStatus(finished);
        return;
    }
    std::string preset, synth;
    presetNames(presetId, preset, synth);
    showStatus(cutToBuffer(moving + preset + " [" + synth + "]", bufferSize));
}

void PresetBrowserVsti::onAssetDownloading(const void*, const Kel::AssetInformation& asset)
{
    showStatus("* Downloading asset " + std::to_string(asset.assetId) + " [" +
               std::to_string(asset.nChunksDownloaded + 1) + "/" + std::to_string(asset.nChunks) + "]");
}

void PresetBrowserVsti::showStatus(const std::string& line)
{
    const char* text = line.c_str();
    events.helpTextChanged.notify(this, text);
}
