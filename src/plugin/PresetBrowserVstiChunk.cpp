// The plug-in instance's state chunk and its program bank: what effGetChunk
// hands the host and how effSetChunk brings it all back, preset, instrument
// and search included, and the bank following a preset's change of id.
#include "plugin/PresetBrowserVsti.h"

#include "platform/gui/DrawableText.h"
#include "plugin/FxpInterface.h"

#include <Poco/Logger.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>

namespace {

Poco::Logger& log()
{
    return Poco::Logger::get("Kel");
}

using Chunk = PresetBrowserStateChunk;

// Adds a tag to a list unless it is there already: the reset query excludes
// the trash, and a saved search that excluded it too must not make it twice
// (each save and restore would add one more and push the user's own tags out
// of the seven saved).
void addOnce(std::vector<Poco::UInt32>& tags, Poco::UInt32 tag)
{
    if (std::find(tags.begin(), tags.end(), tag) == tags.end())
        tags.push_back(tag);
}

// Whether a tag id fits a saved search's word, with room for its sign.
bool isTagWord(Poco::UInt32 tag)
{
    return tag != 0 && tag <= static_cast<Poco::UInt32>(std::numeric_limits<Poco::Int32>::max());
}

} // namespace

VstInt32 PresetBrowserVsti::getChunk(void** data, bool isPreset)
{
    // The bank is read and changed by switches on the request thread. A
    // host asking from inside a hosted instrument's call to it gets nothing
    // while a switch goes on: the switch may wait for the turn of life calls.
    std::unique_lock<std::recursive_mutex> switching(switchLock, std::defer_lock);
    if (PluginLoader::mayWaitForOthers())
        switching.lock();
    else if (!switching.try_lock())
        return 0;
    unsigned char* buffer = isPreset ? programChunk : bankChunk;
    const std::size_t fixed = isPreset ? programChunkSize : bankChunkSize;
    Chunk::writeHeader(buffer);
    saveSearchContext(buffer + Chunk::searchOffset);
    // The project plays each instance at its own level when it is reopened.
    Chunk::writeLevel(buffer, outputLevel);
    {
        // The preset saved and the state saved are the same instrument's,
        // read in one step: the audio thread may swap in another at any
        // time. An instrument that leaves current is released only through
        // audioLock, so the one read stays alive while it is held.
        std::lock_guard<std::recursive_mutex> guard(audioLock);
        Kel::PresetData preset;
        const Kel::Synth* synth = nullptr;
        PluginLoader* const loader = whatPlays(preset, synth);
        saveProgramSlot(buffer + Chunk::slotOffset, loader, synth, preset);
        chunkOut.assign(buffer, fixed);
        if (loader) {
            FxpInterface image;
            if (loader->saveState(image)) {
                const Poco::Int32 length = image.serializedSize();
                if (length > 0 && static_cast<std::size_t>(length) <=
                                      static_cast<std::size_t>(std::numeric_limits<VstInt32>::max()) - fixed)
                    image.serialize(chunkOut.grow(static_cast<std::size_t>(length)));
                else
                    log().error("PresetBrowserVsti::getChunk: the instrument's state is too large to save");
            }
        }
    }
    if (data)
        *data = chunkOut.data();
    return static_cast<VstInt32>(chunkOut.size());
}

void PresetBrowserVsti::saveSearchContext(unsigned char* at)
{
    Chunk::SavedSearchContext search;
    if (context) {
        Poco::Mutex::ScopedLock guard(context->lock);
        const KelDBBase::SearchQuery& query = *context->query;
        search.offset = static_cast<Poco::Int32>(query.offset);
        // A word holds a tag id of 1..2^31-1 and its sign; a larger id has
        // no word and is not saved.
        int count = 0;
        for (Poco::UInt32 tag : query.includedTags)
            if (count < Chunk::searchTagCount && isTagWord(tag))
                search.tags[count++] = static_cast<Poco::Int32>(tag);
        for (Poco::UInt32 tag : query.excludedTags)
            if (count < Chunk::searchTagCount && isTagWord(tag))
                search.tags[count++] = -static_cast<Poco::Int32>(tag);
        // A longer text keeps the characters that fit whole.
        const std::string text = Vantor::gui::cutAtCharacter(query.text, Chunk::searchTextSize);
        std::memcpy(search.text, text.data(), text.size());
    }
    Chunk::writeSearch(at, search);
}

