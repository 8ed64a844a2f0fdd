// kel-play's action text: every kind of action with its options, points
// from a skin, the text of a type action running to its line's end, the
// order of actions, and the message for each kind of mistake.
#include "ActionScript.h"

#include "host/XTestDriver.h"

#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using Kind = ActionScript::Kind;

// A skin with one rectangle, at 100x40 of size 60x20.
bool skinPoint(const std::string& key, int& x, int& y)
{
    // An unknown key returns false and leaves x and y alone. The known one gives the middle of the
    // rectangle: 100 + 60 / 2 = 130 and 40 + 20 / 2 = 50.
    if (key != "SearchBox")
        return false;
    x = 130;
    y = 50;
    return true;
}

TEST(ActionScriptTest, ReadsEveryKindInTimeOrder)
{
    ActionScript script;
    std::string error;
    // Actions are split by ";" or a line end, and "#" starts a remark, except in the text of a
    // type action. The times are out of order on purpose, and a tab, a DOS line end and spaces
    // around the separators are mixed in.
    ASSERT_TRUE(script.parse("# a session\n"
                             "2 type  Warm pad; #2 \xE6\x97\xA5\xE6\x9C\xAC\r\n"
                             "0.5 click 40 12 right shift ctrl ; 0 click SearchBox double # the field\n"
                             "1 drag 10 10 SearchBox;1 wheel 50 60 -3\n"
                             "\t3 key Return alt; 3 key Escape; 4 shot after.png\n"
                             "5 destroy; 4.5 close; 4.7 open; 4.2 shot key.png idles 0\n"
                             "6 type pace 20  Warm; pad\n",
                             error, skinPoint))
        << error;
    const std::vector<ActionScript::Action>& actions = script.actions();
    // Fatal if it fails, because the checks below index the list up to 12.
    ASSERT_EQ(actions.size(), 13u);

    // Written third but due at 0, so it comes first. Its point was given as a skin key and has
    // become the middle of that rectangle.
    EXPECT_EQ(actions[0].kind, Kind::click);
    EXPECT_EQ(actions[0].seconds, 0);
    EXPECT_EQ(actions[0].x, 130);
    EXPECT_EQ(actions[0].y, 50);
    // A click that names no button uses button 1, the left one in X11's numbering; "right" in the
    // next action is 3.
    EXPECT_EQ(actions[0].button, 1u);
    EXPECT_TRUE(actions[0].twice);

    EXPECT_EQ(actions[1].seconds, 0.5);
    EXPECT_EQ(actions[1].x, 40);
    EXPECT_EQ(actions[1].y, 12);
    EXPECT_EQ(actions[1].button, 3u);
    // The modifiers are combined as bits, and the words for button and modifiers may be mixed in
    // one list.
    EXPECT_EQ(actions[1].modifiers, unsigned(XTestDriver::shift | XTestDriver::control));
    EXPECT_FALSE(actions[1].twice);

    // Drag and wheel share the time 1 and keep the order of the text. The two keys at 3 do the
    // same.
    EXPECT_EQ(actions[2].kind, Kind::drag);
    EXPECT_EQ(actions[2].x, 10);
    // The end of a drag may be a skin key while its start is given in numbers.
    EXPECT_EQ(actions[2].toX, 130);
    EXPECT_EQ(actions[2].toY, 50);
    EXPECT_EQ(actions[3].kind, Kind::wheel);
    EXPECT_EQ(actions[3].steps, -3);

    // The text runs to the line's end, ";" and "#" in it, less the one space
    // after "type" and the carriage return of a DOS line end.
    EXPECT_EQ(actions[4].kind, Kind::type);
    // Two spaces follow "type": the first separates and the second belongs to the text. The remark
    // sign, the semicolon and the UTF-8 characters pass through unchanged.
    EXPECT_EQ(actions[4].text, " Warm pad; #2 \xE6\x97\xA5\xE6\x9C\xAC");
    EXPECT_EQ(actions[4].paceMs, 0);

    EXPECT_EQ(actions[5].kind, Kind::key);
    EXPECT_EQ(actions[5].keysym, static_cast<unsigned long>(XK_Return));
    EXPECT_EQ(actions[5].modifiers, unsigned(XTestDriver::alt));
    EXPECT_EQ(actions[6].keysym, static_cast<unsigned long>(XK_Escape));
    EXPECT_EQ(actions[7].kind, Kind::shot);
    EXPECT_EQ(actions[7].text, "after.png");
    // A shot that does not say how many idles it wants gets 2. The next shot writes "idles 0", and
    // that 0 must not be mistaken for "not given".
    EXPECT_EQ(actions[7].idles, 2);
    EXPECT_EQ(actions[8].kind, Kind::shot);
    EXPECT_EQ(actions[8].text, "key.png");
    EXPECT_EQ(actions[8].idles, 0);
    EXPECT_EQ(actions[9].kind, Kind::close);
    EXPECT_EQ(actions[10].kind, Kind::open);
    EXPECT_EQ(actions[11].kind, Kind::destroy);
    // A pace in milliseconds before the text, which starts likewise.
    EXPECT_EQ(actions[12].kind, Kind::type);
    // "pace 20" is taken off before the text. Again one space separates and the second one is
    // kept.
    EXPECT_EQ(actions[12].paceMs, 20);
    EXPECT_EQ(actions[12].text, " Warm; pad");

    // A text of remarks and empty actions is valid. It yields an empty list, so the thirteen
    // actions from before must be gone.
    EXPECT_TRUE(script.parse("  # nothing\n;;\n", error));
    EXPECT_TRUE(script.actions().empty());
}

