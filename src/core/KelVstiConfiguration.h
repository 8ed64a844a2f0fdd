// The plug-in's own settings: editor refresh rate, instrument cache, channels,
// output level, skin, plug-in folders, MIDI assignments, tag-list states and
// behaviour flags. Owned by KelConfiguration; reached through instance().
#pragma once

#include "core/AbstractKelConfiguration.h"

#include <Poco/Types.h>

#include <map>
#include <string>

class KelVstiConfiguration : public AbstractKelConfiguration {
public:
    static constexpr int userControlCount = 32;
    static constexpr int midiControllerCount = 128;

    // The plug-in section of the process-wide configuration, which is created
    // when absent (and may throw as its constructor does).
    static KelVstiConfiguration* instance();

    KelVstiConfiguration();

    void write(std::ostream& out) override;
    void read(const Configuration& configuration) override;

    // The expanded flag of a tag list; an unknown name is added with false.
    bool& attributeListExpanded(const std::string& name);

    int refreshRateUI = 2;
    int pluginCacheSize = 16;
    int maxPresetTransition = 4;
    int numInputs = 2;
    int numOutputs = 2;
    double outputLevel = 0.5;
    std::string skin = "default";
    std::string vstPluginsFolder;
    std::string vstPluginsFolder64;
    // MIDI controllers that step to the previous and next search result.
    // 0 (the default) means none: controllers 0 and 32 are Bank Select,
    // which hosts send before every program change, and never step presets.
    Poco::Int8 previousPresetMidiControl = 0;
    Poco::Int8 nextPresetMidiControl = 0;
    bool useRealNamesForUserControls = true;
    bool automaticallyOpenPluginsEditor = false;
    bool automaticallyScrollResultsListToTop = false;
    bool silentlyIgnoreDuplicates = false;

    // MIDI controller of each user control, -1 for none.
    Poco::Int8 userControlMidiAssignment[userControlCount];
    // User control (0..31) of each MIDI controller, -1 for none; rebuilt by read.
    Poco::Int8 midiControlToUserControl[midiControllerCount];
    std::map<std::string, bool> expandedLists;
};
