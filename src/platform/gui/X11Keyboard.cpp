// Key presses read as keysyms, composed and turned into text by libxkbcommon.
#include "X11Keyboard.h"

#include "Utf8.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

namespace Vantor {
namespace gui {

namespace {

using namespace VSTGUI;

bool namesUtf8(const std::string& locale)
{
    std::string name = locale;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name.find("utf-8") != std::string::npos || name.find("utf8") != std::string::npos;
}

// The compose sequences of the user's locale (LC_ALL, LC_CTYPE, LANG) when it
// is a UTF-8 one, else of C.UTF-8; libxkbcommon reads $XCOMPOSEFILE or
// ~/.XCompose first, as Xlib does. Null when no table loads.
xkb_compose_state* openCompose()
{
    std::string user;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) {
            user = value;
            break;
        }
    }
    xkb_context* context = xkb_context_new(
        static_cast<xkb_context_flags>(XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    if (!context)
        return nullptr;
    xkb_compose_table* table = nullptr;
    for (const std::string& locale : {namesUtf8(user) ? user : std::string(), std::string("C.UTF-8")})
        if (!table && !locale.empty())
            table = xkb_compose_table_new_from_locale(context, locale.c_str(), XKB_COMPOSE_COMPILE_NO_FLAGS);
    xkb_context_unref(context);   // the table holds what it needs
    if (!table)
        return nullptr;
    xkb_compose_state* state = xkb_compose_state_new(table, XKB_COMPOSE_STATE_NO_FLAGS);
    xkb_compose_table_unref(table);
    return state;
}

// The keypad's keys with NumLock off are their main keys (with NumLock on
// they give digits, characters like any other).
unsigned char virtualKeyOf(KeySym sym)
{
    switch (sym) {
    case XK_BackSpace: return VKEY_BACK;
    case XK_Tab:
    case XK_ISO_Left_Tab: return VKEY_TAB;   // Shift+Tab
    case XK_Return: return VKEY_RETURN;
    case XK_KP_Enter: return VKEY_ENTER;
    case XK_Escape: return VKEY_ESCAPE;
    case XK_space: return VKEY_SPACE;
    case XK_End:
    case XK_KP_End: return VKEY_END;
    case XK_Home:
    case XK_KP_Home: return VKEY_HOME;
    case XK_Left:
    case XK_KP_Left: return VKEY_LEFT;
    case XK_Up:
    case XK_KP_Up: return VKEY_UP;
    case XK_Right:
    case XK_KP_Right: return VKEY_RIGHT;
    case XK_Down:
    case XK_KP_Down: return VKEY_DOWN;
    case XK_Page_Up:
    case XK_KP_Page_Up: return VKEY_PAGEUP;
    case XK_Page_Down:
    case XK_KP_Page_Down: return VKEY_PAGEDOWN;
    case XK_Insert:
    case XK_KP_Insert: return VKEY_INSERT;
    case XK_Delete:
    case XK_KP_Delete: return VKEY_DELETE;
    default: return 0;
    }
}

// The character a keysym stands for by itself (0: none, or a control).
int32_t characterOfKeysym(KeySym sym)
{
    const uint32_t character = xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(sym));
    if (character < 0x20 || (character >= 0x7f && character < 0xa0))
        return 0;
    return static_cast<int32_t>(character);
}

unsigned char modifierOf(unsigned int state)
{
    unsigned char modifier = 0;
    if (state & ShiftMask)
        modifier |= MODIFIER_SHIFT;
    if (state & ControlMask)
        modifier |= MODIFIER_CONTROL;
    if (state & Mod1Mask)
        modifier |= MODIFIER_ALTERNATE;
    return modifier;
}

} // namespace

X11Keyboard::X11Keyboard(Display* display)
    : display(display), composing(openCompose()), history(X11KeymapHistory::acquire())
{
}

X11Keyboard::~X11Keyboard()
{
    xkb_compose_state_unref(composing);
}

void X11Keyboard::focusOut()
{
    if (composing)
        xkb_compose_state_reset(composing);
}

void X11Keyboard::mappingChanged(XMappingEvent& event)
{
    if (event.request == MappingKeyboard || event.request == MappingModifier)
        XRefreshKeyboardMapping(&event);
}

KeySym X11Keyboard::keysymAtPress(XKeyEvent& event)
{
    if (!history)
        return NoSymbol;
    history->catchUp();
    std::vector<KeySym> row;
    if (!history->changedSince(event.keycode, event.time, row))
        return NoSymbol;
    return keysymOfCoreRow(row, event.state);
}

std::string X11Keyboard::textOf(KeySym& sym)
{
    if (composing && xkb_compose_state_feed(composing, static_cast<xkb_keysym_t>(sym)) == XKB_COMPOSE_FEED_ACCEPTED) {
        switch (xkb_compose_state_get_status(composing)) {
        case XKB_COMPOSE_NOTHING:
            break;
        case XKB_COMPOSE_COMPOSING:
            sym = NoSymbol;   // a dead key, or a key of a sequence not yet whole
            return std::string();
        case XKB_COMPOSE_CANCELLED:
            // A key that ends no sequence is taken with it, as Xlib does.
            xkb_compose_state_reset(composing);
            sym = NoSymbol;
            return std::string();
        case XKB_COMPOSE_COMPOSED: {
            std::string text(64, '\0');
            const int length = xkb_compose_state_get_utf8(composing, &text[0], text.size());
            // A longer result is asked again with room for all of it.
            if (length >= static_cast<int>(text.size())) {
                text.resize(static_cast<size_t>(length) + 1);
                xkb_compose_state_get_utf8(composing, &text[0], text.size());
            }
            text.resize(static_cast<size_t>(std::max(length, 0)));
            sym = xkb_compose_state_get_one_sym(composing);
            xkb_compose_state_reset(composing);
            return text;
        }
        }
    }
    char buffer[8];
    const int length = xkb_keysym_to_utf8(static_cast<xkb_keysym_t>(sym), buffer, sizeof buffer);
    return length > 1 ? std::string(buffer, static_cast<size_t>(length - 1)) : std::string();
}

KeySym X11Keyboard::keysymOf(XKeyEvent& event)
{
    KeySym sym = keysymAtPress(event);
    if (sym == NoSymbol) {
        // The map of now, with the group and level of the event's state.
        char ignored[16];
        XLookupString(&event, ignored, sizeof ignored, &sym, nullptr);
    }
    return sym;
}

std::vector<VstKeyCode> X11Keyboard::press(XKeyEvent& event)
{
    KeySym sym = keysymOf(event);
    std::string text;
    if (!(event.state & (ControlMask | Mod1Mask)))
        text = textOf(sym);

    std::vector<VstKeyCode> keys;
    VstKeyCode key;
    key.modifier = modifierOf(event.state);
    if ((key.virt = virtualKeyOf(sym))) {
        if (key.virt == VKEY_SPACE)
            key.character = ' ';
        keys.push_back(key);
    } else if (event.state & (ControlMask | Mod1Mask)) {
        // A shortcut names the key's letter. Under a layout without Latin
        // letters (Russian, Greek), Xlib looks up a key pressed with Ctrl in
        // the first group, so that Ctrl+C there is still Ctrl+C.
        key.character = characterOfKeysym(sym);
        if (key.character)
            keys.push_back(key);
    } else {
        for (char32_t c : codePointsOf(text)) {
            if (c < 0x20 || (c >= 0x7f && c < 0xa0))
                continue;
            key.character = static_cast<int32_t>(c);
            keys.push_back(key);
        }
    }
    if (keys.size() == 1)
        heldCharacters[event.keycode] = keys.front().character;
    return keys;
}

VstKeyCode X11Keyboard::release(XKeyEvent& event)
{
    VstKeyCode key;
    // Read as its press was: a keypad key gives the same key both times.
    key.virt = virtualKeyOf(keysymOf(event));
    if (key.virt == 0 || key.virt == VKEY_SPACE) {
        auto held = heldCharacters.find(event.keycode);
        if (held != heldCharacters.end()) {
            key.character = held->second;
            heldCharacters.erase(held);
        }
    }
    key.modifier = modifierOf(event.state);
    return key;
}

} // namespace gui
} // namespace Vantor
