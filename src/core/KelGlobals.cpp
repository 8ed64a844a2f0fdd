// The objects built when the library loads, in this order, and destroyed in
// the reverse order when it unloads. No singleton exists and no thread runs
// while they are built.
#include "core/KelConfiguration.h"
#include "core/KelEventHub.h"

#include <string>

std::string skinFolder;
const std::wstring emptyWideText;

// Each static member declared in the hub needs its one definition here, with the same type as in
// the header; an event without one fails at link time once it is used. An event starts with no
// delegates, and notify then does nothing. A delegate holds a plain pointer to its target, so a
// subscriber has to remove it before the target is destroyed.
KelPriorityEvent<const Poco::UInt64> KelEventHub::globalTerminationRequested;
KelEvent<const Poco::UInt32> KelEventHub::synthAdded;
KelEvent<const Kel::PresetData> KelEventHub::presetAdded;
KelEvent<const Poco::UInt32> KelEventHub::attributeTypeAdded;
KelPriorityEvent<const Poco::UInt32> KelEventHub::attributeAdded;
KelEvent<const Poco::UInt32> KelEventHub::attributeRemoved;
KelEvent<const KelEventHub::IdChange> KelEventHub::attributeIdChanged;
KelEvent<const Poco::UInt32> KelEventHub::presetRemoved;
KelEvent<const Poco::UInt32> KelEventHub::synthEnabled;
KelEvent<const Poco::UInt32> KelEventHub::synthDisabled;
KelEvent<const Kel::PresetData> KelEventHub::presetDataUpdated;
KelEvent<const Poco::UInt32> KelEventHub::presetTagsChanged;
// The payload is not const, so a handler may alter the tuple; handlers of later priority and the
// firer then see the changed values.
KelPriorityEvent<KelEventHub::RatingRequest> KelEventHub::presetRatingRequested;
KelEvent<const Poco::UInt32> KelEventHub::presetRemoveRequested;
// The third field carries the answer back: a handler writes the new id into the firer's own tuple,
// where it can be read once notify returns.
KelEvent<KelEventHub::NewUserTagRequest> KelEventHub::presetNewUserTagRequested;
KelEvent<const Poco::UInt32> KelEventHub::presetRemoveUserTagRequested;
KelEvent<const KelEventHub::IdAndName> KelEventHub::tagRenameRequested;
KelEvent<const KelEventHub::IdAndName> KelEventHub::presetRenameRequested;
KelPriorityEvent<const KelEventHub::TagOnPresets> KelEventHub::addTagToPresetsRequested;
KelPriorityEvent<const KelEventHub::TagOnPresets> KelEventHub::removeTagFromPresetsRequested;
KelEvent<const Poco::UInt32> KelEventHub::presetDownloadQueued;
KelEvent<const Poco::UInt32> KelEventHub::presetDownloadStarted;
KelEvent<const KelEventHub::PresetIdChange> KelEventHub::presetIdChanged;
KelEvent<Poco::UInt64> KelEventHub::newVersionAvailable;
// The number found comes back in the last field of the firer's tuple.
KelEvent<KelEventHub::PresetCount> KelEventHub::noMorePresets;
KelEvent<const bool> KelEventHub::tagsUploading;
KelEvent<const Poco::UInt32> KelEventHub::presetUploading;
KelEvent<const Poco::UInt32> KelEventHub::presetDownloading;
KelPriorityEvent<const Poco::UInt32> KelEventHub::presetRecallRequested;
KelPriorityEvent<const KelEventHub::PresetAndSynth> KelEventHub::presetUploadRequested;
KelEvent<const double> KelEventHub::bandwidthLimitChanged;
KelEvent<const bool> KelEventHub::onlineModeChanged;
KelEvent<const Kel::AssetInformation> KelEventHub::assetDownloading;
KelEvent<const Kel::AssetInformation> KelEventHub::assetChunkDownloaded;
// Only a pointer travels, so the array and its texts must stay alive until notify returns.
KelEvent<KelEventHub::MessageLines> KelEventHub::messageRequested;

KelEvent<const Poco::Int32> KelPluginEventHub::creditsChanged;
KelEvent<const Poco::UInt32> KelPluginEventHub::presetBought;
KelEvent<const Poco::UInt32> KelPluginEventHub::buyPresetRequested;
KelEvent<const Poco::UInt32> KelPluginEventHub::buySetRequested;
KelEvent<const KelPluginEventHub::PresetPrice> KelPluginEventHub::presetPriceChangeRequested;
KelEvent<const KelPluginEventHub::PresetPrice> KelPluginEventHub::presetPriceChanged;
KelEvent<const Poco::UInt64> KelPluginEventHub::pluginScanStarted;
KelEvent<const Poco::UInt64> KelPluginEventHub::pluginScanFinished;
// The tuple is const but the bool it points to is not: a handler skips the path by clearing the
// flag through the pointer.
KelEvent<const KelPluginEventHub::Scanning> KelPluginEventHub::pluginScanning;
KelEvent<const KelPluginEventHub::ScanResult> KelPluginEventHub::pluginScanResult;

// The maker's web site; the editor opens pages below it.
const std::string makerWebAddress = KEL_WEB_ADDRESS;
