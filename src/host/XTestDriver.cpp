// The XTest driver: fake pointer and key events, and the spare keycode that
// carries whatever character is typed.
#include "host/XTestDriver.h"

#include "platform/gui/Utf8.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace {

// A place with code 0 means not found, as X keycodes start at 8. In level, bit 0 stands for Shift
// and bit 1 for the third-level shift, which is how pressKeysym reads it.
struct KeyPlace {
    KeyCode code = 0;
    int level = 0;
};

// Where keysym is in the first group of the server's current map (read
// afresh: the connection's own copy may predate a setxkbmap).
KeyPlace findKeysym(Display* display, KeySym keysym)
{
    KeyPlace place;
    XkbDescPtr map = XkbGetMap(display, XkbAllClientInfoMask, XkbUseCoreKbd);
    if (!map)
        return place;
    // Stops at the first match, so the lowest keycode wins, and on that key the lowest level,
    // which needs the fewest modifiers.
    for (int code = map->min_key_code; code <= map->max_key_code && !place.code; ++code) {
        if (XkbKeyNumGroups(map, code) < 1)
            continue;
        const int levels = XkbKeyGroupWidth(map, code, 0);
        // Levels above 3 are passed over because pressKeysym can only reach 0 to 3 with its two
        // modifiers.
        for (int level = 0; level < levels && level < 4 && !place.code; ++level)
            if (XkbKeySymEntry(map, code, level, 0) == keysym) {
                place.code = static_cast<KeyCode>(code);
                place.level = level;
            }
    }
    XkbFreeKeyboard(map, 0, True);
    return place;
}

KeySym keysymOfCharacter(char32_t character)
{
    // Latin-1 keysyms are their code points; every other character has the
    // Unicode keysym form.
    if ((character >= 0x20 && character <= 0x7E) || (character >= 0xA0 && character <= 0xFF))
        return character;
    // For example U+20AC becomes 0x010020AC, while U+00E9 returned above as plain 0xE9.
    return 0x01000000 | character;
}

// Whether display's server has XTEST. libXtst keeps the extension's
// process-wide record in a static that its first caller creates without a
// lock: two threads opening their first drivers at once would each create
// one (a race, and a record lost). Every XTest call of the process goes
// through a driver, which asks this first.
bool queryXTest(Display* display)
{
    static std::mutex first;
    std::lock_guard<std::mutex> guard(first);
    int event = 0, error = 0, major = 0, minor = 0;
    return XTestQueryExtension(display, &event, &error, &major, &minor);
}

} // namespace

XTestDriver::XTestDriver(const std::string& displayName)
    : display(XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str())), owned(true)
{
    // The driver stays without a display; the name for the message comes from DISPLAY when none
    // was given, as XOpenDisplay does.
    if (!display) {
        const char* name = displayName.empty() ? std::getenv("DISPLAY") : displayName.c_str();
        failure = name && *name ? std::string("cannot open the X display ") + name
                                : std::string("no X display (DISPLAY is not set)");
        return;
    }
    hasXTest = queryXTest(display);
    if (!hasXTest)
        failure = std::string("the X display ") + DisplayString(display) + " has no XTEST extension";
}

XTestDriver::XTestDriver(_XDisplay* display) : display(display)
{
    // A null display is never queried and counts as having no XTEST.
    hasXTest = display && queryXTest(display);
    if (!hasXTest)
        failure = "no XTEST extension";
}

XTestDriver::~XTestDriver()
{
    // Key mappings belong to the server and outlive the connection, so each keycode bound by
    // keycodeOfOwn is emptied again, and the sync makes sure of it before the connection may
    // close.
    unsigned long none[2] = {NoSymbol, NoSymbol};
    for (const OwnKey& key : ownKeys)
        XChangeKeyboardMapping(display, key.code, 2, none, 1);
    if (!ownKeys.empty())
        flush();
    if (owned && display)
        XCloseDisplay(display);
}

void XTestDriver::flush()
{
    // Waits until the server has handled every request sent so far; False keeps the events already
    // queued.
    XSync(display, False);
}

void XTestDriver::moveTo(unsigned long window, int x, int y)
{
    Window child;
    int rootX = 0, rootY = 0;
    // The fake motion takes screen positions, so the point is first translated from the window to
    // the root.
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
    flush();
}

