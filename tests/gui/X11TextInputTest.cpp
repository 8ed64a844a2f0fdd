// Text typed, pasted and selected in a field of a real X11 window, with input
// through the X server's XTest extension as a person gives it: keyboard
// layouts loaded by setxkbmap, a compose sequence that gives a Japanese
// word, the selections shared with a second X client, the mouse and Tab, and
// a typing tool that maps each character to one spare keycode faster than
// the window reads its keys.
#include "GuiFixtures.h"
#include "X11Fixtures.h"

#include "host/XTestDriver.h"
#include "platform/gui/X11KeymapHistory.h"
#include "support/TempHome.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <functional>
#include <thread>

using namespace VSTGUI;

// Xlib's process-wide locale state, counted where Kel's own code changes or
// opens it. The process's locale is the host's, and each change frees the
// names it replaces; each XSetLocaleModifiers frees the modifiers string of
// the locale's record, which another thread's XOpenIM may be reading, and
// _XOpenLC hands out those very records: nothing of Kel's calls them. This
// program's definitions come before the libraries' for every caller; calls
// that libX11 makes inside itself (through XOpenIM) and the test's own
// calls, made through the real functions, are not counted.
static std::atomic<int> localeChanges{0};

namespace {

template <typename Function>
Function realFunction(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Whether the caller at address is code of this program (Kel's, linked in)
// rather than a library's.
bool calledFromProgram(const void* address)
{
    static const void* programBase = [] {
        Dl_info info{};
        dladdr(reinterpret_cast<const void*>(&calledFromProgram), &info);
        return info.dli_fbase;
    }();
    Dl_info info{};
    return dladdr(address, &info) && info.dli_fbase == programBase;
}

using Setlocale = char* (*)(int, const char*);
using SetLocaleModifiers = char* (*)(const char*);
using OpenLC = void* (*)(const char*);
const auto realSetlocale = realFunction<Setlocale>("setlocale");
const auto realSetLocaleModifiers = realFunction<SetLocaleModifiers>("XSetLocaleModifiers");

} // namespace

extern "C" char* setlocale(int category, const char* locale) noexcept
{
    if (locale)
        ++localeChanges;
    return realSetlocale(category, locale);
}

extern "C" char* XSetLocaleModifiers(const char* modifiers)
{
    if (calledFromProgram(__builtin_return_address(0)))
        ++localeChanges;
    return realSetLocaleModifiers(modifiers);
}

extern "C" void* _XOpenLC(const char* name)
{
    static const auto real = realFunction<OpenLC>("_XOpenLC");
    if (calledFromProgram(__builtin_return_address(0)))
        ++localeChanges;
    return real(name);
}

namespace {

// Every case runs in a host that stays in the "C" locale and in one that took
// a UTF-8 locale at its start, as most hosts do.
class X11TextInput : public X11Frame, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(realSetlocale(LC_ALL, GetParam()));
        X11Frame::SetUp();
    }
    void TearDown() override
    {
        if (frame)
            frame->close();
        EXPECT_EQ(localeChanges.load(), changesBefore) << "Kel changed or opened Xlib's locale state";
        X11Frame::TearDown();
        realSetlocale(LC_ALL, "C");
    }

    // A frame of count fields, one under the other, with the keyboard focus
    // on its window and the first field.
    void open(int count, const char* text = "")
    {
        frame = new CFrame(CRect(0, 0, 220, 10 + 30 * count));
        frame->setBackgroundColor(CColor(240, 240, 240));
        for (int i = 0; i < count; ++i) {
            fields.push_back(new ReportingEdit(CRect(10, 10 + 30 * i, 210, 34 + 30 * i), nullptr, text));
            fields.back()->setFrameColor(CColor(120, 120, 120));
            frame->addView(fields.back());
        }
        ASSERT_TRUE(frame->open(reinterpret_cast<void*>(host)));
        window = frame->getSystemWindow();
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XSync(display, False);
        frame->setFocusView(fields[0]);
    }

    // Runs the frame (and the peer) until done says so, bounded for a test
    // whose input never arrives; answers done() at the end.
    bool idleUntil(const std::function<bool()>& done, SelectionPeer* peer = nullptr)
    {
        for (int round = 0; round < 60000 && !done(); ++round) {
            frame->idle();
            if (peer)
                peer->pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
    bool textArrives(ReportingEdit* field, const std::string& text)
    {
        return idleUntil([&] { return field->getText() == text; });
    }

    CFrame* frame = nullptr;
    std::vector<ReportingEdit*> fields;
    Window window = 0;
    const int changesBefore = localeChanges.load();
};

} // namespace

INSTANTIATE_TEST_SUITE_P(HostLocale, X11TextInput, ::testing::Values("C", "C.UTF-8"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return info.param == std::string("C") ? "C" : "CUtf8";
                         });

// A hosted instrument's editor sets Xlib's locale modifiers and opens an
// input method each time it opens, on Kel's window thread, while the host's
// GUI thread opens and closes Kel's windows: nothing of Kel's reads or
// replaces the locale state the editor changes meanwhile.
TEST_P(X11TextInput, WindowsOpenWhileAnotherThreadSetsTheLocaleModifiers)
{
    std::atomic<bool> done{false};
    std::atomic<int> editorOpens{0};
    std::thread editor([&] {
        XClient client(server.display());
        while (!done) {
            realSetLocaleModifiers("");
            if (XIM method = XOpenIM(client.get(), nullptr, nullptr, nullptr))
                XCloseIM(method);
            ++editorOpens;
        }
    });
    // Until both have run a while side by side, whatever the load.
    for (int round = 0; round < 100 || editorOpens < 100; ++round) {
        open(1);
        frame->close();
        frame = nullptr;
        fields.clear();
    }
    done = true;
    editor.join();
}

TEST_P(X11TextInput, LayoutsTypeTheirLettersExactly)
{
    struct Case {
        std::vector<std::string> layout;
        std::vector<KeySym> keys;
        const char* text;
    };
    const Case cases[] = {
        {{"ru"}, {XK_Cyrillic_pe, XK_Cyrillic_er, XK_Cyrillic_i, XK_Cyrillic_em, XK_Cyrillic_ie, XK_Cyrillic_er},
         "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80"},
        // The accent is a dead key, composed with the next letter.
        {{"gr"}, {XK_Greek_lamda, XK_dead_acute, XK_Greek_upsilon, XK_Greek_rho, XK_Greek_alpha},
         "\xCE\xBB\xCF\x8D\xCF\x81\xCE\xB1"},
        // AltGr letters.
        {{"pl"}, {XK_lstroke, XK_oacute, XK_d, XK_zacute}, "\xC5\x82\xC3\xB3\x64\xC5\xBA"},
        {{"pl"}, {XK_EuroSign}, "\xE2\x82\xAC"},
    };
    open(1);
    // The layouts change while the window is open, as a user switches them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(setKeyboardLayout(server.display(), c.layout));
        fields[0]->setText("");
        ASSERT_TRUE(typeKeysyms(display, c.keys));
        EXPECT_TRUE(textArrives(fields[0], c.text)) << fields[0]->getText();
    }
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), GetParam()) << "the host's locale is left as it was";
}

