/*
 * Keeps the plug-in's settings in plain fields that read() fills from a configuration and write()
 * prints back as commented text. Both use the same key names, so a key changed in one must change
 * in the other or its value is lost on the next load. MIDI assignments are held twice: by user
 * control, which is what gets saved, and by controller, a reverse map that read() derives from the
 * first. A missing key falls back to the default given beside it in read().
 */
#include "core/KelVstiConfiguration.h"

#include "platform/os/ModulePath.h"

#include <Poco/Environment.h>
#include <Poco/Logger.h>

#include <cstdio>

namespace {

// The two arrays are parallel: entry i of listDefaults is the state of listNames[i] when its key
// is absent, so Instrument and Timbre start expanded. A list must stand in both, at the same
// position, for its state to be read back.
const char* const listNames[] = {"Instrument", "Synth", "Author", "Bank", "User", "Timbre"};
const bool listDefaults[] = {true, false, false, false, false, true};

// n counts from 1, as the settings file does, while the arrays count from 0. The longest key, for
// n = 32, has 32 characters and fits the buffer with its terminator.
std::string userControlKey(int n)
{
    char key[64];
    std::snprintf(key, sizeof key, "kel.userControl%d.midiAssignment", n);
    return key;
}

} // namespace

KelVstiConfiguration::KelVstiConfiguration()
{
    // The arrays have no initialisers in the class, so they would hold arbitrary values until
    // read() runs. Zero could not mean "none", since controller 0 and user control 0 both exist.
    for (auto& entry : userControlMidiAssignment)
        entry = -1;
    for (auto& entry : midiControlToUserControl)
        entry = -1;
}

void KelVstiConfiguration::read(const Configuration& c)
{
    refreshRateUI = c->getInt("server.refreshRateUI", 2);
    pluginCacheSize = c->getInt("kel.pluginCacheSize", 16);
    maxPresetTransition = c->getInt("kel.maxPresetTransition", 4);
    numInputs = c->getInt("kel.numInputs", 2);
    numOutputs = c->getInt("kel.numOutputs", 2);
    outputLevel = c->getDouble("kel.outputLevel", 0.5);
    skin = c->getString("kel.skin", "default");

#ifdef KEL_UPDATER
    // The updater scans nothing; these defaults only stay in memory.
    std::string home = Poco::Environment::get("HOME", "");
    // With HOME set, the list is the system folder, a semicolon, then the same path below the home
    // folder; without it, only the system folder is named.
    std::string folders = "/Library/Audio/Plug-Ins/VST;" + (home.empty() ? std::string() : home + "/Library/Audio/Plug-Ins/VST");
    vstPluginsFolder = c->getString("kel.vstPluginsFolder", folders);
    vstPluginsFolder64 = c->getString("kel.vstPluginsFolder64", folders);
#else
    const std::string pluginFolder = Vantor::os::currentModuleFolder();
    vstPluginsFolder = c->getString("kel.vstPluginsFolder", "");
    vstPluginsFolder64 = c->getString("kel.vstPluginsFolder64", pluginFolder);
    // The default above covers only an absent key. A key that is present but empty yields an empty
    // string, and this puts the module's own folder in its place.
    if (!pluginFolder.empty() && vstPluginsFolder64.empty())
        vstPluginsFolder64 = pluginFolder;
#endif

    useRealNamesForUserControls = c->getBool("kel.useRealNamesForUserControls", true);
    automaticallyOpenPluginsEditor = c->getBool("kel.automaticallyOpenPluginsEditor", false);
    automaticallyScrollResultsListToTop = c->getBool("kel.automaticallyScrollResultsListToTop", false);
    silentlyIgnoreDuplicates = c->getBool("kel.silentlyIgnoreDuplicates", false);
    previousPresetMidiControl = static_cast<Poco::Int8>(c->getInt("kel.previousPresetMidiControl", 0));
    nextPresetMidiControl = static_cast<Poco::Int8>(c->getInt("kel.nextPresetMidiControl", 0));

    // read() may run on an object that already holds assignments. If control 1 moved from
    // controller 20 to 21, entry 20 would still point at it without this reset.
    for (auto& entry : midiControlToUserControl)
        entry = -1;
    for (int n = 1; n <= userControlCount; ++n) {
        const std::string key = userControlKey(n);
        int controller = c->getInt(key, -1);
        // Only controllers 0..127 exist; anything else would index past the
        // reverse map, so it reads as unassigned.
        if (controller != -1 && (controller < 0 || controller >= midiControllerCount)) {
            Poco::Logger::get("Kel").notice("KelVstiConfiguration::read() " + key + " " +
                                            std::to_string(controller) + " is not a MIDI controller, ignored");
            controller = -1;
        }
        // The range check above makes the narrowing lossless: -1 and 0..127 all fit an Int8. For
        // example, 74 under kel.userControl5.midiAssignment sets userControlMidiAssignment[4] to
        // 74 and midiControlToUserControl[74] to 4.
        userControlMidiAssignment[n - 1] = static_cast<Poco::Int8>(controller);
        // When two controls name the same controller, both keep it in their assignment, but the
        // reverse map holds one entry per controller, so the higher-numbered control wins.
        if (controller != -1)
            midiControlToUserControl[controller] = static_cast<Poco::Int8>(n - 1);
    }

    for (std::size_t i = 0; i < sizeof listNames / sizeof listNames[0]; ++i)
        expandedLists[listNames[i]] =
            c->getBool(std::string("kel.attributesList.") + listNames[i] + ".expanded", listDefaults[i]);
}

