// The in-frame text field: each keystroke reports the text, Return commits,
// Escape never does, focus loss ends the edit once, the secure style hides
// the text.
#include "GuiFixtures.h"
#include "X11Fixtures.h"

#include "platform/gui/CFontDesc.h"
#include "platform/gui/CTextEdit.h"
#include "platform/gui/PlatformFont.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <thread>

using namespace VSTGUI;

namespace {

// Counts the reports a control makes and can run a hook inside each one, so a test can act while
// the control is still in the middle of ending its edit.
class CountingListener : public CControlListener {
public:
    void valueChanged(CControl* control) override
    {
        // The count goes up before the hook runs, so a report made from inside the hook would be
        // counted on top of this one.
        ++calls;
        if (onChange)
            onChange(control);
    }
    int calls = 0;
    // Empty unless a test sets it; valueChanged checks it first because calling an empty
    // std::function throws.
    std::function<void(CControl*)> onChange;
};

// Keys as the X11 window delivers them.
VstKeyCode character(int32_t c, unsigned char modifier = 0)
{
    VstKeyCode key;
    key.character = c;
    key.modifier = modifier;
    return key;
}

// Counterpart of character(): sets virt and leaves character at its default, so a key reaches the
// field either as text or as a command.
VstKeyCode virtualKey(unsigned char virt, unsigned char modifier = 0)
{
    VstKeyCode key;
    key.virt = virt;
    key.modifier = modifier;
    return key;
}

class TextEditTest : public OffscreenFrameTest {
protected:
    // Adds a 180 x 24 field to the frame and gives it the focus, which is enough to start the
    // edit. The caret begins at the end of the text. Callers that loop over cases remove the field
    // before the next one and must not use the pointer after that.
    ReportingEdit* open(const char* text, CControlListener* listener = nullptr)
    {
        auto edit = new ReportingEdit(CRect(10, 10, 190, 34), listener, text);
        frame->addView(edit);
        frame->setFocusView(edit);
        return edit;
    }
    void type(const std::vector<VstKeyCode>& keys)
    {
        // Each key is copied out of the const list, so the frame is handed a modifiable object and
        // the case table stays as it is.
        for (VstKeyCode key : keys)
            frame->onKeyDown(key);
    }
};

} // namespace

