// The search box of Kel's editor in a host-like window on an X server of the
// test's own, with input through XTest as a person gives it: letters typed
// one at a time, a Cyrillic word on a Russian keyboard map, a Japanese name
// pasted from another X client, text a typing tool puts on a spare keycode
// while a hosted instrument's editor is open, the keypad's keys, a search
// longer than the saved state's field. Each keystroke searches at once; the
// result list shows a box per match and the counter the browse context's
// total. The keyboard is the host's but while the box is edited.
#include "HomeEditorFixture.h"

#include "X11Fixtures.h"
#include "core/KelDBContext.h"
#include "editor/PresetBank.h"
#include "editor/PresetBrowserSearchResultsListDisplayer.h"
#include "editor/PresetBrowserSearchTotalDisplayer.h"
#include "editor/PresetBrowserTextSearchBox.h"
#include "editor/PresetSearchResultBox.h"
#include "host/WindowCapture.h"
#include "host/XTestDriver.h"
#include "platform/gui/DrawableText.h"
#include "platform/gui/Utf8.h"
#include "platform/gui/X11KeymapHistory.h"
#include "plugin/PluginLoader.h"
#include "support/EventRecorder.h"
#include "support/HostedInstrument.h"
#include "support/WindowManagerSession.h"
#include "toolkit/MyTextEdit.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace VSTGUI;

namespace {

class SearchX11Test : public HomeEditorTest, protected HostDisplay {
protected:
    void SetUp() override
    {
        ASSERT_NE(display, nullptr);
        HomeEditorTest::SetUp();
        ASSERT_TRUE(openEditor());
        // The window the host gives the editor, in place of the off-screen one.
        effect->dispatcher(effect, effEditClose, 0, 0, nullptr, 0);
        editor->platformType = kX11EmbedWindowID;
        ASSERT_EQ(effect->dispatcher(effect, effEditOpen, 0, 0, reinterpret_cast<void*>(parent), 0), 1);
        window = frame()->getSystemWindow();
        ASSERT_NE(window, 0u);
        idle(2);
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XSync(display, False);
        box = find<PresetBrowserTextSearchBox>(frame(), "PresetBrowserTextSearchBox");
        counter = find<PresetBrowserSearchTotalDisplayer>(frame(), "PresetBrowserSearchTotalDisplayer");
        list = find<PresetBrowserSearchResultsListDisplayer>(frame(), "PresetBrowserSearchResultsListDisplayer");
        ASSERT_TRUE(box && counter && list);
        recorder = std::make_unique<EventRecorder>(&kel->events);
        driver = std::make_unique<XTestDriver>(display);
        ASSERT_TRUE(driver->ready()) << driver->error();
    }
    void TearDown() override
    {
        driver.reset();
        recorder.reset();
        HomeEditorTest::TearDown();
    }