// The tool maps the spare keycode to the next character 20 ms after the
// last, without waiting for the window, which reads all the keys after the
// last character: each key is read with the map of its own press. The map
// of a press can only be read while it is in force: the next character
// waits until the keyboard map's history has caught up, whatever the load.
TEST_P(X11TextInput, CharactersOfOneSpareKeycodeMappedAnewArriveWhole)
{
    open(1);
    const std::shared_ptr<Vantor::gui::X11KeymapHistory> history = Vantor::gui::X11KeymapHistory::acquire();
    ASSERT_TRUE(history);
    XTestDriver driver(display);
    ASSERT_TRUE(driver.ready()) << driver.error();
    const std::string text = "\xD0\xB2\xD0\xBE\xD0\xBB\xD0\xBD\xD0\xB0\xE6\x9A\x96 \xCE\xA9mega";   // volna, a kanji, Omega
    ASSERT_TRUE(driver.type(text, [&](std::size_t) {
        XSync(display, False);   // the server has made the change
        history->catchUp();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }));
    EXPECT_TRUE(textArrives(fields[0], text)) << fields[0]->getText();
}

// The server announces the whole keyboard map again when input comes from
// another device than the last (after a layout is loaded, the first XTest
// key), stamped a moment after that key's press, and a client may store a
// key's keysyms unchanged. A notice that changes no key between a press and
// its reading leaves the key as its layout types it.
TEST_P(X11TextInput, AMapNoticeThatChangesNoKeyLosesNoLetter)
{
    ASSERT_TRUE(setKeyboardLayout(server.display(), {"ru"}));
    open(1);
    XClient other(server.display());
    const KeyCode code = XKeysymToKeycode(other.get(), XK_Cyrillic_pe);
    ASSERT_NE(code, 0);
    int perKeycode = 0;
    KeySym* row = XGetKeyboardMapping(other.get(), code, 1, &perKeycode);
    ASSERT_TRUE(row);
    ASSERT_TRUE(pressKeysym(display, XK_Cyrillic_pe));
    // Server times are milliseconds: the notice comes later than the press.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    XChangeKeyboardMapping(other.get(), code, perKeycode, row, 1);
    XSync(other.get(), False);
    XFree(row);
    EXPECT_TRUE(textArrives(fields[0], "\xD0\xBF")) << fields[0]->getText();
}

