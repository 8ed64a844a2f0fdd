// KelDBContext: the plug-in instance's browse context. Beyond the common
// behaviour it clears the search on the editor's request, follows purchases
// and price changes, and lets bank tags of a set go only on the user's own
// presets of the set's synth. Threads, lock order and lifetime as for
// KelDBContextBase; its PresetBrowserEvents block outlives it.
#pragma once

#include "core/KelDBContextBase.h"
#include "plugin/PresetBrowserEvents.h"

class KelDBContext : public KelDBContextBase {
public:
    explicit KelDBContext(PresetBrowserEvents& events);
    ~KelDBContext() override;

    // A bank tag of a set: only when the set and the preset are the user's
    // own and of the same synth (false when the preset cannot be read).
    // Any other tag: the common rule.
    bool canAssignTag(Poco::UInt32 presetId, Poco::UInt32 attributeId) override;

    // Resets the query and runs it from the first page.
    void onSearchClearRequested(const void* sender, const Poco::UInt64& unused);
    void onPresetBought(const void* sender, const Poco::UInt32& presetId);
    void onPresetPriceChanged(const void* sender, const KelPluginEventHub::PresetPrice& change);

    PresetBrowserEvents& browserEvents;
};