void PresetBrowserVsti::saveProgramSlot(unsigned char* at, const PluginLoader* instrument, const Kel::Synth* synth,
                                        const Kel::PresetData& preset)
{
    // Without a playing instrument the slot keeps the last saved or restored one.
    if (!instrument || !synth)
        return;
    Chunk::ProgramSlot slot;
    slot.presetId = preset.itemId;
    slot.crc = preset.crc;
    slot.synthId = synth->synthId;
    std::copy(userControls, userControls + userControlCount, slot.userControls);
    Chunk::writeSlot(at, slot);
}

VstInt32 PresetBrowserVsti::setChunk(void* data, VstInt32 byteSize, bool isPreset)
{
    Chunk::Contents contents;
    std::string error;
    if (!Chunk::read(data, byteSize, isPreset, contents, error)) {
        log().error("PresetBrowserVsti::setChunk: " + error + "; the state is left as it was");
        return 0;
    }
    // effSetProgram must not replace the preset restored here (for a second).
    lastStateChange = now();
    // Nor does a program change still waiting for its instrument: the
    // host's state is a later choice, even one whose preset cannot play.
    makeChoice();
    // The level saved with the project is this instance's, shown when its
    // window opens; the user set none, so it is not the one later instances
    // start at. A chunk without one leaves the level as it is.
    if (contents.levelSaved) {
        const float level = contents.outputLevel;
        playAtLevel(level);
        events.outputLevelChanged.notify(this, level);
    }
    // The bank changes between switches. Not held across the preset's own
    // switch below: that one is asked through presetSelectRequested, whose
    // delegate a switch from the editor holds before it takes switchLock.
    std::unique_lock<std::recursive_mutex> switching(switchLock);

    // A slot that keeps its preset keeps the instrument made ready for it.
    bool changed[Chunk::slotCount] = {};
    if (contents.bank) {
        for (int slot = 0; slot < Chunk::slotCount; ++slot) {
            const Chunk::ProgramSlot& next = contents.slots[static_cast<std::size_t>(slot)];
            const unsigned index = static_cast<unsigned>(slot);
            changed[slot] = bankSlotWord(index, 0) != next.presetId || bankSlotWord(index, 1) != next.synthId ||
                            bankSlotWord(index, 2) != next.crc;
        }
    }
    {
        // The audio thread reads the bank's words while they are written.
        std::unique_lock<std::mutex> bank(bankLock, std::defer_lock);
        if (contents.bank)
            bank.lock();
        // Only now that form and version are known is the buffer cleared.
        unsigned char* buffer = contents.bank ? bankChunk : programChunk;
        std::memset(buffer, 0, contents.bank ? bankChunkSize : programChunkSize);
        Chunk::writeHeader(buffer);
        Chunk::writeSlot(buffer + Chunk::slotOffset, contents.current);
        Chunk::writeSearch(buffer + Chunk::searchOffset, contents.search);
        if (contents.bank) {
            for (int slot = 0; slot < Chunk::slotCount; ++slot) {
                Chunk::writeSlot(bankChunk + Chunk::bankSlotsOffset + static_cast<std::size_t>(slot) * Chunk::slotSize,
                                 contents.slots[static_cast<std::size_t>(slot)]);
                if (changed[slot])
                    forgetSlotFailure(static_cast<unsigned>(slot));
            }
        }
    }
    if (contents.bank) {
        // Instruments are made ready for the new bank's slots, slot 0 first.
        for (int slot = 0; slot < Chunk::slotCount; ++slot)
            if (changed[slot])
                unprepareSlot(slot);
        requests.post(AudioRequests::Kind::prepareBank);
        for (int slot = 0; slot < Chunk::slotCount; ++slot) {
            const PresetBrowserEvents::SlotAssignment assigned{static_cast<unsigned int>(slot),
                                                               contents.slots[static_cast<std::size_t>(slot)].presetId};
            events.bankSlotAssigned.notify(this, assigned);
        }
    }
    switching.unlock();

    restoreSearchContext(contents.search);
    restoreProgramSlot(contents.current);
    if (contents.imageOffset != 0)
        restoreHostedImage(static_cast<const unsigned char*>(data) + contents.imageOffset,
                           static_cast<std::size_t>(byteSize) - contents.imageOffset);
    return 1;
}

void PresetBrowserVsti::restoreSearchContext(const Chunk::SavedSearchContext& search)
{
    if (!context)
        return;
    {
        Poco::Mutex::ScopedLock guard(context->lock);
        KelDBBase::SearchQuery& query = *context->query;
        query.reset();
        context->dirty = true;
        for (Poco::Int32 tag : search.tags) {
            if (tag == 0)
                break;
            // The lowest word names no tag (its id would not fit a word again).
            if (tag == std::numeric_limits<Poco::Int32>::min())
                continue;
            if (tag < 0)
                addOnce(query.excludedTags, static_cast<Poco::UInt32>(-tag));
            else
                addOnce(query.includedTags, static_cast<Poco::UInt32>(tag));
        }
        query.offset = static_cast<Poco::UInt32>(std::max(search.offset, 0));
    }
    context->refresh(false);
    const std::string text = search.searchText();
    if (!text.empty())
        events.searchTextChanged.notify(this, text);
}

