// The key record of effEditKeyDown/effEditKeyUp, as the published VST 2.4
// interface lays it out: character, virtual key, modifiers. It stands alone
// so that the widget toolkit, which takes its keys in this same record, uses
// it without the rest of the VST layer.
#pragma once

#include <cstddef>
#include <cstdint>

// One key press: a character (0 for keys without one), a virtual key
// (VSTGUI::VirtualKey) and the modifier keys held.
struct VstKeyCode {
    std::int32_t character = 0;
    unsigned char virt = 0;
    unsigned char modifier = 0;
};

static_assert(offsetof(VstKeyCode, virt) == 4 && offsetof(VstKeyCode, modifier) == 5 && sizeof(VstKeyCode) == 8,
              "key code layout");