void XTestDriver::setButton(unsigned button, bool down)
{
    XTestFakeButtonEvent(display, button, down ? True : False, CurrentTime);
    flush();
}

void XTestDriver::holdModifiers(unsigned modifiers, bool down)
{
    const std::pair<unsigned, KeySym> keys[] = {{shift, XK_Shift_L}, {control, XK_Control_L}, {alt, XK_Alt_L}};
    for (const auto& key : keys) {
        if (!(modifiers & key.first))
            continue;
        // A modifier with no key on the current map is skipped, both on press and on release.
        const KeyCode code = XKeysymToKeycode(display, key.second);
        if (code)
            XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
    }
    flush();
}

void XTestDriver::click(unsigned long window, int x, int y, unsigned button, unsigned modifiers, bool twice)
{
    // Moving first keeps the modifiers out of the motion; they go down before the first press and
    // up only after the last release. The two clicks of a double click follow each other without a
    // pause.
    moveTo(window, x, y);
    holdModifiers(modifiers, true);
    for (int i = 0; i < (twice ? 2 : 1); ++i) {
        XTestFakeButtonEvent(display, button, True, CurrentTime);
        XTestFakeButtonEvent(display, button, False, CurrentTime);
    }
    flush();
    holdModifiers(modifiers, false);
}

void XTestDriver::drag(unsigned long window, int x1, int y1, int x2, int y2)
{
    // Steps, so that a view following the pointer sees it travel.
    constexpr int steps = 8;
    moveTo(window, x1, y1);
    setButton(left, true);
    for (int step = 1; step <= steps; ++step)
        moveTo(window, x1 + (x2 - x1) * step / steps, y1 + (y2 - y1) * step / steps);
    setButton(left, false);
}

void XTestDriver::wheel(unsigned long window, int x, int y, int steps)
{
    moveTo(window, x, y);
    // Negative steps turn the wheel up and positive ones down, one press and release per step; 0
    // only moves the pointer.
    const unsigned button = steps < 0 ? Button4 : Button5;
    for (int i = 0; i < std::abs(steps); ++i) {
        XTestFakeButtonEvent(display, button, True, CurrentTime);
        XTestFakeButtonEvent(display, button, False, CurrentTime);
    }
    flush();
}

bool XTestDriver::pressKeysym(unsigned long keysym, const std::vector<unsigned long>& held)
{
    const KeyPlace key = findKeysym(display, keysym);
    if (!key.code)
        return false;
    std::vector<unsigned long> modifiers = held;
    // Adds what the key's level needs to the modifiers asked for: level 1 takes Shift, level 2 the
    // third-level shift, level 3 both.
    if (key.level & 1)
        modifiers.push_back(XK_Shift_L);
    if (key.level & 2)
        modifiers.push_back(XK_ISO_Level3_Shift);
    std::vector<KeyCode> down;
    for (unsigned long modifier : modifiers) {
        const KeyPlace place = findKeysym(display, modifier);
        // All keycodes are looked up before the first event is sent, so a missing modifier leaves
        // no key held down.
        if (!place.code)
            return false;
        down.push_back(place.code);
    }
    for (KeyCode code : down)
        XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, key.code, True, CurrentTime);
    XTestFakeKeyEvent(display, key.code, False, CurrentTime);
    // Released in reverse order, the way fingers leave a chord.
    for (auto code = down.rbegin(); code != down.rend(); ++code)
        XTestFakeKeyEvent(display, *code, False, CurrentTime);
    flush();
    return true;
}

bool XTestDriver::pressKey(unsigned long keysym, unsigned modifiers)
{
    // The flags become keysyms of the left-hand keys; pressKeysym finds their keycodes on the
    // current map.
    std::vector<unsigned long> held;
    if (modifiers & shift)
        held.push_back(XK_Shift_L);
    if (modifiers & control)
        held.push_back(XK_Control_L);
    if (modifiers & alt)
        held.push_back(XK_Alt_L);
    return pressKeysym(keysym, held);
}