// A relative time counts from the action before it in the text and keeps
// the action behind it wherever the times sort that one; waits, MIDI events
// and the end are actions like the others.
TEST(ActionScriptTest, RelativeTimesFollowTheActionBeforeThem)
{
    ActionScript script;
    std::string error;
    // Four groups arise: the leading wait, and those started by the times 2, 1 and 0.5. Each timed
    // action takes the relative ones behind it along, even over a line end, as "+0 wait program 5"
    // follows the type action of the line above. Sorting moves whole groups, and the wait at the
    // very start, with no action before it, comes first.
    ASSERT_TRUE(script.parse("+0.2 wait idles 3\n"
                             "2 click 1 1; +0 wait name Abyss  Lead ; +0.5 on 69 127\n"
                             "1 key Return; +1.5 type +3 is text\n"
                             "+0 wait program 5 # the slot a program change chose\n"
                             "0.5 off 69; +0 program 3; +0.1 cc 7 100; +1 end\n",
                             error))
        << error;
    // For a relative action, seconds is the distance as written and not a sum: the type action due
    // 1.5 after the key at 1 holds 1.5, not 2.5. The flag is needed to tell the two meanings
    // apart.
    struct Expected {
        Kind kind;
        double seconds;
        bool relative;
        const char* written;
    };
    // In the order after sorting. The written form is the action's own text without its remark,
    // and runs of spaces between its words are reduced to one.
    const Expected expected[] = {
        {Kind::wait, 0.2, true, "+0.2 wait idles 3"},
        {Kind::midi, 0.5, false, "0.5 off 69"},
        {Kind::midi, 0, true, "+0 program 3"},
        {Kind::midi, 0.1, true, "+0.1 cc 7 100"},
        {Kind::end, 1, true, "+1 end"},
        {Kind::key, 1, false, "1 key Return"},
        {Kind::type, 1.5, true, "+1.5 type +3 is text"},
        {Kind::wait, 0, true, "+0 wait program 5"},
        {Kind::click, 2, false, "2 click 1 1"},
        {Kind::wait, 0, true, "+0 wait name Abyss Lead"},
        {Kind::midi, 0.5, true, "+0.5 on 69 127"},
    };
    const std::vector<ActionScript::Action>& actions = script.actions();
    // Fatal if it fails, since the loop uses the same index for both lists.
    ASSERT_EQ(actions.size(), std::size(expected));
    for (std::size_t i = 0; i < actions.size(); ++i) {
        // Names the action in the output of a failed check, which would otherwise show just the
        // two values.
        SCOPED_TRACE(expected[i].written);
        EXPECT_EQ(actions[i].kind, expected[i].kind);
        // Exact comparison works because the times are kept as parsed and no sums are formed with
        // them.
        EXPECT_EQ(actions[i].seconds, expected[i].seconds);
        EXPECT_EQ(actions[i].relative, expected[i].relative);
        EXPECT_EQ(actions[i].written, expected[i].written);
    }
    EXPECT_EQ(actions[0].until, ActionScript::Until::idles);
    EXPECT_EQ(actions[0].idles, 3);
    // MIDI status bytes on the first channel: 0x80 is note off, 0xC0 program change, 0xB0 control
    // change and 0x90 note on. data1 holds the note, program or controller, and data2 the velocity
    // or the controller's value.
    EXPECT_EQ(actions[1].event.status, 0x80);
    EXPECT_EQ(actions[1].event.data1, 69);
    EXPECT_EQ(actions[2].event.status, 0xC0);
    EXPECT_EQ(actions[2].event.data1, 3);
    EXPECT_EQ(actions[3].event.status, 0xB0);
    EXPECT_EQ(actions[3].event.data2, 100);
    // Within the text of a type action "+3" is plain text and does not start a new relative time.
    EXPECT_EQ(actions[6].text, "+3 is text");
    EXPECT_EQ(actions[7].until, ActionScript::Until::program);
    EXPECT_EQ(actions[7].program, 5);
    EXPECT_EQ(actions[9].until, ActionScript::Until::name);
    // Unlike typed text, a name is put together from words: the two spaces inside become one and
    // the one at the end is dropped.
    EXPECT_EQ(actions[9].text, "Abyss Lead");
    EXPECT_EQ(actions[10].event.status, 0x90);
    EXPECT_EQ(actions[10].event.data2, 127);

    // The remaining kinds of wait. The file name and the window title share the text field, so
    // until must be read first to know what the text means.
    ASSERT_TRUE(script.parse("0 wait file /tmp/kel-sign.txt; +0 wait audio 0.25; +0 wait shown Nekobi", error))
        << error;
    EXPECT_EQ(script.actions()[0].until, ActionScript::Until::file);
    EXPECT_EQ(script.actions()[0].text, "/tmp/kel-sign.txt");
    EXPECT_EQ(script.actions()[1].until, ActionScript::Until::audio);
    EXPECT_EQ(script.actions()[1].audioSeconds, 0.25);
    EXPECT_EQ(script.actions()[2].until, ActionScript::Until::shown);
    EXPECT_EQ(script.actions()[2].text, "Nekobi");
}