TEST_P(X11TextInput, ShortcutsWorkWhileALayoutWithoutLatinLettersIsOn)
{
    // English and Russian, switched to Russian: the keys of C and X type
    // Cyrillic letters, and with Ctrl they still copy and cut.
    ASSERT_TRUE(setKeyboardLayout(server.display(), {"us,ru"}));
    XkbLockGroup(display, XkbUseCoreKbd, 1);
    XSync(display, False);
    open(1, "pad ");
    ASSERT_TRUE(pressKeysym(display, XK_c));
    ASSERT_TRUE(textArrives(fields[0], "pad \xD1\x81")) << fields[0]->getText();
    ASSERT_TRUE(pressKeysym(display, XK_a, {XK_Control_L}));
    ASSERT_TRUE(pressKeysym(display, XK_x, {XK_Control_L}));
    EXPECT_TRUE(textArrives(fields[0], ""));
    std::string clipboard;
    frame->requestText(TextSelection::clipboard, [&](const std::string& text) { clipboard = text; });
    EXPECT_TRUE(idleUntil([&] { return !clipboard.empty(); }));
    EXPECT_EQ(clipboard, "pad \xD1\x81");
}

TEST_P(X11TextInput, TextAnInputMethodCommitsArrivesWhole)
{
    // What the user's compose file names for a key sequence arrives whole:
    // here a Japanese word, several characters at once, as an input method
    // commits a conversion. The file is read when the window opens.
    TempHome home(false);
    std::string composeFile = home.root() + "/Compose";
    TempHome::writeFile(composeFile, "<Multi_key> <j> <a> : \"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\"\n");
    EnvironmentScope compose("XCOMPOSEFILE", composeFile.c_str());
    ASSERT_TRUE(setKeyboardLayout(server.display(), {"us", "-option", "compose:ralt"}));
    open(1, "x");
    ASSERT_TRUE(typeKeysyms(display, {XK_Multi_key, XK_j, XK_a, XK_y}));
    EXPECT_TRUE(textArrives(fields[0], "x\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9Ey")) << fields[0]->getText();
    // The word arrives as its characters; nothing of the keys that composed it.
    EXPECT_EQ(fields[0]->changes,
              (std::vector<std::string>{"x\xE6\x97\xA5", "x\xE6\x97\xA5\xE6\x9C\xAC",
                                        "x\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
                                        "x\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9Ey"}));
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), GetParam());
}

