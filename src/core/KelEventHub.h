// The two process-wide blocks of events through which the subsystems tell each
// other about changes. Both exist from library load to unload; a firer calls
// notify(sender, payload) and every delegate runs at once on the firing thread,
// plain events in subscription order, priority events by ascending priority
// (equal priorities in subscription order). A handler that throws ends that
// one delivery and the exception reaches the firer.
#pragma once

#include "core/AssetInformation.h"
#include "core/PresetData.h"
#include "plugin/SinglePluginScanner.h"

#include <Poco/BasicEvent.h>
#include <Poco/Delegate.h>
#include <Poco/Mutex.h>
#include <Poco/PriorityDelegate.h>
#include <Poco/PriorityEvent.h>
#include <Poco/Types.h>

#include <list>
#include <string>
#include <tuple>

template <class T>
using KelEvent = Poco::BasicEvent<T, Poco::FastMutex>;
template <class T>
using KelPriorityEvent = Poco::PriorityEvent<T, Poco::FastMutex>;

class KelEventHub {
public:
    using PresetIdList = std::list<Poco::UInt32>;
    using RatingRequest = std::tuple<Poco::UInt32, Poco::Int32, Poco::Int32>;          // preset, old, new
    using NewUserTagRequest = std::tuple<Poco::UInt32, const std::string, Poco::UInt32>; // type, name, out: new id
    using IdChange = std::tuple<Poco::UInt32, Poco::UInt32>;                           // old id, new id
    using IdAndName = std::tuple<Poco::UInt32, const std::string>;
    using TagOnPresets = std::tuple<PresetIdList, Poco::UInt32>;                       // presets, attribute
    using PresetIdChange = std::tuple<Poco::UInt32, Poco::UInt32, Poco::UInt32>;       // local, service, synth
    using PresetCount = std::tuple<Poco::UInt32, Poco::UInt32, Poco::UInt32>;          // synth, expected, out: found
    using PresetAndSynth = std::tuple<Poco::UInt32, Poco::UInt32>;
    using MessageLines = const char**;                                                 // ends with a null pointer

    static KelPriorityEvent<const Poco::UInt64> globalTerminationRequested;
    static KelEvent<const Poco::UInt32> synthAdded;
    static KelEvent<const Kel::PresetData> presetAdded;
    static KelEvent<const Poco::UInt32> attributeTypeAdded;
    static KelPriorityEvent<const Poco::UInt32> attributeAdded;
    static KelEvent<const Poco::UInt32> attributeRemoved;
    static KelEvent<const IdChange> attributeIdChanged;
    static KelEvent<const Poco::UInt32> presetRemoved;
    static KelEvent<const Poco::UInt32> synthEnabled;
    static KelEvent<const Poco::UInt32> synthDisabled;
    static KelEvent<const Kel::PresetData> presetDataUpdated;
    static KelEvent<const Poco::UInt32> presetTagsChanged;
    static KelPriorityEvent<RatingRequest> presetRatingRequested;
    static KelEvent<const Poco::UInt32> presetRemoveRequested;
    static KelEvent<NewUserTagRequest> presetNewUserTagRequested;
    static KelEvent<const Poco::UInt32> presetRemoveUserTagRequested;
    static KelEvent<const IdAndName> tagRenameRequested;
    static KelEvent<const IdAndName> presetRenameRequested;
    static KelPriorityEvent<const TagOnPresets> addTagToPresetsRequested;
    static KelPriorityEvent<const TagOnPresets> removeTagFromPresetsRequested;
    static KelEvent<const Poco::UInt32> presetDownloadQueued;
    static KelEvent<const Poco::UInt32> presetDownloadStarted;
    static KelEvent<const PresetIdChange> presetIdChanged;
    static KelEvent<Poco::UInt64> newVersionAvailable;
    static KelEvent<PresetCount> noMorePresets;
    static KelEvent<const bool> tagsUploading;
    static KelEvent<const Poco::UInt32> presetUploading;
    static KelEvent<const Poco::UInt32> presetDownloading;
    static KelPriorityEvent<const Poco::UInt32> presetRecallRequested;
    static KelPriorityEvent<const PresetAndSynth> presetUploadRequested;
    static KelEvent<const double> bandwidthLimitChanged;
    static KelEvent<const bool> onlineModeChanged;
    static KelEvent<const Kel::AssetInformation> assetDownloading;
    static KelEvent<const Kel::AssetInformation> assetChunkDownloaded;
    static KelEvent<MessageLines> messageRequested;
};

class KelPluginEventHub {
public:
    using PresetPrice = std::tuple<Poco::UInt32, Poco::UInt32>;                        // preset, price
    using Scanning = std::tuple<const std::string, bool*>;                             // path, clear to skip
    using ScanResult = std::tuple<const std::string, SinglePluginScanner::ScanResultCode, Poco::Int32>;

    static KelEvent<const Poco::Int32> creditsChanged;
    static KelEvent<const Poco::UInt32> presetBought;
    static KelEvent<const Poco::UInt32> buyPresetRequested;
    static KelEvent<const Poco::UInt32> buySetRequested;
    static KelEvent<const PresetPrice> presetPriceChangeRequested;
    static KelEvent<const PresetPrice> presetPriceChanged;
    static KelEvent<const Poco::UInt64> pluginScanStarted;
    static KelEvent<const Poco::UInt64> pluginScanFinished;
    static KelEvent<const Scanning> pluginScanning;
    static KelEvent<const ScanResult> pluginScanResult;
};