void PresetBrowserVsti::restoreProgramSlot(const Chunk::ProgramSlot& slot)
{
    if (slot.presetId == 0)
        return;
    // A preset gone from the database may live on as another of the same
    // content; none found has been told to the user.
    const unsigned int presetId = context ? resolvePreset(slot.presetId, slot.crc, slot.synthId) : 0;
    if (presetId == 0)
        return;
    // Loads the preset and its instrument on this thread, as one chosen in
    // the editor: through the first bank slot that holds it, which becomes
    // the program number and shows selected in the bank (a preset in no
    // slot clears the bank's selection and leaves the program number).
    events.presetSelectRequested.notify(this, presetId);
    // The saved values belong to that preset's instrument: when it could not
    // be loaded, the one still playing keeps its own.
    if (!current || currentPresetCopy().itemId != presetId)
        return;
    for (VstInt32 index = 0; index < userControlCount; ++index)
        setParameter(index, slot.userControls[index]);
}

void PresetBrowserVsti::restoreHostedImage(const unsigned char* bytes, std::size_t length)
{
    // The restore's turn of life calls comes before audioLock.
    std::lock_guard<LifeTurn> turn(PluginLoader::lifeLock());
    std::lock_guard<std::recursive_mutex> guard(audioLock);
    // The audio thread may switch meanwhile: the state goes to the one
    // checked, which stays alive while this thread holds audioLock.
    PluginLoader* const loader = current;
    // A state saved with no instrument state (none was playing) has nothing
    // to restore and nothing to warn about.
    if (!loader || length == 0 || length > static_cast<std::size_t>(std::numeric_limits<Poco::Int32>::max()))
        return;
    FxpInterface image;
    // Only the state of the very instrument that plays goes in: when the
    // saved preset could not be loaded, another instrument may be playing.
    image.expectedId = loader->effect ? loader->effect->uniqueID : 0;
    // The instrument's own state wins over the preset's; one that does not
    // parse leaves the preset's.
    if (!loader->effect || !image.loadFromMemory(bytes, static_cast<Poco::Int32>(length))) {
        log().warning("PresetBrowserVsti::setChunk: the saved instrument state cannot be read or is another instrument's; "
                      "keeping the preset's");
        return;
    }
    try {
        loader->loadState(image, false);
    } catch (const std::exception& e) {
        log().error(std::string("*** PresetBrowserVsti::setChunk: restoring the instrument's state: ") + e.what());
    } catch (...) {
        log().error("*** PresetBrowserVsti::setChunk: restoring the instrument's state failed");
    }
}

void PresetBrowserVsti::onPresetIdChanged(const void*, const KelEventHub::PresetIdChange& change)
{
    const Poco::UInt32 oldId = std::get<0>(change);
    const Poco::UInt32 newId = std::get<1>(change);
    // Id 0 marks the empty slots.
    if (oldId == 0)
        return;
    bool changed = false;
    {
        std::lock_guard<std::recursive_mutex> switching(switchLock);
        for (unsigned slot = 0; slot < static_cast<unsigned>(Chunk::slotCount); ++slot) {
            if (bankSlotWord(slot, 0) == oldId) {
                setBankSlotWord(slot, 0, newId);
                unprepareSlot(static_cast<int>(slot));
                changed = true;
            }
        }
    }
    if (changed)
        requests.post(AudioRequests::Kind::prepareBank);
}

Kel::PresetData PresetBrowserVsti::currentPresetCopy() const
{
    Kel::PresetData preset;
    const Kel::Synth* synth = nullptr;
    whatPlays(preset, synth);
    return preset;
}

PluginLoader* PresetBrowserVsti::whatPlays(Kel::PresetData& preset, const Kel::Synth*& synth) const
{
    std::lock_guard<std::mutex> guard(currentPresetLock);
    const SwitchedPreset* unannounced = nullptr;
    PluginLoader* loader = nullptr;
    {
        // Only pointers are read under exchangeLock, which the audio thread
        // may wait for: the copy, which allocates, is made outside it.
        std::lock_guard<std::mutex> exchange(exchangeLock);
        unannounced = unannouncedPreset;
        loader = current;
        synth = currentSynth;
    }
    preset = unannounced ? unannounced->preset : currentPreset;
    return loader;
}