TEST_P(X11TextInput, CopiedTextReachesAnotherClient)
{
    SelectionPeer peer(server.display());
    Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    open(1, "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80 pad");
    ASSERT_TRUE(pressKeysym(display, XK_a, {XK_Control_L}));
    ASSERT_TRUE(pressKeysym(display, XK_c, {XK_Control_L}));
    ASSERT_TRUE(idleUntil([&] { return XGetSelectionOwner(peer.get(), clipboard) == window; }));

    const std::pair<Atom, Atom> asks[] = {{clipboard, peer.targets}, {clipboard, peer.utf8String},
                                          {XA_PRIMARY, peer.utf8String}};
    const std::string answers[] = {"TARGETS UTF8_STRING", "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80 pad",
                                   "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80 pad"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        peer.request(asks[i].first, asks[i].second);
        ASSERT_TRUE(idleUntil([&] { return peer.answered; }, &peer));
        EXPECT_EQ(peer.received, answers[i]);
    }

    // Cut: the field is empty, the clipboard still has the text.
    ASSERT_TRUE(pressKeysym(display, XK_x, {XK_Control_L}));
    EXPECT_TRUE(textArrives(fields[0], ""));
    peer.request(clipboard, peer.utf8String);
    ASSERT_TRUE(idleUntil([&] { return peer.answered; }, &peer));
    EXPECT_EQ(peer.received, answers[1]);
}

TEST_P(X11TextInput, TextAnotherClientOffersIsPasted)
{
    SelectionPeer peer(server.display());
    Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    open(1, "[]");
    peer.offer(clipboard, "\xCE\xBB\xCF\x8D\xCF\x81\xCE\xB1");
    ASSERT_TRUE(pressKeysym(display, XK_Left));
    ASSERT_TRUE(pressKeysym(display, XK_v, {XK_Control_L}));
    EXPECT_TRUE(idleUntil([&] { return fields[0]->getText() == std::string("[\xCE\xBB\xCF\x8D\xCF\x81\xCE\xB1]"); },
                          &peer))
        << fields[0]->getText();

    // The middle button pastes the primary selection where it is pressed.
    peer.offer(XA_PRIMARY, "\xC5\x82\xC3\xB3\x64\xC5\xBA ");
    movePointer(display, window, 14, 22);   // before the first character
    pressButton(display, Button2, true);
    pressButton(display, Button2, false);
    EXPECT_TRUE(idleUntil([&] { return fields[0]->getText()[0] != '['; }, &peer));
    EXPECT_EQ(fields[0]->getText(), std::string("\xC5\x82\xC3\xB3\x64\xC5\xBA [\xCE\xBB\xCF\x8D\xCF\x81\xCE\xB1]"));
}

TEST_P(X11TextInput, MaskedFieldGivesNoTextAway)
{
    SelectionPeer peer(server.display());
    Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    peer.offer(clipboard, "before");
    peer.offer(XA_PRIMARY, "before");
    open(1, "hunter2");
    fields[0]->setSecureStyle(true);
    ASSERT_TRUE(pressKeysym(display, XK_a, {XK_Control_L}));
    ASSERT_TRUE(pressKeysym(display, XK_c, {XK_Control_L}));
    ASSERT_TRUE(pressKeysym(display, XK_x, {XK_Control_L}));
    ASSERT_TRUE(pressKeysym(display, XK_End));
    ASSERT_TRUE(pressKeysym(display, XK_Left, {XK_Shift_L}));
    ASSERT_TRUE(pressKeysym(display, XK_exclam));
    // The keys arrive in order: once the last has typed, the others were handled.
    ASSERT_TRUE(textArrives(fields[0], "hunter!"));
    XSync(display, False);
    EXPECT_EQ(XGetSelectionOwner(display, clipboard), peer.window);
    EXPECT_EQ(XGetSelectionOwner(display, XA_PRIMARY), peer.window);
}