// A faulty action text together with the complete message it must produce, so a change of wording
// shows up as a failed test.
struct Mistake {
    const char* text;
    const char* message;
};

// GoogleTest finds this by the type's namespace, so it must stay beside Mistake. With it a failed
// case prints its action text in place of the raw bytes of the struct.
void PrintTo(const Mistake& mistake, std::ostream* out)
{
    *out << mistake.text;
}

class ActionScriptMistakeTest : public testing::TestWithParam<Mistake> {};

TEST_P(ActionScriptMistakeTest, NamesTheActionAndTheFault)
{
    ActionScript script;
    std::string error;
    // Fills the script first. The check at the end then proves that a failed parse also throws
    // away the actions of an earlier good one.
    ASSERT_TRUE(script.parse("0 click 1 1", error));
    // Skin keys only where the mistake is about one.
    const bool skin = std::string(GetParam().text).find("Skin") != std::string::npos;
    EXPECT_FALSE(script.parse(GetParam().text, error, skin ? skinPoint : ActionScript::SkinPoint()));
    EXPECT_EQ(error, GetParam().message);
    EXPECT_TRUE(script.actions().empty()) << "nothing of a text with a mistake is kept";
}

INSTANTIATE_TEST_SUITE_P(
    Text, ActionScriptMistakeTest,
    testing::Values(
        Mistake{"0 click 1 1\n-1 click 1 1", "action 2 (line 2, \"-1 click 1 1\"): the time \"-1\" is not a number of seconds (or + and one)"},
        Mistake{"1s click 1 1", "action 1 (line 1, \"1s click 1 1\"): the time \"1s\" is not a number of seconds (or + and one)"},
        Mistake{"2", "action 1 (line 1, \"2\"): the time is not followed by an action (click, drag, wheel, type, key, shot, close, open, destroy, wait, on, off, program, cc or end)"},
        Mistake{"0 tap 1 1", "action 1 (line 1, \"0 tap 1 1\"): \"tap\" is not an action; use click, drag, wheel, type, key, shot, close, open, destroy, wait, on, off, program, cc or end"},
        Mistake{"0 click", "action 1 (line 1, \"0 click\"): a click action is missing a point"},
        Mistake{"0 click 5", "action 1 (line 1, \"0 click 5\"): a point takes X and Y"},
        Mistake{"0 click -5 5", "action 1 (line 1, \"0 click -5 5\"): the X \"-5\" is not a number of pixels from 0 to 32767"},
        Mistake{"0 click 5 40000", "action 1 (line 1, \"0 click 5 40000\"): the Y \"40000\" is not a number of pixels from 0 to 32767"},
        Mistake{"0 click 5 5 left right", "action 1 (line 1, \"0 click 5 5 left right\"): a click takes one button"},
        Mistake{"0 click 5 5 triple", "action 1 (line 1, \"0 click 5 5 triple\"): \"triple\" is none of left, middle, right, shift, ctrl, alt and double"},
        Mistake{"0 click Box", "action 1 (line 1, \"0 click Box\"): \"Box\" is not a number; a skin key needs --skin FOLDER"},
        Mistake{"0 click NoSuchSkinBox", "action 1 (line 1, \"0 click NoSuchSkinBox\"): the skin has no rectangle \"NoSuchSkinBox\""},
        Mistake{"0 drag 1 1 2", "action 1 (line 1, \"0 drag 1 1 2\"): a point takes X and Y"},
        Mistake{"0 drag 1 1 2 2 3", "action 1 (line 1, \"0 drag 1 1 2 2 3\"): \"3\" is more than a drag action takes"},
        Mistake{"0 wheel 1 1", "action 1 (line 1, \"0 wheel 1 1\"): a wheel action takes a point and a number of steps"},
        Mistake{"0 wheel 1 1 0", "action 1 (line 1, \"0 wheel 1 1 0\"): the steps \"0\" are not a number from -100 to 100 other than 0"},
        Mistake{"0 wheel 1 1 101", "action 1 (line 1, \"0 wheel 1 1 101\"): the steps \"101\" are not a number from -100 to 100 other than 0"},
        Mistake{"0 key", "action 1 (line 1, \"0 key\"): a key action takes a key name"},
        Mistake{"0 key Enter", "action 1 (line 1, \"0 key Enter\"): \"Enter\" is not the name of a key"},
        Mistake{"0 key Return hyper", "action 1 (line 1, \"0 key Return hyper\"): \"hyper\" is none of shift, ctrl and alt"},
        Mistake{"0 shot", "action 1 (line 1, \"0 shot\"): a shot takes one file name, then idles N or nothing"},
        Mistake{"0 shot a.png b.png", "action 1 (line 1, \"0 shot a.png b.png\"): a shot takes one file name, then idles N or nothing"},
        Mistake{"0 shot a.png idles", "action 1 (line 1, \"0 shot a.png idles\"): a shot takes one file name, then idles N or nothing"},
        Mistake{"0 shot a.png rounds 1", "action 1 (line 1, \"0 shot a.png rounds 1\"): a shot takes one file name, then idles N or nothing"},
        Mistake{"0 shot a.png idles 11", "action 1 (line 1, \"0 shot a.png idles 11\"): the idles \"11\" are not a number from 0 to 10"},
        Mistake{"0 shot a.png idles -1", "action 1 (line 1, \"0 shot a.png idles -1\"): the idles \"-1\" are not a number from 0 to 10"},
        Mistake{"0 close now", "action 1 (line 1, \"0 close now\"): \"now\" is more than a close action takes"},
        Mistake{"0 type", "action 1 (line 1, \"0 type \"): a type action takes the text to type"},
        Mistake{"x type hello", "action 1 (line 1, \"x type hello\"): the time \"x\" is not a number of seconds (or + and one)"},
        Mistake{"0 type tab\there", "action 1 (line 1, \"0 type tab\there\"): the text is not UTF-8 text without control characters"},
        Mistake{"0 type \xE6\x97", "action 1 (line 1, \"0 type \xE6\x97\"): the text is not UTF-8 text without control characters"},
        Mistake{"++1 click 1 1", "action 1 (line 1, \"++1 click 1 1\"): the time \"++1\" is not a number of seconds (or + and one)"},
        Mistake{"+ click 1 1", "action 1 (line 1, \"+ click 1 1\"): the time \"+\" is not a number of seconds (or + and one)"},
        Mistake{"+-1 type a", "action 1 (line 1, \"+-1 type a\"): the time \"+-1\" is not a number of seconds (or + and one)"},
        Mistake{"0 wait", "action 1 (line 1, \"0 wait\"): a wait is for idles N, name NAME, program NUMBER, file FILE, audio SECONDS or shown TITLE"},
        Mistake{"0 wait a while", "action 1 (line 1, \"0 wait a while\"): a wait is for idles N, name NAME, program NUMBER, file FILE, audio SECONDS or shown TITLE"},
        Mistake{"0 wait idles 0", "action 1 (line 1, \"0 wait idles 0\"): wait idles takes a number from 1 to 1000"},
        Mistake{"0 wait idles 2 3", "action 1 (line 1, \"0 wait idles 2 3\"): wait idles takes a number from 1 to 1000"},
        Mistake{"0 wait name", "action 1 (line 1, \"0 wait name\"): wait name takes the program name to wait for"},
        Mistake{"0 wait program 128", "action 1 (line 1, \"0 wait program 128\"): wait program takes a program number from 0 to 127"},
        Mistake{"0 wait audio -1", "action 1 (line 1, \"0 wait audio -1\"): wait audio takes a number of seconds from 0 to 3600"},
        Mistake{"0 wait file", "action 1 (line 1, \"0 wait file\"): wait file takes one file name"},
        Mistake{"0 wait file a b", "action 1 (line 1, \"0 wait file a b\"): wait file takes one file name"},
        Mistake{"0 wait shown", "action 1 (line 1, \"0 wait shown\"): wait shown takes the title of the window to wait for"},
        Mistake{"0 on 128", "action 1 (line 1, \"0 on 128\"): the note \"128\" is not a number from 0 to 127"},
        Mistake{"+1 cc 7", "action 1 (line 1, \"+1 cc 7\"): a control change takes a controller and a value"},
        Mistake{"0 end now", "action 1 (line 1, \"0 end now\"): \"now\" is more than an end action takes"},
        Mistake{"0 type pace 0 x", "action 1 (line 1, \"0 type pace 0 x\"): the pace \"0\" is not a number of milliseconds from 1 to 1000"},
        Mistake{"0 type pace fast x", "action 1 (line 1, \"0 type pace fast x\"): the pace \"fast\" is not a number of milliseconds from 1 to 1000"}));

} // namespace
