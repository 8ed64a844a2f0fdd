// kel-play's event text: what it reads, in which order it sends it, and the
// message for each kind of mistake.
#include "MidiScript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One expected event as plain numbers. The test compares it field by field, so a failure shows
// which field differs and, through the streamed index, at which position.
struct Read {
    double seconds;
    int status;
    int data1;
    int data2;
};

TEST(MidiScriptTest, ReadsEveryKindInTimeOrder)
{
    MidiScript script;
    std::string error;
    // Newlines and semicolons both end an event, a hash runs to the end of its line, and the empty
    // pieces around ";;" are skipped rather than refused.
    ASSERT_TRUE(script.parse("# a phrase\n"
                             "1.5 off 60 ; 0 on 60   # middle C\n"
                             "\t0 cc 64 127;0.25 on 64 1\n"
                             "1 program 127;;\n"
                             "1 program 3\n",
                             error))
        << error;
    const std::vector<Read> expected{{0, 0x90, 60, 100}, {0, 0xB0, 64, 127}, {0.25, 0x90, 64, 1},
                                     {1, 0xC0, 127, 0},  {1, 0xC0, 3, 0},    {1.5, 0x80, 60, 0}};
    // Has to stop the test on a mismatch, because the loop indexes the events by the size of the
    // expected list.
    ASSERT_EQ(script.events().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const MidiScript::Event& event = script.events()[i];
        EXPECT_EQ(event.seconds, expected[i].seconds) << i;
        EXPECT_EQ(event.status, expected[i].status) << i;
        EXPECT_EQ(event.data1, expected[i].data1) << i;
        EXPECT_EQ(event.data2, expected[i].data2) << i;
    }
    // The same object still holds six events here, so the empty list afterwards shows that parsing
    // replaces the old events instead of adding to them.
    EXPECT_TRUE(script.parse("  # nothing but a comment\n;", error));
    EXPECT_TRUE(script.events().empty());
}

struct Mistake {
    const char* text;
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Mistake.
// Without it a failing case would be printed as the raw bytes of two pointers.
void PrintTo(const Mistake& mistake, std::ostream* out)
{
    *out << mistake.text;
}

class MidiScriptMistakeTest : public testing::TestWithParam<Mistake> {};

TEST_P(MidiScriptMistakeTest, NamesTheEventAndTheFault)
{
    MidiScript script;
    std::string error;
    // A good parse first leaves one event in the script; otherwise the final check for emptiness
    // would pass even if a failed parse left old events in place.
    ASSERT_TRUE(script.parse("0 on 60", error));
    EXPECT_FALSE(script.parse(GetParam().text, error));
    EXPECT_EQ(error, GetParam().message);
    EXPECT_TRUE(script.events().empty()) << "nothing half-read is kept";
}

// Messages are compared whole, so any rewording in the parser has to be repeated here. Velocity
// starts at 1 because a MIDI note on with velocity 0 acts as a note off.
INSTANTIATE_TEST_SUITE_P(
    Table, MidiScriptMistakeTest,
    testing::Values(
        Mistake{"0 on 60\n0.5 of 60", "event 2 (line 2, \"0.5 of 60\"): \"of\" is not an event; use on, off, program or cc"},
        Mistake{"-1 on 60", "event 1 (line 1, \"-1 on 60\"): the time \"-1\" is not a number of seconds"},
        Mistake{"1s on 60", "event 1 (line 1, \"1s on 60\"): the time \"1s\" is not a number of seconds"},
        Mistake{"nan on 60", "event 1 (line 1, \"nan on 60\"): the time \"nan\" is not a number of seconds"},
        Mistake{"2", "event 1 (line 1, \"2\"): the time is not followed by on, off, program or cc"},
        Mistake{"0 on 128", "event 1 (line 1, \"0 on 128\"): the note \"128\" is not a number from 0 to 127"},
        Mistake{"0 on 60 0", "event 1 (line 1, \"0 on 60 0\"): the velocity \"0\" is not a number from 1 to 127"},
        Mistake{"0 on", "event 1 (line 1, \"0 on\"): a note on takes a note and an optional velocity"},
        Mistake{"0 off 60 64", "event 1 (line 1, \"0 off 60 64\"): a note off takes one note"},
        Mistake{"0 program -1", "event 1 (line 1, \"0 program -1\"): the program \"-1\" is not a number from 0 to 127"},
        Mistake{"0 cc 64", "event 1 (line 1, \"0 cc 64\"): a control change takes a controller and a value"},
        Mistake{"0 cc 64 1000", "event 1 (line 1, \"0 cc 64 1000\"): the value \"1000\" is not a number from 0 to 127"}));

} // namespace