TEST_P(X11TextInput, DraggedSelectionIsShownAndOffered)
{
    SelectionPeer peer(server.display());
    open(1, "soft warm pad");
    // From the first character to about the middle.
    movePointer(display, window, 14, 22);
    pressButton(display, Button1, true);
    movePointer(display, window, 60, 24);
    movePointer(display, window, 70, 24);
    pressButton(display, Button1, false);
    ASSERT_TRUE(idleUntil([&] { return XGetSelectionOwner(peer.get(), XA_PRIMARY) == window; }));
    std::string selected = fields[0]->getSelectedText();
    EXPECT_EQ(selected.compare(0, 5, "soft "), 0) << selected;
    peer.request(XA_PRIMARY, peer.utf8String);
    ASSERT_TRUE(idleUntil([&] { return peer.answered; }, &peer));
    EXPECT_EQ(peer.received, selected);

    frame->invalid();
    frame->idle();
    ASSERT_TRUE(frame->saveScreenshot(shotPath("textedit-selection")));
    // The highlight lies under the selected characters only.
    auto highlighted = [&](int x) {
        CColor p = frame->getBackBuffer()->getPixel(x, 13);
        return p.blue > 180 && p.red < 120;
    };
    EXPECT_TRUE(highlighted(20));
    EXPECT_FALSE(highlighted(150));
}

TEST_P(X11TextInput, TabAndShiftTabCycleTheFocusThroughThreeFields)
{
    open(3);
    const std::pair<std::vector<KeySym>, int> steps[] = {
        {{}, 1}, {{}, 2}, {{}, 0}, {{XK_Shift_L}, 2}, {{XK_Shift_L}, 1}, {{XK_Shift_L}, 0},
    };
    for (const auto& step : steps) {
        ASSERT_TRUE(pressKeysym(display, XK_Tab, step.first));
        EXPECT_TRUE(idleUntil([&] { return frame->getFocusView() == fields[step.second]; }))
            << "step to field " << step.second;
    }
    // Keys reach the focused field.
    ASSERT_TRUE(pressKeysym(display, XK_k));
    EXPECT_TRUE(textArrives(fields[0], "k"));
}

// Inside a host's window the keyboard is the host's: a press on a field takes
// it for the edit, and the end of the edit (Return, Escape, a press outside
// the field), or the frame's closing, gives it back to the window that had it
// (the host's shortcuts work again).
TEST_P(X11TextInput, TheKeyboardGoesBackToTheHostWindowAfterAnEdit)
{
    open(1);
    frame->setFocusView(nullptr);
    const auto focusedWindow = [&] {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        return focus;
    };
    const auto edit = [&] {
        XSetInputFocus(display, host, RevertToParent, CurrentTime);
        XSync(display, False);
        movePointer(display, window, 40, 20);
        pressButton(display, 1, true);
        pressButton(display, 1, false);
        ASSERT_TRUE(idleUntil([&] { return frame->getFocusView() == fields[0] && focusedWindow() == window; }));
        ASSERT_TRUE(pressKeysym(display, XK_k));
        ASSERT_TRUE(idleUntil([&] { return std::string(fields[0]->getText()).find('k') != std::string::npos; }));
    };

    const std::pair<const char*, std::function<void()>> endings[] = {
        {"Return", [&] { ASSERT_TRUE(pressKeysym(display, XK_Return)); }},
        {"Escape", [&] { ASSERT_TRUE(pressKeysym(display, XK_Escape)); }},
        {"a press outside the field",
         [&] {
             movePointer(display, window, 215, 37);
             pressButton(display, 1, true);
             pressButton(display, 1, false);
         }},
    };
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.first);
        edit();
        ending.second();
        EXPECT_TRUE(idleUntil([&] { return !frame->getFocusView(); }));
        XSync(display, False);
        EXPECT_EQ(focusedWindow(), host) << "the host has the keyboard again";
    }

    // Closing the frame in the middle of an edit.
    edit();
    frame->close();
    frame = nullptr;
    XSync(display, False);
    EXPECT_EQ(focusedWindow(), host) << "closing the frame mid-edit gives the keyboard back";
}
