// Key presses through an X input method, and the locale it is opened under.
#include "X11Keyboard.h"

#include "Utf8.h"

#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace Vantor {
namespace gui {

namespace {

using namespace VSTGUI;

// Xlib's locales, which its public headers do not declare: XOpenIM is the
// process's locale's (LC_CTYPE, the host's) openIm, and Kel opens its input
// methods with a UTF-8 locale's, named for Xlib alone. XCloseIM lets go of
// the locale its method was opened with.
extern "C" {
struct XlibLocale;
struct XlibLocaleMethods {
    void (*close)(XlibLocale*);
    char* (*mapModifiers)(XlibLocale*, char* userModifiers, char* modifiers);
    void* openOm;
    XIM (*openIm)(XlibLocale*, Display*, XrmDatabase, char* resourceName, char* resourceClass);
};
struct XlibLocaleCore {
    char* name;
    char* modifiers;
};
struct XlibLocale {
    XlibLocaleMethods* methods;
    XlibLocaleCore* core;
};
// A reference to the locale of that name (null: Xlib knows no such locale).
XlibLocale* _XOpenLC(char* name);
void _XCloseLC(XlibLocale* locale);
}

// Opening an input method reads and sets Xlib's process-wide state (its
// locales' modifiers, their caches); Kel's threads open and close their
// windows' in turn.
std::mutex openingTurn;

bool namesUtf8(const std::string& locale)
{
    std::string name = locale;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name.find("utf-8") != std::string::npos || name.find("utf8") != std::string::npos;
}

// The user's locale (LC_ALL, LC_CTYPE, LANG) when it is a UTF-8 one that
// Xlib knows, else C.UTF-8: a reference for the caller.
XlibLocale* openUtf8Locale()
{
    std::vector<std::string> names;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) {
            names.emplace_back(value);
            break;
        }
    }
    names.emplace_back("C.UTF-8");
    for (std::string& name : names)
        if (namesUtf8(name))
            if (XlibLocale* locale = _XOpenLC(&name[0]))
                return locale;
    return nullptr;
}

// What XSetLocaleModifiers does for the process's locale, for locale.
void setModifiers(XlibLocale* locale, std::string modifiers)
{
    char* mapped = locale->methods->mapModifiers(locale, std::getenv("XMODIFIERS"), &modifiers[0]);
    if (mapped) {
        std::free(locale->core->modifiers);
        locale->core->modifiers = mapped;
    }
}

// An input method of locale, opened as XOpenIM opens one of the process's.
XIM openInputMethod(Display* display, XlibLocale* locale)
{
    XlibLocale* held = _XOpenLC(locale->core->name);
    if (!held)
        return nullptr;
    return held->methods->openIm(held, display, nullptr, nullptr, nullptr);
}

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
    case XK_End: return VKEY_END;
    case XK_Home: return VKEY_HOME;
    case XK_Left: return VKEY_LEFT;
    case XK_Up: return VKEY_UP;
    case XK_Right: return VKEY_RIGHT;
    case XK_Down: return VKEY_DOWN;
    case XK_Page_Up: return VKEY_PAGEUP;
    case XK_Page_Down: return VKEY_PAGEDOWN;
    case XK_Insert: return VKEY_INSERT;
    case XK_Delete: return VKEY_DELETE;
    default: return 0;
    }
}

// The character a keysym stands for by itself: Latin-1 and Unicode keysyms.
int32_t characterOfKeysym(KeySym sym)
{
    if (sym >= 0x20 && sym < 0x100 && sym != 0x7f)
        return static_cast<int32_t>(sym);
    if ((sym & 0xff000000) == 0x01000000)
        return static_cast<int32_t>(sym & 0x00ffffff);
    return 0;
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

// The input method's server went away: its method and context are gone.
void methodDestroyed(XIM, XPointer keyboard, XPointer)
{
    reinterpret_cast<X11Keyboard*>(keyboard)->forgetInputMethod();
}

} // namespace

X11Keyboard::X11Keyboard(Display* display, Window window)
    : display(display), window(window), history(X11KeymapHistory::acquire())
{
    open();
}