// Runs each case in a fresh field and checks the final text as well as the whole sequence of
// reports, so a missing, doubled or needless report fails even where the text comes out right.
TEST_F(TextEditTest, KeysEditTheTextAndReportEachChange)
{
    struct Case {
        const char* name;
        const char* initial;
        std::vector<VstKeyCode> keys;
        std::string text;
        // One entry for each change, holding the text after it. For "ace": Left puts the caret
        // before the e, 'd' gives "acde", Home moves without a report, '>' gives ">acde", hence
        // two entries for four keys.
        std::vector<std::string> changes;
    };
    // Used twice on "hello" it selects "lo"; typing 'p' then swaps the selection for the letter in
    // a single change, so "help" is reported once and "hel" does not appear.
    const VstKeyCode shiftLeft = virtualKey(VKEY_LEFT, MODIFIER_SHIFT);
    const Case cases[] = {
        {"typing and backspace", "", {character('a'), character('b'), virtualKey(VKEY_BACK), character('c')},
         "ac", {"a", "ab", "a", "ac"}},
        {"caret moves", "ace", {virtualKey(VKEY_LEFT), character('d'), virtualKey(VKEY_HOME), character('>')},
         ">acde", {"acde", ">acde"}},
        {"delete at the caret", "abc", {virtualKey(VKEY_HOME), virtualKey(VKEY_DELETE), virtualKey(VKEY_END),
                                        virtualKey(VKEY_DELETE)},
         "bc", {"bc"}},
        {"selection is replaced", "hello", {shiftLeft, shiftLeft, character('p')}, "help", {"help"}},
        {"select all and delete", "words", {character('a', MODIFIER_CONTROL), virtualKey(VKEY_BACK)}, "", {""}},
        {"characters beyond ASCII become UTF-8", "", {character(0xE9), character(0x1F3B9)},
         "\xC3\xA9\xF0\x9F\x8E\xB9", {"\xC3\xA9", "\xC3\xA9\xF0\x9F\x8E\xB9"}},
        {"backspace removes a whole character", "n\xC3\xA9", {virtualKey(VKEY_BACK)}, "n", {"n"}},
        {"control characters are not typed", "x", {character(0x07), character('\t')}, "x", {}},
        {"keys at the ends change nothing", "", {virtualKey(VKEY_BACK), virtualKey(VKEY_DELETE)}, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReportingEdit* edit = open(c.initial);
        type(c.keys);
        EXPECT_EQ(edit->getText(), c.text);
        EXPECT_EQ(edit->changes, c.changes);
        // None of the keys above ends an edit. That includes the tab sent as a plain character,
        // unlike VKEY_TAB, which moves the focus.
        EXPECT_TRUE(edit->isEditing());
        frame->removeView(edit);
    }
}

// Selecting feeds the primary selection, while copying and cutting feed the clipboard. "paste
// replaces the selection" shows the two apart: select all offers "old" as primary, yet the paste
// inserts the clipboard's "(before)".
TEST_F(TextEditTest, ShortcutsSelectCopyCutPasteAndUndo)
{
    // What each row leaves in the field and offers as the clipboard and the
    // primary selection; both hold "(before)" when a row starts.
    struct Case {
        const char* name;
        const char* initial;
        bool secure;
        std::vector<VstKeyCode> keys;
        std::string text;
        std::string clipboard;
        std::string primary;
    };
    const unsigned char shift = MODIFIER_SHIFT;
    const unsigned char ctrl = MODIFIER_CONTROL;
    const VstKeyCode home = virtualKey(VKEY_HOME);
    // Undo swaps between two states: after typing c and d, the first Ctrl+Z gives "ab" and the
    // second brings back "abcd". Ctrl+Left stops at word starts and Ctrl+Right at word ends: from
    // the end of "one, two three", two steps left land before "two", and one step right lands
    // straight after it, not before "three". Shift keeps the anchor, so after Home and a word to
    // the right, Shift+End grows "one" into the whole text.
    const Case cases[] = {
        {"select all and copy", "brass pad", false, {character('a', ctrl), character('c', ctrl)}, "brass pad",
         "brass pad", "brass pad"},
        {"cut, then paste twice", "pad", false,
         {character('a', ctrl), character('x', ctrl), character('v', ctrl), character('v', ctrl)}, "padpad", "pad",
         "pad"},
        {"paste replaces the selection", "old", false, {character('a', ctrl), character('v', ctrl)}, "(before)",
         "(before)", "old"},
        {"copy without a selection offers nothing", "pad", false, {character('c', ctrl), character('x', ctrl)},
         "pad", "(before)", "(before)"},
        {"undo takes back a run of typing", "ab", false,
         {character('c'), character('d'), character('z', ctrl)}, "ab", "(before)", "(before)"},
        {"undo of the undo", "ab", false,
         {character('c'), character('d'), character('z', ctrl), character('z', ctrl)}, "abcd", "(before)",
         "(before)"},
        {"a caret move ends the run of typing", "ab", false,
         {character('c'), virtualKey(VKEY_LEFT), virtualKey(VKEY_RIGHT), character('d'), character('z', ctrl)},
         "abc", "(before)", "(before)"},
        {"undo of a cut", "lead", false, {character('a', ctrl), character('x', ctrl), character('z', ctrl)},
         "lead", "lead", "lead"},
        {"Ctrl+Left and Ctrl+Right move by words", "one, two three", false,
         {virtualKey(VKEY_LEFT, ctrl), virtualKey(VKEY_LEFT, ctrl), character('>'), virtualKey(VKEY_RIGHT, ctrl),
          character('<')},
         "one, >two< three", "(before)", "(before)"},
        {"Shift extends by words and to the ends", "one two three", false,
         {home, virtualKey(VKEY_RIGHT, ctrl | shift), character('c', ctrl), virtualKey(VKEY_END, shift),
          character('X')},
         "X", "one", "one two three"},
        {"words of other scripts", "\xD0\xBF\xD1\x80\xD0\xB8 \xCE\xBB\xCF\x8D\xCF\x81\xCE\xB1", false,
         {virtualKey(VKEY_LEFT, ctrl | shift), character('c', ctrl)},
         "\xD0\xBF\xD1\x80\xD0\xB8 \xCE\xBB\xCF\x8D\xCF\x81\xCE\xB1",
         "\xCE\xBB\xCF\x8D\xCF\x81\xCE\xB1", "\xCE\xBB\xCF\x8D\xCF\x81\xCE\xB1"},
        {"a masked field copies and cuts nothing", "hunter2", true,
         {character('a', ctrl), character('c', ctrl), character('x', ctrl), virtualKey(VKEY_LEFT, shift)},
         "hunter2", "(before)", "(before)"},
        {"a masked field takes a paste", "", true, {character('v', ctrl)}, "(before)", "(before)", "(before)"},
    };
    // Reads back what the frame currently offers. The callback has to run before requestText
    // returns, since it writes to a local captured by reference; if it is not called, the result
    // is empty.
    auto offered = [&](TextSelection which) {
        std::string text;
        frame->requestText(which, [&](const std::string& t) { text = t; });
        return text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both are reset before the field opens, so nothing carries over from the previous row,
        // and a row that ends with "(before)" also shows that opening and focusing the field
        // offered nothing.
        frame->offerText(TextSelection::clipboard, "(before)");
        frame->offerText(TextSelection::primary, "(before)");
        ReportingEdit* edit = open(c.initial);
        // Set after the field has the focus, so the masking has to take effect on an edit that is
        // already running.
        edit->setSecureStyle(c.secure);
        type(c.keys);
        EXPECT_EQ(edit->getText(), c.text);
        EXPECT_EQ(offered(TextSelection::clipboard), c.clipboard);
        EXPECT_EQ(offered(TextSelection::primary), c.primary);
        frame->removeView(edit);
    }
}

TEST_F(TextEditTest, PastedTextBecomesOneLine)
{
    // A line break or tab turns into one space, "\r\n" counts as one break, and a break at the end
    // adds nothing. The control character and the invalid UTF-8 byte are dropped while the spaces
    // around them stay, which leaves two spaces before "bad".
    const std::pair<std::string, std::string> cases[] = {
        {"two\nlines", "two lines"},
        {"crlf\r\nend\r\n", "crlf end"},
        {"tab\there", "tab here"},
        {"bell\x07 and \xFF bad byte", "bell and  bad byte"},
        {"\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        frame->offerText(TextSelection::clipboard, c.first);
        ReportingEdit* edit = open("");
        type({character('v', MODIFIER_CONTROL)});
        EXPECT_EQ(edit->getText(), c.second);
        frame->removeView(edit);
    }
}

TEST_F(TextEditTest, MouseSelectsByDragWordAndShift)
{
    // Where a press lands on the boundary before text[offset]: the field
    // starts its text 3 pixels in, at x = 10.
    const std::string text = "soft warm pad";
    // The press positions are measured with this font, so it has to match the face and size the
    // field draws with.
    CFontDesc font("DejaVu Sans", 12);
    auto x = [&](size_t offset) {
        return 13 + font.getPlatformFont()->getStringWidth(text.substr(0, offset).c_str());
    };
    struct Press {
        size_t offset;
        int32_t buttons;
        // Offsets the pointer passes through in order with the button held. The last one decides
        // the selection: from 5 through 7 to 9 gives text[5] to text[8], "warm".
        std::vector<size_t> dragTo;
    };
    struct Case {
        const char* name;
        std::vector<Press> presses;
        std::string selected;
    };
    // A double click on a boundary takes the word that touches it: offset 9, just after the m,
    // gives "warm", and offset 10, just before the p, gives "pad". Shift+click keeps the earlier
    // caret as the anchor, so 9 and then 0 selects "soft warm".
    const Case cases[] = {
        {"drag", {{5, kLButton, {7, 9}}}, "warm"},
        {"drag backwards", {{9, kLButton, {2}}}, "ft warm"},
        {"double click on a word", {{2, kLButton, {}}, {7, kLButton | kDoubleClick, {}}}, "warm"},
        {"double click at a word's end", {{9, kLButton | kDoubleClick, {}}}, "warm"},
        {"double click at a word's start", {{10, kLButton | kDoubleClick, {}}}, "pad"},
        {"Shift+click extends", {{5, kLButton, {}}, {13, kLButton | kShift, {}}}, "warm pad"},
        {"Shift+click before the caret", {{9, kLButton, {}}, {0, kLButton | kShift, {}}}, "soft warm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReportingEdit* edit = open(text.c_str());
        for (const Press& press : c.presses) {
            // The extra half pixel puts the pointer just right of the boundary, so the nearest
            // caret position is still the intended offset.
            CPoint where(x(press.offset) + 0.5, 20);
            frame->onMouseDown(where, press.buttons);
            for (size_t to : press.dragTo) {
                CPoint along(x(to) + 0.5, 22);
                frame->onMouseMoved(along, kLButton);
            }
            // The release comes at the press point, not where the drag ended, and must leave the
            // selection as the last move made it.
            frame->onMouseUp(where, 0);
        }
        EXPECT_EQ(edit->getSelectedText(), c.selected);
        std::string primary;
        frame->requestText(TextSelection::primary, [&](const std::string& t) { primary = t; });
        EXPECT_EQ(primary, c.selected) << "a selection made by the mouse is the primary selection";
        frame->removeView(edit);
    }
}

TEST_F(TextEditTest, TabAndShiftTabCycleTheFocus)
{
    std::vector<CView*> fields;
    for (int i = 0; i < 3; ++i) {
        fields.push_back(new ReportingEdit(CRect(10, 10 + 30 * i, 190, 34 + 30 * i), nullptr, ""));
        frame->addView(fields.back());
    }
    // A view that takes no focus is passed over; a hidden field too.
    std::vector<std::string> log;
    frame->addView(new RecordingView(CRect(0, 100, 10, 110), &log, "plain"));
    auto hidden = new ReportingEdit(CRect(10, 100, 190, 110), nullptr, "");
    hidden->setVisible(false);
    frame->addView(hidden);
    // The modifier sent with Tab and the index of the field that should then have the focus. From
    // field 2, Tab passes the plain view and the hidden field and wraps to 0; from field 0,
    // Shift+Tab passes them backwards to 2.
    const std::pair<unsigned char, int> steps[] = {
        {0, 1}, {0, 2}, {0, 0}, {MODIFIER_SHIFT, 2}, {MODIFIER_SHIFT, 1}, {MODIFIER_SHIFT, 0},
    };
    frame->setFocusView(fields[0]);
    for (const auto& step : steps) {
        type({virtualKey(VKEY_TAB, step.first)});
        EXPECT_EQ(frame->getFocusView(), fields[step.second]);
        // The cast holds because the vector contains nothing but ReportingEdit objects. Reaching a
        // field by Tab must also start its edit.
        EXPECT_TRUE(static_cast<CTextEdit*>(fields[step.second])->isEditing());
    }
}

TEST_F(TextEditTest, ReturnCommitsAndEscapeNeverDoes)
{
    struct Case {
        const char* name;
        std::vector<VstKeyCode> keys;
        bool returnPressed;
        std::string text;
        // The listener hears about a commit only when the text differs from what the edit started
        // with: Return on an untouched "key" counts as pressed but makes no call.
        int listenerCalls;
    };
    const Case cases[] = {
        {"Return after typing", {character('s'), virtualKey(VKEY_RETURN)}, true, "keys", 1},
        {"Return with unchanged text", {virtualKey(VKEY_RETURN)}, true, "key", 0},
        {"keypad Enter", {character('!'), virtualKey(VKEY_ENTER)}, true, "key!", 1},
        {"Escape after typing puts the old text back", {character('s'), virtualKey(VKEY_ESCAPE)}, false, "key", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case so the count starts at zero, and declared before the field so
        // that it outlives it.
        CountingListener listener;
        ReportingEdit* edit = open("key", &listener);
        type(c.keys);
        EXPECT_FALSE(edit->isEditing());
        EXPECT_EQ(frame->getFocusView(), nullptr);
        EXPECT_EQ(edit->bWasReturnPressed(), c.returnPressed);
        EXPECT_EQ(edit->getText(), c.text);
        EXPECT_EQ(listener.calls, c.listenerCalls);
        frame->removeView(edit);
    }
}

TEST_F(TextEditTest, PressElsewhereEndsTheEditWithoutReturn)
{
    ReportingEdit* edit = open("abc");
    type({character('d')});
    // Below the field, which ends at y = 34. Losing the focus this way keeps the typed text,
    // unlike Escape, but does not count as Return.
    CPoint outside(100, 100);
    frame->onMouseDown(outside, kLButton);
    EXPECT_FALSE(edit->isEditing());
    EXPECT_FALSE(edit->bWasReturnPressed());
    EXPECT_EQ(edit->getText(), std::string("abcd"));

    // A press on the field gives it the focus again; keys reach it.
    CPoint inside(11, 20);
    frame->onMouseDown(inside, kLButton);
    EXPECT_TRUE(edit->isEditing());
    frame->onMouseDown(inside, kLButton);   // places the caret before the first character
    type({character('>')});
    EXPECT_EQ(edit->getText(), std::string(">abcd"));
}

TEST_F(TextEditTest, FocusLossWhileEndingDoesNothingMore)
{
    // An edit that removes (and so destroys) itself when it loses the focus,
    // and a listener that ends the edit again from inside the first ending.
    struct Counts {
        // Kept outside the view because the checks read it after the view has been destroyed.
        int losses = 0;
        bool destroyed = false;
    } counts;
    class SelfRemovingEdit : public CTextEdit {
    public:
        SelfRemovingEdit(CControlListener* listener, Counts& counts)
            : CTextEdit(CRect(10, 10, 190, 34), listener, 0, "name"), counts(counts)
        {
        }
        ~SelfRemovingEdit() override { counts.destroyed = true; }
        // The base class ends the edit first, while the view still has its parent. Removal may
        // destroy this object, so it has to be the last step and nothing after it may touch a
        // member. The parent is looked up after the base call because a nested call may already
        // have removed the view; a null parent then skips the second removal.
        void looseFocus() override
        {
            ++counts.losses;
            CTextEdit::looseFocus();
            if (auto parent = dynamic_cast<CViewContainer*>(getParentView()))
                parent->removeView(this, true);
        }
        Counts& counts;
    };
    CountingListener listener;
    auto edit = new SelfRemovingEdit(&listener, counts);
    // Runs inside the first ending and tries to end the edit in two more ways: through the frame
    // and by calling the control directly.
    listener.onChange = [&](CControl* control) {
        frame->setFocusView(nullptr);
        control->looseFocus();
    };
    frame->addView(edit);
    frame->setFocusView(edit);
    VstKeyCode key = character('s');
    frame->onKeyDown(key);
    key = virtualKey(VKEY_RETURN);
    frame->onKeyDown(key);

    // The listener's direct looseFocus call accounts for one of the two losses. The nested ending
    // must not report again, or the hook would be entered a second time.
    EXPECT_EQ(listener.calls, 1);
    EXPECT_EQ(counts.losses, 2);
    EXPECT_TRUE(counts.destroyed);
    EXPECT_EQ(frame->getNbViews(), 0);
    EXPECT_EQ(frame->getFocusView(), nullptr);
}

TEST_F(TextEditTest, SecureStyleShowsNoClearText)
{
    // Two secrets of the same length draw the same pixels; the clear text does not.
    auto draw = [&](const char* text, bool secure, const std::string& name) {
        auto edit = new CTextEdit(CRect(10, 10, 190, 34), nullptr, 0, text);
        edit->setSecureStyle(secure);
        edit->setBackColor(CColor(250, 250, 210));
        frame->addView(edit);
        frame->invalid();
        render(name);
        std::vector<CColor> pixels;
        for (int y = 10; y < 34; ++y)
            for (int x = 10; x < 190; ++x)
                pixels.push_back(pixel(x, y));
        // The next picture has to start without this field.
        frame->removeView(edit);
        return pixels;
    };
    auto secretA = draw("hunter2", true, "textedit-secure-a");
    auto secretB = draw("letmein", true, "textedit-secure-b");
    auto clear = draw("hunter2", false, "textedit-clear");
    // Guards the first comparison: if the secure style drew nothing at all, the two secrets would
    // match as well.
    auto empty = draw("", true, "textedit-secure-empty");
    EXPECT_TRUE(secretA == secretB);
    EXPECT_FALSE(secretA == clear);
    EXPECT_FALSE(secretA == empty) << "the bullets are drawn";
}

TEST_F(TextEditTest, CaretFollowsTheTextWhileEditing)
{
    ReportingEdit* edit = open("");
    // With black text on white, the red channel alone tells dark pixels from light ones.
    edit->setBackColor(kWhiteCColor);
    edit->setFontColor(kBlackCColor);
    // Far more text than fits: the caret (at the end) stays inside the field.
    for (int i = 0; i < 60; ++i)
        type({character('W')});
    frame->invalid();
    render("textedit-long");
    // Counts dark pixels in the last stretch of the field, x 160 to 187, keeping clear of its
    // right edge at 190; each true comparison adds one.
    int darkNearRightEdge = 0;
    for (int y = 14; y < 30; ++y)
        for (int x = 160; x < 188; ++x)
            darkNearRightEdge += pixel(x, y).red < 100;
    EXPECT_GT(darkNearRightEdge, 0);
}

TEST_F(X11Frame, KeysTypedInTheWindowReachTheTextEditAsUtf8)
{
    // A free key of the server's keyboard made to type U+03B1 (Greek alpha).
    int minCode = 0, maxCode = 0;
    XDisplayKeycodes(display, &minCode, &maxCode);
    KeyCode alpha = 0;
    // Searches from the highest keycode down for one with no keysym in its first position. If
    // there is none, alpha stays 0, which is not a valid X keycode, and the assertion below stops
    // the test.
    for (int code = maxCode; code >= minCode && !alpha; --code)
        if (XkbKeycodeToKeysym(display, static_cast<KeyCode>(code), 0, 0) == NoSymbol)
            alpha = static_cast<KeyCode>(code);
    ASSERT_NE(alpha, 0);
    // X11 writes a Unicode character as a keysym by adding 0x1000000 to its code point, here
    // 0x3B1.
    KeySym greek = 0x10003b1;
    XChangeKeyboardMapping(display, alpha, 1, &greek, 1);
    // Makes sure the server has taken the new mapping before the window opens and the key is sent.
    XSync(display, False);

    auto frame = new CFrame(CRect(0, 0, 200, 60));
    auto edit = new ReportingEdit(CRect(10, 10, 190, 34), nullptr, "");
    frame->addView(edit);
    ASSERT_TRUE(frame->open(reinterpret_cast<void*>(host)));
    frame->setFocusView(edit);
    Window window = frame->getSystemWindow();

    auto key = [&](KeyCode code, unsigned int state) { sendKey(display, window, code, state); };
    // The e key with Shift must arrive as "E", so the modifier state is applied when the key is
    // translated.
    key(XKeysymToKeycode(display, XK_e), ShiftMask);
    key(XKeysymToKeycode(display, XK_5), 0);
    key(alpha, 0);
    key(XKeysymToKeycode(display, XK_x), 0);
    key(XKeysymToKeycode(display, XK_BackSpace), 0);
    key(XKeysymToKeycode(display, XK_Return), 0);
    XSync(display, False);
    // Each key is one change; the last change comes from the Backspace.
    for (int round = 0; round < 60000 && edit->isEditing(); ++round) {
        frame->idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Six keys make five changes, as Return alters nothing. The alpha arrives as the two bytes CE
    // B1, and the x after them in the literal ends the escape because it is not a hex digit.
    EXPECT_EQ(edit->changes, (std::vector<std::string>{"E", "E5", "E5\xCE\xB1", "E5\xCE\xB1x", "E5\xCE\xB1"}));
    EXPECT_TRUE(edit->bWasReturnPressed());
    frame->close();
}
