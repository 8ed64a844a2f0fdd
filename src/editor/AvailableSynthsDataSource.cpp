// The process-wide list of known synths.
#include "editor/AvailableSynthsDataSource.h"

#include "core/KelDB.h"
#include "core/KelEventHub.h"
#include "platform/gui/GuiQueue.h"

#include <Poco/Delegate.h>

#include <algorithm>

AvailableSynthsDataSource::AvailableSynthsDataSource()
{
    if (KelDB* database = KelDB::existing()) {
        for (const Kel::Synth& synth : database->copySynths())
            put(synth.synthId, database->attributeInfo(synth.synthId).name);
    }
    KelEventHub::synthAdded += Poco::delegate(this, &AvailableSynthsDataSource::onSynthAdded);
    KelEventHub::attributeRemoved += Poco::delegate(this, &AvailableSynthsDataSource::onAttributeRemoved);
}

AvailableSynthsDataSource::~AvailableSynthsDataSource()
{
    KelEventHub::synthAdded -= Poco::delegate(this, &AvailableSynthsDataSource::onSynthAdded);
    KelEventHub::attributeRemoved -= Poco::delegate(this, &AvailableSynthsDataSource::onAttributeRemoved);
    Vantor::gui::GuiQueue::instance().discard(this);
}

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

void AvailableSynthsDataSource::getItem(int32_t index, Item& item)
{
    item = Item();
    Poco::UInt32 synthId;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (index < 0 || static_cast<size_t>(index) >= entries.size())
            return;
        synthId = entries[static_cast<size_t>(index)].second;
    }
    KelDB* database = KelDB::existing();
    Kel::Synth synth;
    if (!database || !database->copySynth(synthId, synth))
        return;
    item.synthId = synthId;
    item.enabled = synth.enabled;
    item.presetCount = synth.nPresets;
    item.name = database->attributeInfo(synthId).name;
}

void AvailableSynthsDataSource::announceCount()
{
    int count = getCount();
    countChanged.notify(this, count);
}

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
    const Poco::UInt32 id = synthId;
    Vantor::gui::GuiQueue::instance().runOrPost(
        [this, id, name] {
            put(id, name);
            announceCount();
        },
        this);
}

void AvailableSynthsDataSource::onAttributeRemoved(const void*, const Poco::UInt32& attributeId)
{
    const Poco::UInt32 id = attributeId;
    Vantor::gui::GuiQueue::instance().runOrPost(
        [this, id] {
            if (erase(id))
                announceCount();
        },
        this);
}
