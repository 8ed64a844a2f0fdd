// The process-wide list of known synths.
#include "editor/AvailableSynthsDataSource.h"

#include "core/KelDB.h"
#include "core/KelEventHub.h"
#include "platform/gui/GuiQueue.h"

#include <Poco/Delegate.h>

#include <algorithm>

AvailableSynthsDataSource::AvailableSynthsDataSource()
{
    // existing() never creates the database, so without one the list starts empty and fills
    // through the events below.
    if (KelDB* database = KelDB::existing()) {
        for (const Kel::Synth& synth : database->copySynths())
            put(synth.synthId, database->attributeInfo(synth.synthId).name);
    }
    KelEventHub::synthAdded += Poco::delegate(this, &AvailableSynthsDataSource::onSynthAdded);
    KelEventHub::attributeRemoved += Poco::delegate(this, &AvailableSynthsDataSource::onAttributeRemoved);
    KelEventHub::attributeIdChanged += Poco::delegate(this, &AvailableSynthsDataSource::onAttributeIdChanged);
}

AvailableSynthsDataSource::~AvailableSynthsDataSource()
{
    // The subscriptions go before the queue is cleared: a handler running after discard() could
    // queue another lambda that captures this object.
    KelEventHub::synthAdded -= Poco::delegate(this, &AvailableSynthsDataSource::onSynthAdded);
    KelEventHub::attributeRemoved -= Poco::delegate(this, &AvailableSynthsDataSource::onAttributeRemoved);
    KelEventHub::attributeIdChanged -= Poco::delegate(this, &AvailableSynthsDataSource::onAttributeIdChanged);
    Vantor::gui::GuiQueue::instance().discard(this);
}

// Folds only ASCII a to z, independent of the locale; other bytes stay as they are. Without it
// "Zeta" would sort before "alpha", because capitals have lower byte values.
std::string AvailableSynthsDataSource::sortKey(const std::string& name)
{
    std::string key(name);
    for (char& c : key)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return key;
}

int32_t AvailableSynthsDataSource::getCount()
{
    std::lock_guard<std::mutex> guard(lock);
    return static_cast<int32_t>(entries.size());
}

// An index out of range, or a synth the database no longer has, leaves a default Item. The list
// supplies just the id; everything else is fetched on each call, so it needs no update here when
// it changes.
void AvailableSynthsDataSource::getItem(int32_t index, Item& item)
{
    item = Item();
    Poco::UInt32 synthId;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (index < 0 || static_cast<size_t>(index) >= entries.size())
            return;
        // Copying the id lets the list's lock go before the database is called.
        synthId = entries[static_cast<size_t>(index)].second;
    }
    KelDB* database = KelDB::existing();
    Kel::Synth synth;
    if (!database || !database->copySynth(synthId, synth))
        return;
    item.synthId = synthId;
    item.enabled = synth.enabled;
    item.presetCount = synth.nPresets;
    // Not reported by the service: the presets the database holds.
    unsigned stored = 0;
    // A reported 0 is kept; only a negative count triggers the query. With -1 and 12 enabled rows
    // the item shows 12, and if the query fails it stays at -1.
    if (item.presetCount < 0 &&
        database->_sqlite3_exec(
            KelDBBase::format("select count(*) from ITEMS where SYNTH_ID=%u and ENABLED!=0", synthId),
            KelDBBase::readUIntCallback, &stored) == 0)   // SQLITE_OK
        item.presetCount = static_cast<Poco::Int32>(stored);
    item.name = database->attributeInfo(synthId).name;
}

void AvailableSynthsDataSource::announceCount()
{
    // getCount() has released the lock by the time listeners are notified, so they can call
    // getCount() or getItem() without deadlocking on the non-recursive mutex.
    int count = getCount();
    countChanged.notify(this, count);
}

// Removing the id first keeps one entry per synth and moves a renamed one to its new place.
// Entries compare by key, then id, so two synths named "Bass" with ids 7 and 12 stand in that
// order. The binary search relies on the list staying sorted.
void AvailableSynthsDataSource::put(Poco::UInt32 synthId, const std::string& name)
{
    std::lock_guard<std::mutex> guard(lock);
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [synthId](const auto& entry) { return entry.second == synthId; }),
                  entries.end());
    std::pair<std::string, Poco::UInt32> entry(sortKey(name), synthId);
    entries.insert(std::lower_bound(entries.begin(), entries.end(), entry), entry);
}

bool AvailableSynthsDataSource::erase(Poco::UInt32 synthId)
{
    std::lock_guard<std::mutex> guard(lock);
    const auto kept = std::remove_if(entries.begin(), entries.end(),
                                     [synthId](const auto& entry) { return entry.second == synthId; });
    // Must be evaluated before the erase below, which invalidates kept.
    const bool found = kept != entries.end();
    entries.erase(kept, entries.end());
    return found;
}

void AvailableSynthsDataSource::onSynthAdded(const void*, const Poco::UInt32& synthId)
{
    KelDB* database = KelDB::existing();
    Kel::Synth synth;
    if (!database || !database->copySynth(synthId, synth))
        return;
    const std::string name = database->attributeInfo(synthId).name;
    // The lambda may run after this handler has returned, so it captures copies of the id and name
    // instead of the event's reference.
    const Poco::UInt32 id = synthId;
    Vantor::gui::GuiQueue::instance().runOrPost(
        [this, id, name] {
            put(id, name);
            announceCount();
        },
        this);
}

void AvailableSynthsDataSource::onAttributeIdChanged(const void*, const KelEventHub::IdChange& change)
{
    const Poco::UInt32 oldId = std::get<0>(change);
    const Poco::UInt32 newId = std::get<1>(change);
    KelDB* database = KelDB::existing();
    Kel::Synth synth;
    // An attribute that is no synth leaves the list alone.
    const bool isSynth = database && database->copySynth(newId, synth);
    const std::string name = isSynth ? database->attributeInfo(newId).name : std::string();
    Vantor::gui::GuiQueue::instance().runOrPost(
        [this, oldId, newId, isSynth, name] {
            const bool erased = erase(oldId);
            if (isSynth)
                put(newId, name);
            // A synth going from id 5 to 900 loses entry 5 and gains 900. The count is then the
            // same, but listeners are still told, because the row's content and perhaps its place
            // differ.
            if (erased || isSynth)
                announceCount();
        },
        this);
}

void AvailableSynthsDataSource::onAttributeRemoved(const void*, const Poco::UInt32& attributeId)
{
    const Poco::UInt32 id = attributeId;
    Vantor::gui::GuiQueue::instance().runOrPost(
        [this, id] {
            // The event covers attributes of other kinds too; erase() returns false for an id that
            // is not listed, and nothing is announced.
            if (erase(id))
                announceCount();
        },
        this);
}
