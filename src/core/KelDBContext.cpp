// The plug-in instance's browse context: search clearing, purchases, price
// changes and the rule for bank tags of preset sets.
#include "core/KelDBContext.h"

#include <Poco/Delegate.h>

#include <algorithm>

// The base constructor has already created the query and run the first search, so the handlers
// registered here find both a query and a result page.
KelDBContext::KelDBContext(PresetBrowserEvents& events) : browserEvents(events)
{
    browserEvents.searchClearRequested += Poco::delegate(this, &KelDBContext::onSearchClearRequested);
    KelPluginEventHub::presetPriceChanged += Poco::delegate(this, &KelDBContext::onPresetPriceChanged);
    KelPluginEventHub::presetBought += Poco::delegate(this, &KelDBContext::onPresetBought);
}

// Runs before the base destructor, so these handlers are gone before the query is destroyed. Each
// removal has to name the same object and method as its registration.
KelDBContext::~KelDBContext()
{
    browserEvents.searchClearRequested -= Poco::delegate(this, &KelDBContext::onSearchClearRequested);
    KelPluginEventHub::presetPriceChanged -= Poco::delegate(this, &KelDBContext::onPresetPriceChanged);
    KelPluginEventHub::presetBought -= Poco::delegate(this, &KelDBContext::onPresetBought);
}

// Decides bank tags that belong to a set here and passes everything else to the common rule. The
// cheap id test comes first, so user-made tags cost no set lookup.
bool KelDBContext::canAssignTag(Poco::UInt32 presetId, Poco::UInt32 attributeId)
{
    if (attributeId < KelDBBase::firstUserAttributeId &&
        database.attributeInfo(attributeId).typeId == KelDBBase::bankType) {
        KelDBBase::SetRecord set;
        database._sqlite3_exec(KelDBBase::format("select S.ATTRIBUTE_ID, S.SET_ID, S.SYNTH_ID, S.DESIGNER_ID, S.MINE, "
                                                 "S.PRICE from sets S where S.%s=%u",
                                                 "ATTRIBUTE_ID", attributeId),
                               KelDBBase::readSetCallback, &set);
        // A setId of 0 means that no set goes with this bank; the tag then falls through to the
        // common rule.
        if (set.setId != 0) {
            // A sold bundle stays as the service made it, except on the
            // designer's own presets.
            if (!set.mine)
                return false;
            // itemId goes in as the key and is tested again after the read, so a failed read and
            // an empty record both refuse the tag.
            Kel::PresetData preset;
            preset.itemId = presetId;
            return database.getPreset(preset) && preset.itemId != 0 && preset.synthId == set.synthId && preset.mine;
        }
    }
    return KelDBContextBase::canAssignTag(presetId, attributeId);
}

void KelDBContext::onSearchClearRequested(const void*, const Poco::UInt64&)
{
    {
        // The inner scope ends before refresh, which sends events: with the lock still held here,
        // their handlers would run under it.
        Poco::Mutex::ScopedLock guard(lock);
        query->reset();
    }
    refresh(true);
}

void KelDBContext::onPresetBought(const void*, const Poco::UInt32& presetId)
{
    // Only the loaded page is patched; a preset that is not on it needs nothing here.
    Poco::Mutex::ScopedLock guard(lock);
    const auto row = std::find_if(searchResults.results.begin(), searchResults.results.end(),
                                  [&](const KelDBBase::PresetResult& result) { return result.itemId == presetId; });
    // Any non-empty key marks it owned until the next run reads the stored one.
    if (row != searchResults.results.end())
        row->paymentKey = "aa";
}

void KelDBContext::onPresetPriceChanged(const void*, const KelPluginEventHub::PresetPrice& change)
{
    Poco::Mutex::ScopedLock guard(lock);
    const Poco::UInt32 presetId = std::get<0>(change);
    const auto row = std::find_if(searchResults.results.begin(), searchResults.results.end(),
                                  [&](const KelDBBase::PresetResult& result) { return result.itemId == presetId; });
    if (row != searchResults.results.end()) {
        // Price and policy change together: a new price of 499 gives policy 1, a price of 0 gives
        // policy 0.
        row->price = static_cast<Poco::Int32>(std::get<1>(change));
        row->pricingPolicy = std::get<1>(change) != 0 ? 1 : 0;
    }
}