bool XTestDriver::typeable(const std::string& text, std::u32string& characters)
{
    characters = Vantor::gui::codePointsOf(text);
    std::string again;
    for (char32_t character : characters) {
        // Control characters, DEL and the C1 range are refused, so a text with a line break or tab
        // is not typed at all.
        if (character < 0x20 || (character >= 0x7F && character < 0xA0))
            return false;
        again += Vantor::gui::utf8Of(character);
    }
    // Encoding the characters again must give the same bytes; text the decoder had to alter, such
    // as malformed UTF-8, fails here.
    return again == text;
}

KeyCode XTestDriver::spareKeycode(Display* display)
{
    int lowest = 0, highest = 0;
    XDisplayKeycodes(display, &lowest, &highest);
    int perCode = 0;
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(lowest), highest - lowest + 1, &perCode);
    if (!map)
        return 0;
    KeyCode spare = 0;
    // From the top: the low keycodes are the ones real keyboards have.
    for (int code = highest; code >= lowest && !spare; --code) {
        // The map holds perCode keysyms for each keycode from lowest on: with lowest 8 and perCode
        // 7, keycode 10 starts at entry 14.
        const KeySym* syms = map + static_cast<std::size_t>(code - lowest) * static_cast<std::size_t>(perCode);
        if (std::all_of(syms, syms + perCode, [](KeySym sym) { return sym == NoSymbol; }))
            spare = static_cast<KeyCode>(code);
    }
    XFree(map);
    return spare;
}

KeyCode XTestDriver::keycodeOfOwn(KeySym keysym)
{
    // ownKeys is kept in order of use, the latest at the back. A keysym already bound moves there
    // and keeps its keycode, with no change to the server's map.
    auto own = std::find_if(ownKeys.begin(), ownKeys.end(), [&](const OwnKey& key) { return key.keysym == keysym; });
    OwnKey key{0, keysym};
    if (own != ownKeys.end()) {
        key.code = own->code;
        ownKeys.erase(own);
        ownKeys.push_back(key);
        return key.code;
    }
    // A keycode bound earlier is no longer empty on the server, so this cannot return one already
    // in use here.
    key.code = spareKeycode(display);
    if (!key.code) {
        if (ownKeys.empty())
            return 0;
        // With no empty keycode left, the one unused for longest is bound anew; 0 comes back only
        // when there is none of our own either.
        key.code = ownKeys.front().code;
        ownKeys.erase(ownKeys.begin());
    }
    KeySym both[2] = {keysym, keysym};   // both levels, as in type
    XChangeKeyboardMapping(display, key.code, 2, both, 1);
    ownKeys.push_back(key);
    return key.code;
}

bool XTestDriver::type(const std::string& text, const std::function<void(std::size_t)>& settle, SpareKeys keys)
{
    std::u32string characters;
    if (!typeable(text, characters))
        return false;
    const KeyCode spare = spareKeycode(display);
    // Checked before anything is typed. Mode one needs an empty keycode, while mode each can also
    // go on by reusing those it already owns.
    if (!spare && (keys == SpareKeys::one || ownKeys.empty()))
        return false;
    std::size_t typed = 0;
    for (char32_t character : characters) {
        KeyCode code = spare;
        if (keys == SpareKeys::each) {
            code = keycodeOfOwn(keysymOfCharacter(character));
        } else {
            // Both levels carry the keysym: with one, the server would make a
            // capital letter's key type the small one.
            KeySym both[2] = {keysymOfCharacter(character), keysymOfCharacter(character)};
            XChangeKeyboardMapping(display, spare, 2, both, 1);
        }
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        flush();
        // Called after each character with the count so far. The receiving program looks keycodes
        // up in the map, so it needs the chance to read this character before the same keycode is
        // bound to the next.
        if (settle)
            settle(++typed);
    }
    // Mode one empties its keycode at once; the keys of mode each stay bound for later calls until
    // the destructor clears them.
    if (keys == SpareKeys::one) {
        KeySym none[2] = {NoSymbol, NoSymbol};
        XChangeKeyboardMapping(display, spare, 2, none, 1);
        flush();
    }
    return true;
}

unsigned long XTestDriver::keysymOfName(const std::string& name)
{
    // An unknown name also gives 0, since XStringToKeysym then returns NoSymbol.
    return name.empty() ? 0 : XStringToKeysym(name.c_str());
}
