// PresetBrowserEvents: the events through which one plug-in instance's editor
// and its core talk: the widgets fire requests (names ending in Requested)
// and queries (ending in Query, whose payload a subscriber fills), the core
// and the editor announce state changes (the others). Events carrying
// Poco::UInt64 carry no information and are fired with 0.
//
// Every event calls its delegates at once on the firing thread, in
// subscription order; its mutex guards only its own delegate list. The block
// is built before the instance's browse context and destroyed after it; the
// members are declared in the order the editor and core number them (0..50).
#pragma once

#include "core/KelDBBase.h"
#include "core/KelEventHub.h"
#include "core/PresetData.h"
#include "core/SearchOrderingCriteria.h"
#include "core/Synth.h"

#include <Poco/Types.h>

#include <string>
#include <tuple>
#include <vector>

class FxpInterface;

class PresetBrowserEvents {
public:
    using SlotAssignment = std::tuple<const unsigned int, const unsigned int>;   // slot, preset id
    using UserControlValue = std::tuple<int, float>;                             // index, value 0..1
    using FxpImport = std::tuple<const Kel::Synth*, const FxpInterface*, unsigned int*>; // out: preset id
    using UserControlLabel = std::tuple<int, char*>;                             // index, out: label
    using RealtimeSynthInfo = std::tuple<const int, const int>;                  // sounding, cached

    // The most characters (code points) of a search text searched: a longer
    // text is cut, on a character boundary, and its start searched.
    static constexpr size_t maxSearchCharacters = 256;

    KelEvent<const std::string> searchTextChanged;                      // 0
    KelEvent<const long> resultRangeSelectRequested;                    // 1: result row
    KelEvent<const unsigned int> presetSelectRequested;                 // 2: preset id
    // 3: slot 0..127; with no sender only the bank's selection moves.
    KelEvent<const unsigned int> bankSlotSelectRequested;
    KelEvent<const Poco::UInt64> bankSelectionCleared;                  // 4
    KelEvent<const SlotAssignment> bankSlotAssignRequested;             // 5
    KelEvent<const SlotAssignment> bankSlotAssigned;                    // 6
    KelEvent<const Kel::PresetData> currentPresetChanged;               // 7
    KelEvent<const Poco::UInt64> nextPresetRequested;                   // 8
    KelEvent<const Poco::UInt64> previousPresetRequested;               // 9
    KelEvent<const unsigned int> pluginEditorToggleRequested;           // 10: preset id
    KelEvent<const UserControlValue> userControlChangeRequested;        // 11
    KelEvent<const int> midiLearnRequested;                             // 12: user control
    KelEvent<const int> userControlBankSelected;                        // 13: bank 0..3
    KelEvent<const Kel::Synth* const> pluginLocateRequested;            // 14
    KelEvent<std::string> pluginsFolderLocateRequested;                 // 15: in and out: folder
    KelEvent<const bool> autoImportToggled;                             // 16
    KelEvent<const Poco::UInt64> importPresetRequested;                 // 17
    KelEvent<const Poco::UInt64> importAllPresetsRequested;             // 18
    KelEvent<const Poco::UInt64> searchClearRequested;                  // 19
    KelEvent<std::vector<unsigned int>> selectedPresetsQuery;           // 20: in and out
    KelEvent<const Poco::UInt64> configWindowRequested;                 // 21
    KelEvent<const Poco::UInt64> modalPanelCloseRequested;              // 22
    KelEvent<const Poco::UInt64> aboutPanelRequested;                   // 23
    KelEvent<const char** const> messagePanelRequested;                 // 24: lines, null-terminated
    KelEvent<const char* const> helpTextChanged;                        // 25: null clears
    KelEvent<const Poco::UInt64> openHostIORequested;                   // 26
    KelEvent<const unsigned int> presetPriceChangeRequested;            // 27: price
    KelEvent<const Poco::UInt64> uploadAllPresetsRequested;             // 28
    KelEvent<const Poco::UInt64> uploadCurrentPresetRequested;          // 29
    KelEvent<const Poco::UInt64> buyCreditsPageRequested;               // 30
    KelEvent<const Poco::UInt64> buyCartRequested;                      // 31
    KelEvent<const unsigned int> buyPresetRequested;                    // 32: preset id
    KelEvent<const unsigned int> buySetRequested;                       // 33: set id
    KelEvent<const Poco::UInt64> pluginCacheClearRequested;             // 34
    KelEvent<const Kel::SearchOrderingCriteria> searchOrderingRequested;// 35
    KelEvent<const UserControlValue> userControlChanged;                // 36
    KelEvent<const Poco::UInt64> hostedPresetChanged;                   // 37
    KelEvent<const unsigned int> freePresetSelected;                    // 38: preset id
    KelEvent<const unsigned int> presetForSaleSelected;                 // 39: preset id
    KelEvent<const unsigned int> boughtPresetSelected;                  // 40: preset id
    KelEvent<const char* const> importFileRequested;                    // 41: dropped preset file
    KelEvent<const FxpImport> importFxpRequested;                       // 42
    KelEvent<const char* const> pluginFileDropped;                      // 43: dropped library
    KelEvent<unsigned int> currentPresetIdQuery;                        // 44: out
    KelEvent<Kel::PresetData> currentPresetDataQuery;                   // 45: out
    KelEvent<std::vector<KelDBBase::PresetResult>> searchResultsQuery;  // 46: out
    KelEvent<const UserControlLabel> userControlLabelQuery;             // 47
    KelEvent<const float> outputLevelChanged;                           // 48: level 0..1
    KelEvent<const Poco::UInt64> userControlLabelModeToggled;           // 49
    KelEvent<const RealtimeSynthInfo> realtimeSynthInfoChanged;         // 50
};