    // Runs the editor (and the peer) until done says so, bounded for input
    // that never arrives; answers done() at the end.
    bool idleUntil(const std::function<bool()>& done, SelectionPeer* peer = nullptr)
    {
        for (int round = 0; round < 60000 && !done(); ++round) {
            idle();
            if (peer)
                peer->pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
    // A click on the search box that opens its field.
    void openField()
    {
        const CPoint at = centre(box);
        driver->click(window, static_cast<int>(at.x), static_cast<int>(at.y));
        ASSERT_TRUE(idleUntil([this] { return dynamic_cast<Vantor::MyTextEdit*>(frame()->getFocusView()); }));
    }
    // The window that has the keyboard; PointerRoot: the one under the pointer.
    Window focused() const
    {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        return focus;
    }
    std::size_t searches() const { return recorder->payloads("searchTextChanged").size(); }
    std::string lastSearch() const
    {
        const std::vector<std::string> sent = recorder->payloads("searchTextChanged");
        return sent.empty() ? std::string() : sent.back();
    }
    // The counter's text for the context's page as it is now.
    std::string expectedCounter()
    {
        char text[PresetBrowserSearchTotalDisplayer::textSize];
        Poco::Mutex::ScopedLock guard(kel->context->lock);
        PresetBrowserSearchTotalDisplayer::format(text, kel->context->query->offset, kel->context->query->pageSize,
                                                  kel->context->searchResults.total);
        return text;
    }
    std::vector<Poco::UInt32> found()
    {
        std::vector<Poco::UInt32> ids;
        Poco::Mutex::ScopedLock guard(kel->context->lock);
        for (const auto& row : kel->context->searchResults.results)
            ids.push_back(row.itemId);
        return ids;
    }
    // What the server shows of the editor's window, saved under name.
    void shot(const std::string& name)
    {
        idle(2);
        XSync(display, False);
        WindowCapture capture(display, window);
        ASSERT_FALSE(capture.empty()) << capture.error();
        ASSERT_TRUE(capture.savePng(shotPath(name))) << capture.error();
    }

    Window window = 0;
    std::unique_ptr<XTestDriver> driver;
    PresetBrowserTextSearchBox* box = nullptr;
    PresetBrowserSearchTotalDisplayer* counter = nullptr;
    PresetBrowserSearchResultsListDisplayer* list = nullptr;
    std::unique_ptr<EventRecorder> recorder;
};

} // namespace

TEST_F(SearchX11Test, EachKeySearchesAndReturnSearchesOnceMore)
{
    openField();
    std::string typed;
    for (const char* key : {"a", "b"}) {
        typed += key;
        const std::size_t before = searches();
        ASSERT_TRUE(driver->type(key, [&](std::size_t) { idleUntil([&] { return searches() > before; }); }));
        EXPECT_EQ(lastSearch(), typed);
        shot("search-x11-typed-" + typed);
        EXPECT_EQ(counter->getText(), expectedCounter());
        EXPECT_EQ(static_cast<std::size_t>(list->getBoxCount()), found().size());
    }
    EXPECT_EQ(found(), (std::vector<Poco::UInt32>{EditorHome::firstSoft + 4, EditorHome::abyss}));
    ASSERT_TRUE(driver->pressKeysym(XK_Return));
    ASSERT_TRUE(idleUntil([&] { return searches() == 3; }));
    EXPECT_EQ(recorder->payloads("searchTextChanged"), (std::vector<std::string>{"a", "ab", "ab"}));
    EXPECT_EQ(box->text, "ab");
    EXPECT_EQ(counter->getText(), std::string("1..2 of 2"));
}

// Inside a host's window the keyboard stays with the host's window, whose
// shortcuts (Space, Ctrl+S) go on working: clicks on a preset, a bank slot
// and the hosted editor's toggle (a double click on a preset) leave it
// there. A click on the search box takes it while the box is edited;
// Return, or a click on the result list, gives it back.
TEST_F(SearchX11Test, TheKeyboardStaysWithTheHostsWindowButWhileTheSearchBoxIsEdited)
{
    auto* bank = find<PresetBank>(frame(), "PresetBank");
    ASSERT_TRUE(bank);
    static const int sender = 0;
    kel->events.bankSlotAssignRequested.notify(&sender, PresetBrowserEvents::SlotAssignment{1, EditorHome::firstTone});
    idle();
    ASSERT_EQ(bank->slot(1)->presetId, EditorHome::firstTone);
    XSetInputFocus(display, parent, RevertToParent, CurrentTime);
    XSync(display, False);
    // Each click on the centre of view, once or twice, is read once the
    // event it fires is heard.
    const auto clickOn = [&](CView* view, bool twice, const char* fires) {
        recorder->clear();
        const CPoint at = centre(view);
        driver->click(window, static_cast<int>(at.x), static_cast<int>(at.y), XTestDriver::left, 0, twice);
        ASSERT_TRUE(idleUntil([&] { return !recorder->of(fires).empty(); })) << fires;
        XSync(display, False);
    };

    struct Case {
        const char* what;
        CView* view;
        bool twice;
        const char* fires;
    };
    const Case cases[] = {
        {"a preset", list->getResultBox(1), false, "presetSelectRequested"},
        {"a bank slot", bank->slot(1), false, "bankSlotSelectRequested"},
        {"the hosted editor's toggle", list->getResultBox(0), true, "pluginEditorToggleRequested"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clickOn(c.view, c.twice, c.fires);
        EXPECT_EQ(frame()->getFocusView(), nullptr);
        EXPECT_EQ(focused(), parent) << "the host's window keeps the keyboard";
    }

    // An edit ended by Return, then one ended by a click on the result list.
    for (bool byReturn : {true, false}) {
        SCOPED_TRACE(byReturn ? "Return" : "a click on the result list");
        const std::string typed = byReturn ? "ab" : "a";
        openField();
        EXPECT_EQ(focused(), window) << "the box being edited has the keyboard";
        ASSERT_TRUE(driver->pressKeysym(XK_a, {XK_Control_L}));
        ASSERT_TRUE(driver->type(typed, [&](std::size_t) { idle(); }));
        ASSERT_TRUE(idleUntil([&] { return lastSearch() == typed; })) << lastSearch();
        if (byReturn) {
            ASSERT_TRUE(driver->pressKeysym(XK_Return));
            ASSERT_TRUE(idleUntil([&] { return !frame()->getFocusView(); }));
        } else {
            const CPoint at = centre(list->getResultBox(0));
            driver->click(window, static_cast<int>(at.x), static_cast<int>(at.y));
            ASSERT_TRUE(idleUntil([&] { return !frame()->getFocusView(); }));
        }
        XSync(display, False);
        EXPECT_EQ(focused(), parent) << "the host's window has the keyboard again";
        EXPECT_EQ(box->text, typed);
    }
}

// Where the keyboard follows the pointer (the X focus is PointerRoot: no
// window manager, or twm as it comes), an edit of the search box takes it
// and gives it back as it was when the edit ends, by Return, by Escape or by
// a click on the result list: it follows the pointer again.
TEST_F(SearchX11Test, AnEditGivesBackAKeyboardThatFollowedThePointer)
{
    struct Ending {
        const char* what;
        std::function<void()> end;
    };
    const Ending endings[] = {
        {"Return", [&] { ASSERT_TRUE(driver->pressKeysym(XK_Return)); }},
        {"Escape", [&] { ASSERT_TRUE(driver->pressKeysym(XK_Escape)); }},
        {"a click on the result list",
         [&] {
             const CPoint at = centre(list->getResultBox(0));
             driver->click(window, static_cast<int>(at.x), static_cast<int>(at.y));
         }},
    };
    for (const char* manager : {"", "twm"}) {
        SCOPED_TRACE(*manager ? manager : "no window manager");
        std::unique_ptr<WindowManagerSession> session;
        if (*manager)
            session = std::make_unique<WindowManagerSession>(server.display(), manager);
        // As the server starts, and as twm leaves it.
        XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
        XSync(display, False);
        for (const Ending& ending : endings) {
            SCOPED_TRACE(ending.what);
            openField();
            XSync(display, False);
            EXPECT_EQ(focused(), window) << "the box being edited has the keyboard";
            ASSERT_TRUE(driver->type("a", [&](std::size_t) { idle(); }));
            ASSERT_TRUE(idleUntil([&] { return !lastSearch().empty(); }));
            ending.end();
            ASSERT_TRUE(idleUntil([&] { return !frame()->getFocusView(); }));
            XSync(display, False);
            EXPECT_EQ(focused(), static_cast<Window>(PointerRoot)) << "the keyboard follows the pointer again";
        }
    }
}

TEST_F(SearchX11Test, ACyrillicWordTypedOnARussianKeyboardFindsItsPreset)
{
    ASSERT_TRUE(setKeyboardLayout(server.display(), {"ru"}));
    openField();
    const std::string word = "\xD0\xB2\xD0\xBE\xD0\xBB\xD0\xBD\xD0\xB0";   // the keys of "volna"
    ASSERT_TRUE(typeKeysyms(display, {XK_Cyrillic_ve, XK_Cyrillic_o, XK_Cyrillic_el, XK_Cyrillic_en, XK_Cyrillic_a}));
    ASSERT_TRUE(idleUntil([&] { return lastSearch() == word; })) << lastSearch();
    shot("search-x11-cyrillic");
    EXPECT_EQ(found(), std::vector<Poco::UInt32>{EditorHome::cyrillic});
    EXPECT_EQ(counter->getText(), std::string("1..1 of 1"));
}

TEST_F(SearchX11Test, AJapaneseNamePastedFromAnotherClientFindsItsPreset)
{
    SelectionPeer peer(server.display());
    const std::string name = "\xE5\xA4\x95\xE7\x84\xBC\xE3\x81\x91";
    peer.offer(XInternAtom(display, "CLIPBOARD", False), name);
    openField();
    // The placeholder is selected: the paste replaces it.
    ASSERT_TRUE(driver->pressKeysym(XK_v, {XK_Control_L}));
    ASSERT_TRUE(idleUntil([&] { return lastSearch() == name; }, &peer)) << lastSearch();
    shot("search-x11-japanese");
    EXPECT_EQ(found(), std::vector<Poco::UInt32>{EditorHome::japanese});
    EXPECT_EQ(counter->getText(), std::string("1..1 of 1"));
}

// Three threads with an X connection each: the host's GUI thread reads the
// editor's keys, the window thread pumps the hosted instrument's editor
// window, and the keyboard map's history hears of each change of the spare
// keycode. The editor idles once a character, not waiting for its key, so
// some keys are read after their keycode was mapped anew.
TEST_F(SearchX11Test, ThreadsKeepToTheirConnectionsWhileRemappedKeysAreTypedBesideAHostedEditor)
{
    openField();
    PluginLoader* hosted = HostedInstrument::play(*kel, "keltestsynth-editor", "KTsG");
    ASSERT_NE(hosted, nullptr);
    const unsigned int unused = 0;
    kel->events.pluginEditorToggleRequested.notify(this, unused);
    ASSERT_TRUE(hosted->hasEditorWindow());
    // Without a window manager the new window takes no keyboard; made sure.
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    const std::string text = "\xD0\xB2\xD0\xBE\xD0\xBB\xD0\xBD\xD0\xB0\xE6\x9A\x96 \xCE\xA9mega";   // volna, a kanji, Omega
    ASSERT_TRUE(driver->type(text, [&](std::size_t) {
        idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }));
    EXPECT_TRUE(idleUntil([&] { return lastSearch() == text; })) << lastSearch();
    EXPECT_TRUE(hosted->hasEditorWindow());
    kel->events.pluginEditorToggleRequested.notify(this, unused);
    EXPECT_FALSE(hosted->hasEditorWindow());
}

// What the box searches for and shows after keys of the keypad, a key a
// remote desktop bound to one character alone, and a save and restore of
// the plug-in's state. Each case ends with the box showing its search.
TEST_F(SearchX11Test, TextFromKeysAndFromASavedStateIsSearchedAndShown)
{
    const std::shared_ptr<Vantor::gui::X11KeymapHistory> history = Vantor::gui::X11KeymapHistory::acquire();
    ASSERT_TRUE(history);
    const unsigned int numLock = XkbKeysymToModifiers(display, XK_Num_Lock);
    ASSERT_NE(numLock, 0u);
    const auto lock = [&](unsigned int mask, bool on) {
        XkbLockModifiers(display, XkbUseCoreKbd, mask, on ? mask : 0);
        XSync(display, False);
    };
    // The field opened, its text selected, keys (read whenever the editor
    // idles next), Return, which closes it.
    const auto edit = [&](const std::function<void()>& keys) {
        openField();
        ASSERT_TRUE(driver->pressKeysym(XK_a, {XK_Control_L}));
        keys();
        ASSERT_TRUE(driver->pressKeysym(XK_Return));
        ASSERT_TRUE(idleUntil([&] { return !dynamic_cast<Vantor::MyTextEdit*>(frame()->getFocusView()); }));
    };
    const auto press = [&](const std::vector<KeySym>& keys, bool numLocked) {
        return [=, &edit, &lock] {
            lock(numLock, numLocked);
            edit([&] { ASSERT_TRUE(typeKeysyms(display, keys)); });
            lock(numLock, false);
        };
    };
    // A key bound to bound alone, pressed with held (Caps Lock locked when
    // capsLocked), then bound to then (NoSymbol: emptied) before the editor
    // reads it.
    const auto alone = [&](KeySym bound, std::vector<KeySym> held, bool capsLocked, KeySym then) {
        return [=, &edit, &lock, &history] {
            edit([&] {
                const KeyCode code = bindAlone(display, bound);
                ASSERT_NE(code, 0);
                history->catchUp();   // the binding is in the history before the key changes again
                lock(LockMask, capsLocked);
                ASSERT_TRUE(driver->pressKeysym(bound, held));
                lock(LockMask, false);
                // Server times are milliseconds: the change comes later than the press.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                ASSERT_EQ(bindAlone(display, then, code), code);
            });
        };
    };

    // "a" and 25 Cyrillic letters, 51 bytes; the state's field holds 40, "a"
    // and 19 letters whole.
    std::string search = "a", kept = "a";
    for (char32_t letter = 0x430; letter < 0x430 + 25; ++letter) {
        search += Vantor::gui::utf8Of(letter);
        if (letter < 0x430 + 19)
            kept += Vantor::gui::utf8Of(letter);
    }
    ASSERT_EQ(search.substr(0, 40), kept + search[39]) << "the field ends inside the 20th letter";
    const auto saveState = [&] {
        void* data = nullptr;
        const VstIntPtr size = dispatch(effGetChunk, 1, 0, &data);
        return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
    };
    const auto restoreState = [&](std::string state) {
        ASSERT_EQ(dispatch(effSetChunk, 1, static_cast<VstIntPtr>(state.size()), &state[0]), 1);
    };
    constexpr std::size_t searchField = 148 + 32;   // the search text's 40 bytes

    // "abcd", two to the left, "X", one to the right, "Y", to the start, "U",
    // to the end, "D", the first character deleted, to the end, three keys
    // a field takes no action on, "!".
    const std::vector<KeySym> mainKeys = {
        XK_a, XK_b, XK_c, XK_d, XK_Left, XK_Left, XK_X, XK_Right, XK_Y, XK_Up, XK_U, XK_Down, XK_D,
        XK_Home, XK_Delete, XK_End, XK_Page_Up, XK_Page_Down, XK_Insert, XK_exclam};
    const std::vector<KeySym> keypadKeys = {
        XK_a, XK_b, XK_c, XK_d, XK_KP_Left, XK_KP_Left, XK_X, XK_KP_Right, XK_Y, XK_KP_Up, XK_U, XK_KP_Down, XK_D,
        XK_KP_Home, XK_KP_Delete, XK_KP_End, XK_KP_Page_Up, XK_KP_Page_Down, XK_KP_Insert, XK_exclam};
    const std::string zhe = "\xD0\xB6", capitalZhe = "\xD0\x96";
    struct Case {
        const char* what;
        std::function<void()> input;
        std::string searched;
    };
    const Case cases[] = {
        {"the main keys", press(mainKeys, false), "abXcYdD!"},
        {"the keypad's keys with NumLock off", press(keypadKeys, false), "abXcYdD!"},
        {"the keypad's keys with NumLock on", press(keypadKeys, true), "abcd44X6Y8U2D7.1930!"},
        {"a capital alone, unbound", alone(XK_Cyrillic_ZHE, {}, false, NoSymbol), capitalZhe},
        {"a capital alone, rebound", alone(XK_Cyrillic_ZHE, {}, false, XK_Cyrillic_yu), capitalZhe},
        // As XLookupString reads a key of one level: Shift leaves it, Caps
        // Lock makes it a capital.
        {"a small letter alone with Shift, rebound", alone(XK_Cyrillic_zhe, {XK_Shift_L}, false, XK_Cyrillic_yu), zhe},
        {"a small letter alone with Caps Lock, unbound", alone(XK_Cyrillic_zhe, {}, true, NoSymbol), capitalZhe},
        {"a field an older save cut inside a character",
         [&] {
             std::string state = saveState();
             state.replace(searchField, 40, search, 0, 40);
             restoreState(state);
         },
         kept},
        {"a long search saved and restored",
         [&] {
             // Each character is read before the spare key is bound to the next.
             edit([&] {
                 const std::size_t before = searches();
                 ASSERT_TRUE(driver->type(search, [&](std::size_t typed) {
                     idleUntil([&] { return searches() >= before + typed; });
                 }));
             });
             const std::string state = saveState();
             EXPECT_EQ(state.substr(searchField, 40), kept + std::string(40 - kept.size(), '\0'));
             restoreState(state);
         },
         kept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.input();
        // The box shows what it searches for as drawn text.
        ASSERT_TRUE(idleUntil([&] { return box->text == Vantor::gui::drawableText(lastSearch()); })) << box->text;
        EXPECT_EQ(lastSearch(), c.searched);
        EXPECT_EQ(box->text, c.searched);
    }
}
