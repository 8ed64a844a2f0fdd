// The looks of the bank's slots (skin class "PresetsBank.Slot"): the text
// box's three variants and the disabled one, which the slot widget adds with
// these lookups. An empty slot away from the pointer is disabled; the
// selected slot (value exactly 1) stays selected under the pointer.
#pragma once

#include "skin/SkinNames.h"
#include "skin/TextVectorBox.h"

namespace Vantor {

struct PresetBankSlotLook {
    using Box = TextVectorBox<PresetBankSlotName>;

    // First match: no preset and not hovered, disabled; value 1, selected;
    // hovered, hover; else default.
    static const char* variantOf(bool hasPreset, float value, bool hovered);
    // The box record of the disabled, selected, default or hover variant; null otherwise.
    static const VectorBoxProperties* properties(const char* variant);
    // The font of the disabled, selected or hover variant; the default font otherwise.
    static VSTGUI::CFontDesc* font(const char* variant);
};

} // namespace Vantor
