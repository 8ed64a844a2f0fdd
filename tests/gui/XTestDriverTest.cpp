// The XTest driver kel-play acts on editors with, checked against a frame in
// a real X11 window: every button and modifier, double clicks, drags, the
// wheel, named keys, and text (ASCII, Latin-1 and Japanese) arriving in a
// text field exactly, through the frame's key path.
#include "GuiFixtures.h"
#include "X11Fixtures.h"

#include "host/XTestDriver.h"
#include "platform/gui/Utf8.h"

#include <X11/keysym.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace VSTGUI;

namespace {

struct Pointer {
    std::string kind;   // down, moved, up, wheel
    CPoint where;
    int32_t buttons = 0;
    float distance = 0;
};

class Recorder : public CView {
public:
    Recorder() : CView(CRect(0, 0, 200, 100)) {}
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override
    {
        events.push_back({"down", where, buttons.getButtonState()});
        return kMouseEventHandled;
    }
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override
    {
        events.push_back({"moved", where, buttons.getButtonState()});
        return kMouseEventHandled;
    }
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override
    {
        events.push_back({"up", where, buttons.getButtonState()});
        return kMouseEventHandled;
    }
    bool onWheel(const CPoint& where, const float& distance, const CButtonState& buttons) override
    {
        events.push_back({"wheel", where, buttons.getButtonState(), distance});
        return true;
    }
    int32_t onKeyDown(VstKeyCode& key) override
    {
        keys.push_back(key.virt);
        return 1;
    }
    // The events of a kind, in order.
    std::vector<Pointer> of(const std::string& kind) const
    {
        std::vector<Pointer> found;
        for (const Pointer& event : events)
            if (event.kind == kind)
                found.push_back(event);
        return found;
    }
    std::vector<Pointer> events;
    std::vector<unsigned char> keys;
};

constexpr int32_t kHeld = kLButton | kMButton | kRButton | kShift | kControl | kAlt | kDoubleClick;

class XTestDriverFrame : public X11Frame {
protected:
    void SetUp() override
    {
        X11Frame::SetUp();
        frame = new CFrame(CRect(0, 0, 220, 150));
        frame->setBackgroundColor(CColor(240, 240, 240));
        recorder = new Recorder;
        frame->addView(recorder);
        field = new ReportingEdit(CRect(10, 110, 210, 134), nullptr, "");
        frame->addView(field);
        ASSERT_TRUE(frame->open(reinterpret_cast<void*>(host)));
        window = frame->getSystemWindow();
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XSync(display, False);
    }
    void TearDown() override
    {
        if (frame)
            frame->close();
        X11Frame::TearDown();
    }

