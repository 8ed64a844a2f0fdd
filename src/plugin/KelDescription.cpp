/*
 * Answers a host's questions about the plug-in itself and writes its names into the host's text
 * fields. The functions keep no state between calls. Texts for a host go through copyField, which
 * handles length and terminating zero, so callers must pass the field's true size.
 */
#include "plugin/KelDescription.h"

#include "core/KelConfiguration.h"
#include "platform/gui/DrawableText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace KelDescription {

int channelCount(int configured)
{
    return std::clamp(configured, 0, channelTableSize);
}

// NaN fails the comparison and so ends at 0 like a negative value, where std::clamp would let it
// through; 1.5 gives 1.
float unitValue(float value)
{
    return value >= 0.0f ? std::min(value, 1.0f) : 0.0f;
}

void copyField(char* field, std::size_t size, const std::string& text)
{
    // size must be at least 1, since 0 would wrap round to a huge limit. One byte is held back for
    // the zero.
    const std::string fitting = Vantor::gui::cutAtCharacter(text, size - 1);
    std::memcpy(field, fitting.data(), fitting.size());
    field[fitting.size()] = 0;
}

// A null ptr still gets the answer 1 for the names, with nothing written. On false, answer is left
// untouched.
bool describe(VstInt32 opcode, void* ptr, VstIntPtr& answer)
{
    switch (opcode) {
    case effGetEffectName:
    case effGetProductString:
        if (ptr)
            copyField(static_cast<char*>(ptr), kVstMaxEffectNameLen, "Kel");
        answer = 1;
        return true;
    case effGetVendorString:
        if (ptr)
            copyField(static_cast<char*>(ptr), kVstMaxVendorStrLen, "Vantor");
        answer = 1;
        return true;
    case effGetVendorVersion:
        answer = KelConfiguration::releaseMajor * 100 + KelConfiguration::releaseMinor;
        return true;
    case effCanDo: {
        if (!ptr)
            return false;
        const std::string text(static_cast<const char*>(ptr));
        if (text == "hasCockosExtensions") {
            answer = 0xbeef0000;
            return true;
        }
        if (text == "supportTindraExtensions" || text == "receiveVstEvents" || text == "receiveVstMidiEvent" ||
            text == "sendVstEvents" || text == "sendVstMidiEvent") {
            answer = 1;
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

// Index 31 gives "Ctrl 32", 32 gives "Par 1" and 1031 gives "Par 1000", which just fills the eight
// characters.
void parameterTitle(VstInt32 index, char* text)
{
    char title[32];
    if (index >= 0 && index < userControlCount)
        std::snprintf(title, sizeof title, "Ctrl %d", static_cast<int>(index) + 1);
    else
        std::snprintf(title, sizeof title, "Par %d", static_cast<int>(index - hostedParameterBase) + 1);
    copyField(text, parameterTextSize, title);
}

// shortName must not be null: a std::string is made from it.
void userControlProperties(VstInt32 index, const std::string& name, const char* shortName,
                           VstParameterProperties& properties)
{
    // The host's name field cuts the name; its label holds it whole.
    std::memset(&properties, 0, sizeof properties);
    copyField(properties.label, sizeof properties.label,
              name.empty() ? "Kel Ctrl " + std::to_string(index + 1) : name);
    copyField(properties.shortLabel, sizeof properties.shortLabel, shortName);
}

} // namespace KelDescription
