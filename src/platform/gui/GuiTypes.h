// Small shared types of the widget toolkit: coordinates, mouse buttons and
// modifier flags, event and message results, drawing styles, text alignment,
// cursors and keyboard codes.
#pragma once

#include "platform/vst/VstKeyCode.h"

#include <cstdint>

namespace VSTGUI {

using CCoord = double;
using IdStringPtr = const char*;
using UTF8StringPtr = const char*;

// Mouse buttons and modifier keys as one 32-bit set of flags.
enum CButton : int32_t {
    kLButton = 1 << 1,
    kMButton = 1 << 2,
    kRButton = 1 << 3,
    kShift = 1 << 4,
    kControl = 1 << 5,
    kAlt = 1 << 6,
    kApple = 1 << 7,
    kDoubleClick = 1 << 10
};

class CButtonState {
public:
    CButtonState(int32_t state = 0) : state(state) {}
    operator int32_t() const { return state; }
    int32_t getButtonState() const { return state; }
    bool isLeftButton() const { return (state & kLButton) != 0; }
    bool isRightButton() const { return (state & kRButton) != 0; }
    bool isDoubleClick() const { return (state & kDoubleClick) != 0; }
    int32_t getModifierState() const { return state & (kShift | kControl | kAlt | kApple); }

private:
    int32_t state;
};

enum CMouseEventResult {
    kMouseEventNotHandled = 0,
    kMouseEventHandled,
    // The press was taken; the view wants neither the moves nor the release.
    kMouseDownEventHandledButDontNeedMovedOrUpEvents
};

// The window system's two texts for copy and paste: the clipboard (copy,
// cut, paste) and the primary selection (what is selected, pasted with the
// middle button).
enum class TextSelection { clipboard, primary };

enum CMessageResult { kMessageUnknown = 0, kMessageNotified = 1 };

enum CHoriTxtAlign { kLeftText = 0, kCenterText, kRightText };

enum CDrawStyle { kDrawStroked = 0, kDrawFilled, kDrawFilledAndStroked };

// Aliased drawing puts whole pixels only; anti-aliased drawing blends edges.
enum CDrawMode { kAliasing = 0, kAntiAliasing = 1 };

enum CCursorType {
    kCursorDefault = 0,
    kCursorWait,
    kCursorHSize,
    kCursorVSize,
    kCursorSizeAll,
    kCursorNESWSize,
    kCursorNWSESize,
    kCursorCopy,
    kCursorNotAllowed,
    kCursorHand
};

// One key press: the VST layer's own record, so that a key a host hands to
// the editor reaches the widgets as it is.
using ::VstKeyCode;

// Virtual keys, numbered as plug-in hosts number them.
enum VirtualKey : unsigned char {
    VKEY_BACK = 1,
    VKEY_TAB = 2,
    VKEY_RETURN = 4,
    VKEY_ESCAPE = 6,
    VKEY_SPACE = 7,
    VKEY_END = 9,
    VKEY_HOME = 10,
    VKEY_LEFT = 11,
    VKEY_UP = 12,
    VKEY_RIGHT = 13,
    VKEY_DOWN = 14,
    VKEY_PAGEUP = 15,
    VKEY_PAGEDOWN = 16,
    VKEY_ENTER = 19,
    VKEY_INSERT = 21,
    VKEY_DELETE = 22
};

enum KeyModifier : unsigned char {
    MODIFIER_SHIFT = 1 << 0,
    MODIFIER_ALTERNATE = 1 << 1,
    MODIFIER_COMMAND = 1 << 2,
    MODIFIER_CONTROL = 1 << 3
};

// Message texts sent through CBaseObject::notify. Receivers compare them with
// isMessage, so a copy of the text matches as well as the constant itself.
extern IdStringPtr const kMsgViewSizeChanged;   // "kMsgViewSizeChanged": a child's size changed
extern IdStringPtr const kMsgTimer;             // "timer fired": a CVSTGUITimer fired
bool isMessage(IdStringPtr message, IdStringPtr expected);

} // namespace VSTGUI