    // Runs the frame until done says so, bounded for input that never arrives.
    bool idleUntil(const std::function<bool()>& done)
    {
        for (int round = 0; round < 60000 && !done(); ++round) {
            frame->idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
    bool eventsArrive(const std::string& kind, std::size_t count)
    {
        return idleUntil([&] { return recorder->of(kind).size() >= count; });
    }
    // Whether any keycode of the server's map gives keysym now.
    bool mapped(KeySym keysym)
    {
        int lowest = 0, highest = 0, perCode = 0;
        XDisplayKeycodes(display, &lowest, &highest);
        KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(lowest), highest - lowest + 1, &perCode);
        const bool found = std::find(map, map + (highest - lowest + 1) * perCode, keysym) != map + (highest - lowest + 1) * perCode;
        XFree(map);
        return found;
    }

    XTestDriver driver{server.display()};
    CFrame* frame = nullptr;
    Recorder* recorder = nullptr;
    ReportingEdit* field = nullptr;
    Window window = 0;
};

TEST_F(XTestDriverFrame, ClicksCarryTheirButtonAndModifiers)
{
    ASSERT_TRUE(driver.ready()) << driver.error();
    struct Case {
        unsigned button;
        unsigned modifiers;
        int32_t state;
    };
    // No two presses of one button follow each other, so none makes a
    // double click.
    const Case cases[] = {
        {XTestDriver::left, 0, kLButton},
        {XTestDriver::middle, 0, kMButton},
        {XTestDriver::left, XTestDriver::shift, kLButton | kShift},
        {XTestDriver::right, 0, kRButton},
        {XTestDriver::left, XTestDriver::control, kLButton | kControl},
        {XTestDriver::right, XTestDriver::shift | XTestDriver::control, kRButton | kShift | kControl},
        {XTestDriver::left, XTestDriver::alt, kLButton | kAlt},
    };
    std::size_t count = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        const int x = 20 + 20 * static_cast<int>(count);
        driver.click(window, x, 40, c.button, c.modifiers);
        ASSERT_TRUE(eventsArrive("up", ++count));
        const Pointer down = recorder->of("down").back();
        EXPECT_EQ(down.where, CPoint(x, 40));
        EXPECT_EQ(down.buttons & kHeld, c.state);
        EXPECT_EQ(recorder->of("up").back().where, CPoint(x, 40));
    }
    EXPECT_EQ(recorder->of("down").size(), count) << "one press per click";
}

TEST_F(XTestDriverFrame, DoubleClickDragAndWheel)
{
    driver.click(window, 30, 30, XTestDriver::left, 0, true);
    ASSERT_TRUE(eventsArrive("down", 2));
    std::vector<Pointer> downs = recorder->of("down");
    EXPECT_EQ(downs[0].buttons & kHeld, kLButton);
    EXPECT_EQ(downs[1].buttons & kHeld, kLButton | kDoubleClick);
    EXPECT_EQ(downs[1].where, CPoint(30, 30));

    // The press after a double click starts afresh.
    recorder->events.clear();
    driver.drag(window, 20, 20, 120, 60);
    ASSERT_TRUE(eventsArrive("up", 1));
    const std::vector<Pointer> moves = recorder->of("moved");
    EXPECT_EQ(recorder->of("down").at(0).where, CPoint(20, 20));
    ASSERT_GE(moves.size(), 2u) << "the pointer travels";
    for (const Pointer& move : moves)
        EXPECT_TRUE(move.buttons & kLButton) << "held while it moves";
    EXPECT_EQ(moves.back().where, CPoint(120, 60));
    EXPECT_EQ(recorder->of("up").at(0).where, CPoint(120, 60));

    recorder->events.clear();
    driver.wheel(window, 60, 50, -2);
    driver.wheel(window, 70, 50, 3);
    ASSERT_TRUE(eventsArrive("wheel", 5));
    const std::vector<Pointer> turns = recorder->of("wheel");
    ASSERT_EQ(turns.size(), 5u);
    for (std::size_t i = 0; i < turns.size(); ++i) {
        EXPECT_EQ(turns[i].distance, i < 2 ? 1.f : -1.f) << "up first, then down";
        EXPECT_EQ(turns[i].where, CPoint(i < 2 ? 60 : 70, 50));
    }
}

TEST_F(XTestDriverFrame, NamedKeysReachTheFocusView)
{
    frame->setFocusView(recorder);
    driver.moveTo(window, 50, 50);
    for (const char* name : {"Return", "Escape", "Tab"}) {
        const unsigned long keysym = XTestDriver::keysymOfName(name);
        ASSERT_NE(keysym, 0u) << name;
        ASSERT_TRUE(driver.pressKey(keysym, 0)) << name;
    }
    ASSERT_TRUE(idleUntil([&] { return recorder->keys.size() >= 3; }));
    EXPECT_EQ(recorder->keys, (std::vector<unsigned char>{VKEY_RETURN, VKEY_ESCAPE, VKEY_TAB}));
    EXPECT_EQ(XTestDriver::keysymOfName("NoSuchKey"), 0u);
}

TEST_F(XTestDriverFrame, TypedTextArrivesExactly)
{
    frame->setFocusView(field);
    driver.moveTo(window, 50, 120);
    const std::string texts[] = {
        "Soft pad #1; x=2 & \"Q\"",
        // Latin-1 and characters no key of the layout has: kana and kanji.
        "\xC3\x89t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x91\xE3\x83\x83\xE3\x83\x89",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        field->setText("");
        field->changes.clear();
        const std::u32string characters = Vantor::gui::codePointsOf(text);
        std::vector<std::string> prefixes;
        std::string prefix;
        for (char32_t character : characters)
            prefixes.push_back(prefix += Vantor::gui::utf8Of(character));
        // Each character is in the field before the spare key changes.
        ASSERT_TRUE(driver.type(text, [&](std::size_t typed) {
            EXPECT_TRUE(idleUntil([&] { return field->getText() == prefixes[typed - 1]; }))
                << field->getText() << " after " << typed;
        }));
        EXPECT_EQ(field->getText(), text);
        EXPECT_EQ(field->changes, prefixes) << "one change per character, nothing else";
    }
    // The spare key is empty again.
    EXPECT_FALSE(mapped(0x01000000 | 0x65E5));
}

// Typed as a remote desktop types, each character keeps a key of its own
// while the driver lasts: a window that reads the keys only after the whole
// text (a character typed twice, on its key again) reads each with the map
// of now, and the keys are empty again once the driver goes.
TEST_F(XTestDriverFrame, TextOnKeysOfItsOwnArrivesWhenReadAfterwards)
{
    frame->setFocusView(field);
    field->setText("");
    const std::string text = "\xCE\xA9mega \xE6\x97\xA5\xE6\x97\xA5 Omega";
    {
        XTestDriver remote(server.display());
        ASSERT_TRUE(remote.type(text, nullptr, XTestDriver::SpareKeys::each));
        EXPECT_TRUE(mapped(0x01000000 | 0x3A9));
        EXPECT_TRUE(mapped(0x01000000 | 0x65E5));
        EXPECT_TRUE(idleUntil([&] { return field->getText() == text; })) << field->getText();
    }
    EXPECT_FALSE(mapped(0x01000000 | 0x3A9));
    EXPECT_FALSE(mapped(0x01000000 | 0x65E5));
}

TEST(XTestDriver, RefusesTextItCannotType)
{
    std::u32string characters;
    EXPECT_TRUE(XTestDriver::typeable("pad \xE6\x97\xA5", characters));
    EXPECT_EQ(characters, U"pad \x65E5");
    for (const char* bad : {"line\nend", "tab\there", "\xFF\xFE", "\xE6\x97"})
        EXPECT_FALSE(XTestDriver::typeable(bad, characters)) << bad;
}

} // namespace
