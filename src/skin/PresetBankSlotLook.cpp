// The looks of the bank's slots.
#include "skin/PresetBankSlotLook.h"

namespace Vantor {

// Turns a slot's state into a variant pointer, which the two lookups below turn into a box record
// or a font. They compare addresses, so they need a pointer from here or a VARIANT global. The
// order of tests matters: an empty slot with value 1 is disabled until hovered, then selected.
const char* PresetBankSlotLook::variantOf(bool hasPreset, float value, bool hovered)
{
    if (!hasPreset && !hovered)
        return VARIANT_DISABLED;
    if (value == 1.0f)
        return VARIANT_SELECTED;
    return hovered ? VARIANT_HOVER : VARIANT_NONE;
}

const VectorBoxProperties* PresetBankSlotLook::properties(const char* variant)
{
    // A template argument must be a compile-time constant, so the runtime pointer is matched
    // branch by branch.
    if (variant == VARIANT_DISABLED)
        return Box::BoxProperties<VARIANT_DISABLED>::get();
    if (variant == VARIANT_SELECTED)
        return Box::BoxProperties<VARIANT_SELECTED>::get();
    if (variant == VARIANT_NONE)
        return Box::BoxProperties<VARIANT_NONE>::get();
    if (variant == VARIANT_HOVER)
        return Box::BoxProperties<VARIANT_HOVER>::get();
    return nullptr;
}

VSTGUI::CFontDesc* PresetBankSlotLook::font(const char* variant)
{
    if (variant == VARIANT_DISABLED)
        return Box::Properties<VARIANT_DISABLED>::get()->font;
    if (variant == VARIANT_SELECTED)
        return Box::Properties<VARIANT_SELECTED>::get()->font;
    if (variant == VARIANT_HOVER)
        return Box::Properties<VARIANT_HOVER>::get()->font;
    // The returned font is the record's own pointer, with no reference added here.
    return Box::Properties<VARIANT_NONE>::get()->font;
}

} // namespace Vantor