X11Keyboard::~X11Keyboard()
{
    // Closing touches the process-wide input method and locale tables that
    // another of Kel's threads may be opening a method from.
    std::lock_guard<std::mutex> turn(openingTurn);
    if (context)
        XDestroyIC(context);
    if (method)
        XCloseIM(method);
}

void X11Keyboard::forgetInputMethod()
{
    context = nullptr;
    method = nullptr;
}

void X11Keyboard::open()
{
    std::lock_guard<std::mutex> turn(openingTurn);
    XlibLocale* locale = openUtf8Locale();
    if (!locale)
        return;
    const std::string before = locale->core->modifiers ? locale->core->modifiers : "";
    // The modifiers the host set for its own locale, else $XMODIFIERS as
    // applications read it.
    const char* set = XSetLocaleModifiers(nullptr);
    setModifiers(locale, set ? set : "");
    method = openInputMethod(display, locale);
    if (!method) {
        // The input method named there is not running: Xlib's own.
        setModifiers(locale, "@im=none");
        method = openInputMethod(display, locale);
    }
    setModifiers(locale, before);
    _XCloseLC(locale);
    if (!method)
        return;
    XIMCallback destroyed{reinterpret_cast<XPointer>(this), methodDestroyed};
    XSetIMValues(method, XNDestroyCallback, &destroyed, nullptr);

    // The input method shows its compositions in windows of its own (or not
    // at all): Kel's editor draws none of them.
    XIMStyles* styles = nullptr;
    XIMStyle style = 0;
    if (!XGetIMValues(method, XNQueryInputStyle, &styles, nullptr) && styles) {
        for (XIMStyle wanted : {XIMPreeditNothing | XIMStatusNothing, XIMPreeditNone | XIMStatusNone})
            for (unsigned short i = 0; i < styles->count_styles && !style; ++i)
                if (styles->supported_styles[i] == wanted)
                    style = wanted;
        XFree(styles);
    }
    if (style)
        context = XCreateIC(method, XNInputStyle, style, XNClientWindow, window, XNFocusWindow, window, nullptr);
    if (!context) {
        XCloseIM(method);
        method = nullptr;
        return;
    }
    unsigned long mask = 0;
    XGetICValues(context, XNFilterEvents, &mask, nullptr);
    filterMask = static_cast<long>(mask);
}

bool X11Keyboard::filter(XEvent& event)
{
    return method && XFilterEvent(&event, None);
}

void X11Keyboard::focusIn()
{
    if (context)
        XSetICFocus(context);
}

void X11Keyboard::focusOut()
{
    if (context)
        XUnsetICFocus(context);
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

std::vector<VstKeyCode> X11Keyboard::press(XKeyEvent& event)
{
    KeySym sym = keysymAtPress(event);
    std::string text;
    if (sym != NoSymbol) {
        // Xlib would read the key with the map of now.
        text = utf8Of(static_cast<char32_t>(characterOfKeysym(sym)));
    } else if (context) {
        // The input method's locale is UTF-8: so is its multibyte text.
        char buffer[64];
        Status status = XLookupNone;
        int length = XmbLookupString(context, &event, buffer, sizeof buffer, &sym, &status);
        if (status == XBufferOverflow) {
            // A long commit: asked again with room for all of it.
            text.resize(static_cast<size_t>(length));
            length = XmbLookupString(context, &event, &text[0], length, &sym, &status);
            text.resize(status == XLookupChars || status == XLookupBoth ? static_cast<size_t>(length) : 0);
        } else if (status == XLookupChars || status == XLookupBoth) {
            text.assign(buffer, static_cast<size_t>(length));
        }
        if (status != XLookupKeySym && status != XLookupBoth)
            sym = NoSymbol;
    } else {
        char buffer[16];
        int length = XLookupString(&event, buffer, sizeof buffer, &sym, nullptr);
        int32_t character = characterOfKeysym(sym);
        if (!character && length == 1)
            character = static_cast<unsigned char>(buffer[0]);   // keypad digits and signs (Latin-1)
        text = utf8Of(static_cast<char32_t>(character));
    }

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
    KeySym sym = keysymAtPress(event);
    if (sym == NoSymbol)
        sym = XLookupKeysym(&event, (event.state & ShiftMask) ? 1 : 0);
    key.virt = virtualKeyOf(sym);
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