// emplace leaves an existing entry as it is. The reference points into the map, where later
// insertions do not move it, and a value assigned through it is what write() saves.
bool& KelVstiConfiguration::attributeListExpanded(const std::string& name)
{
    return expandedLists.emplace(name, false).first->second;
}

void KelVstiConfiguration::write(std::ostream& out)
{
    writeComment(out, "# number of seconds between UI refreshes");
    writeSetting(out, "server.refreshRateUI", number(refreshRateUI));
    writeBlank(out);
    writeComment(out, "# The number of cached plugins");
    writeSetting(out, "kel.pluginCacheSize", number(pluginCacheSize));
    writeBlank(out);
    writeComment(out, "# The maximum number of plugins playing at the same time");
    writeSetting(out, "kel.maxPresetTransition", number(maxPresetTransition));
    writeBlank(out);
    writeComment(out, "# The number of input/outputs");
    writeSetting(out, "kel.numInputs", number(numInputs));
    writeSetting(out, "kel.numOutputs", number(numOutputs));
    writeBlank(out);
    writeComment(out, "# The Kel output level, 0 to 1");
    writeSetting(out, "kel.outputLevel", number(outputLevel));
    writeComment(out, "# the name of the current skin, found in the skins folder");
    writeSetting(out, "kel.skin", skin);
    writeBlank(out);
    writeComment(out, "# Where to look for VST plugins. You can specify several folders, separated with a semicolon. ");
    writeSetting(out, "kel.vstPluginsFolder", vstPluginsFolder);
    writeBlank(out);
    writeSetting(out, "kel.vstPluginsFolder64", vstPluginsFolder64);
    writeBlank(out);
    writeComment(out, "# The midi control assignments for the next/previous preset buttons");
    // Poco::Int8 is a character type; the cast passes the value on as an int.
    writeSetting(out, "kel.previousPresetMidiControl", number(static_cast<int>(previousPresetMidiControl)));
    writeSetting(out, "kel.nextPresetMidiControl", number(static_cast<int>(nextPresetMidiControl)));
    writeBlank(out);
    writeComment(out, "# The midi control assignments for the user controls");
    for (int n = 1; n <= userControlCount; ++n) {
        const int controller = userControlMidiAssignment[n - 1];
        // The prefix turns an unassigned control's line into a comment. The file still shows the
        // key to fill in, and the next read() finds no value and falls back to -1.
        if (controller == -1)
            out << "# ";
        writeSetting(out, userControlKey(n), number(controller));
    }
    writeBlank(out);
    writeComment(out, "# Display all attributes in the lists, or hide the ones with no matches ?");
    // The map is ordered by name, so the lines come out alphabetically, not in the order of
    // listNames.
    for (const auto& list : expandedLists)
        writeSetting(out, "kel.attributesList." + list.first + ".expanded", flag(list.second));
    writeBlank(out);
    writeComment(out, "# Shall user controls be named ControlXX, or use the real name from the plugin ?");
    writeSetting(out, "kel.useRealNamesForUserControls", flag(useRealNamesForUserControls));
    writeBlank(out);
    writeComment(out, "# Automatically open the vsti editor window when selecting a preset ?");
    writeSetting(out, "kel.automaticallyOpenPluginsEditor", flag(automaticallyOpenPluginsEditor));
    writeBlank(out);
    writeComment(out, "# Automatically scrolls results list to the top when results change ?");
    writeSetting(out, "kel.automaticallyScrollResultsListToTop", flag(automaticallyScrollResultsListToTop));
    writeBlank(out);
    writeComment(out, "# Silently ignore duplicates when importing presets ?");
    writeSetting(out, "kel.silentlyIgnoreDuplicates", flag(silentlyIgnoreDuplicates));
    writeBlank(out);
}
