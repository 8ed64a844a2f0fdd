// What Kel tells a host about itself whatever plays in it: its unique ID,
// program and parameter counts, flags, names, vendor version and can-do
// answers, the texts of its programs and parameters while no instrument
// plays, and how it keeps a parameter value. Shared by the full instance and
// the inert one a second process on the same home gets, so that a host's
// scan records both alike.
#pragma once

#include "platform/vst/VstAbi.h"

#include <cstddef>
#include <string>

namespace KelDescription {

constexpr VstInt32 uniqueId = fourCharCode("Kel!");
constexpr VstInt32 programCount = 128;
constexpr VstInt32 parameterCount = 1032;
constexpr VstInt32 userControlCount = 32;
// The plug-in parameter of hosted parameter 0.
constexpr VstInt32 hostedParameterBase = 32;
// Besides effFlagsHasEditor, which the editor sets as it registers.
constexpr VstInt32 flags = effFlagsCanReplacing | effFlagsProgramChunks | effFlagsIsSynth;
// The channel tables handed to hosted instruments have this many entries.
constexpr int channelTableSize = 64;
// The name of the program that plays when no preset does, and of an empty
// bank slot.
constexpr const char* noPresetName = "none";
constexpr const char* emptySlotName = "[none]";
// A host's parameter label, display and name field: eight characters and
// the terminating zero.
constexpr std::size_t parameterTextSize = kVstMaxParamStrLen + 1;

// A channel count of the settings, within the channel tables.
int channelCount(int configured);

// A parameter value as Kel keeps it: within 0..1, NaN as 0. Projects, hosts
// and MIDI hand over anything a float holds; an instrument given NaN or a
// value far out of range may play nothing but NaN from then on.
float unitValue(float value);

// Copies text into a host's field of size bytes with its zero, cut to fit
// after a whole character: a host gets no partial UTF-8 sequence.
void copyField(char* field, std::size_t size, const std::string& text);

// The answer to a request that describes Kel alone: its effect, product and
// vendor names, its vendor version, and the can-do texts it says yes to.
// False for any other request (an unknown can-do text too).
bool describe(VstInt32 opcode, void* ptr, VstIntPtr& answer);

// The name a host lists for a parameter Kel cannot name otherwise: whole
// within the host's eight characters and numbered, so that no two read
// alike ("Ctrl 1" … "Ctrl 32", then "Par 1" … "Par 1000" for the hosted
// instrument's parameters).
void parameterTitle(VstInt32 index, char* text);

// The properties of user control index (0..31) without a name of its own:
// "Kel Ctrl N" in full, shortName in the short field.
void userControlProperties(VstInt32 index, const std::string& name, const char* shortName,
                           VstParameterProperties& properties);

} // namespace KelDescription
