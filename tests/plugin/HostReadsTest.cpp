// What a host reads of Kel besides the sound: the names of its 1032
// parameters (each within the host's eight characters, the user controls told
// apart), the full names effGetParameterProperties gives, the answer to a
// block of events, and the parameter a hosted instrument's touch names.
#include "core/KelVstiConfiguration.h"
#include "plugin/PresetBrowserVsti.h"
#include "support/SwitchKel.h"
#include "keltestsynth/KelTestSynthCommands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// The field starts full of x with a zero only in its last byte, so a name left unwritten or
// without its own terminator comes back as a long run of x. That fails the length check and any
// comparison, where a zeroed buffer would have passed as an empty name.
std::string parameterName(AEffect* effect, VstInt32 index)
{
    char field[64];
    std::memset(field, 'x', sizeof field);
    field[sizeof field - 1] = 0;
    effect->dispatcher(effect, effGetParamName, index, 0, field, 0);
    return field;
}

// Every name within eight bytes; the 32 user controls' all different and
// each one's properties holding its whole name.
void expectNamesAHostCanTellApart(AEffect* effect, const std::vector<std::string>& fullNames)
{
    std::set<std::string> controls;
    for (VstInt32 index = 0; index < PresetBrowserVsti::parameterCount; ++index) {
        const std::string name = parameterName(effect, index);
        EXPECT_LE(name.size(), 8u) << "parameter " << index << ": " << name;
        // Parameters past the user controls are held to the length limit only; they may share
        // names or have none.
        if (index >= PresetBrowserVsti::userControlCount)
            continue;
        EXPECT_FALSE(name.empty()) << "user control " << index;
        controls.insert(name);
        VstParameterProperties properties;
        std::memset(&properties, 'x', sizeof properties);
        // A failed ASSERT leaves only this helper, not the test calling it, so the caller's later
        // checks still run.
        ASSERT_EQ(effect->dispatcher(effect, effGetParameterProperties, index, 0, &properties, 0), 1);
        EXPECT_EQ(std::string(properties.label), fullNames[static_cast<std::size_t>(index)]) << index;
        // The short label keeps one character less than the name: "Ctrl 32" has seven and stays
        // whole, while an eight-character name loses its last.
        EXPECT_EQ(std::string(properties.shortLabel), name.substr(0, 7)) << index;
    }
    // The set drops duplicates, so it reaches the full count only if no two names are equal.
    EXPECT_EQ(controls.size(), static_cast<std::size_t>(PresetBrowserVsti::userControlCount))
        << "two user controls share a name";
}

// The names count from 1 and the vector from 0: element 0 is "Kel Ctrl 1". They are the full names
// expected wherever the instrument supplies none.
std::vector<std::string> kelControlNames()
{
    std::vector<std::string> names;
    for (int control = 1; control <= PresetBrowserVsti::userControlCount; ++control)
        names.push_back("Kel Ctrl " + std::to_string(control));
    return names;
}

TEST(HostReads, ParameterNamesFitTheFieldAndAreToldApart)
{
    struct Case {
        const char* what;
        Poco::UInt32 preset;   // 0: no instrument
        bool realNames;
    };
    const Case cases[] = {
        {"no instrument", 0, true},
        {"Kars", SwitchKel::karsPreset, true},
        {"Nekobi", SwitchKel::nekobiPreset, true},
        {"Nekobi, numbered names", SwitchKel::nekobiPreset, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SwitchKel k;
        // Set in each case, so none depends on what the one before it left in the configuration.
        KelVstiConfiguration::instance()->useRealNamesForUserControls = c.realNames;
        if (c.preset)
            k.select(c.preset);
        ASSERT_EQ(k.playing() != nullptr, c.preset != 0);

        std::vector<std::string> full = kelControlNames();
        if (c.preset && c.realNames) {
            // Kars' synth record moves its volume with user control 1.
            for (VstInt32 control = 0; control < PresetBrowserVsti::userControlCount; ++control) {
                char real[PresetBrowserVsti::userControlNameSize];
                k.kel->getUserControlName(control, real);
                // An empty answer means the instrument has no name for this control, and the
                // numbered name stays expected.
                if (real[0])
                    full[static_cast<std::size_t>(control)] = real;
            }
        }
        expectNamesAHostCanTellApart(k.effect, full);
        if (!c.preset || !c.realNames) {
            EXPECT_EQ(parameterName(k.effect, 0), "Ctrl 1");
            EXPECT_EQ(parameterName(k.effect, 31), "Ctrl 32");
        }
        if (!c.preset) {
            EXPECT_EQ(parameterName(k.effect, 32), "Par 1");
            // Numbering restarts after the 32 user controls, so index 1031 is 1031 - 31 = 1000,
            // and "Par 1000" fills the eight characters exactly.
            EXPECT_EQ(parameterName(k.effect, 1031), "Par 1000");
            VstParameterProperties properties{};
            EXPECT_EQ(k.effect->dispatcher(k.effect, effGetParameterProperties, 32, 0, &properties, 0), 0)
                << "no instrument describes its parameters";
        }
        EXPECT_EQ(parameterName(k.effect, 1032), "") << "beyond the parameters";
        // The null record requires the index to be refused before anything is written through the
        // pointer.
        EXPECT_EQ(k.effect->dispatcher(k.effect, effGetParameterProperties, 1032, 0, nullptr, 0), 0);
    }
}

// A preset's name reaches the host's 24-byte program name fields whole if
// it fits, else cut after the last whole character that does: never a
// partial UTF-8 sequence for the host to repair or drop.
TEST(HostReads, ProgramNamesAreCutAfterAWholeCharacter)
{
    struct Case {
        const char* name;
        const char* field;
    };
    // A terminator takes one of the 24 bytes, leaving 23. Each Cyrillic letter takes two, so
    // eleven (22 bytes) fit and a twelfth does not. The emoji would make 22 + 4 = 26 and the euro
    // sign 21 + 3 = 24, so both are dropped whole; the space before the emoji stays. The French
    // name has 20 characters but 22 bytes, and fits.
    const Case cases[] = {
        {"Short", "Short"},
        {"Twenty-four characters!!", "Twenty-four characters!"},
        {"Колокольчиковый", "Колокольчик"},
        {"Night Drive past Dawn 🌅 Remix", "Night Drive past Dawn "},
        {"Night Drive past Dawn€", "Night Drive past Dawn"},
        {"Cloches à Noël, aube", "Cloches à Noël, aube"},
    };
    SwitchKel k;
    k.setSlot(3, SwitchKel::testTwo, SwitchKel::testSynth, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        k.home.db().exec("update ITEMS set ITEM_NAME = '" + std::string(c.name) + "' where ITEM_ID = " +
                         std::to_string(SwitchKel::testTwo));
        // From the second case on, testTwo is still selected from the case before. Going through
        // testOne makes the next select a real change of preset, made after the row got its new
        // name.
        k.select(SwitchKel::testOne);
        k.select(SwitchKel::testTwo);
        EXPECT_EQ(k.programName(), c.field);
        // The spare zeroed byte ends the string even if all 24 bytes were written, so an overlong
        // name shows as a mismatch.
        char indexed[kVstMaxProgNameLen + 1] = {};
        k.effect->dispatcher(k.effect, effGetProgramNameIndexed, 3, 0, indexed, 0);
        EXPECT_EQ(std::string(indexed), c.field);
    }
}

TEST(HostReads, EventsAreAnsweredAsTheInstrumentAnswered)
{
    SwitchKel k;
    const VstMidiEvent noteOn{kVstMidiType, 24, 0, 0, 0, 0, {char(0x90), 60, 100, 0}, 0, 0, 0, 0};
    VstEvents block{};
    block.numEvents = 1;
    // The block holds a pointer to the note, not a copy, so both must outlive every send.
    block.events[0] = reinterpret_cast<VstEvent*>(const_cast<VstMidiEvent*>(&noteOn));
    auto send = [&] { return k.effect->dispatcher(k.effect, effProcessEvents, 0, 0, &block, 0); };

    EXPECT_EQ(send(), 0) << "nothing hosted";
    k.render(64);

    k.select(SwitchKel::testOne);
    AEffect* instrument = k.playing();
    ASSERT_NE(instrument, nullptr);
    // Going to 1 and back to 0 shows that the answer follows the instrument both ways and does not
    // stick.
    for (const int answer : {0, 1, 0}) {
        SCOPED_TRACE(answer);
        instrument->dispatcher(instrument, effVendorSpecific, KelTestSynthCommands::index,
                               KelTestSynthCommands::answerEvents, nullptr, static_cast<float>(answer));
        // The events reach the instrument with the block; the next block's
        // answer is what it said to them.
        send();
        k.render(64);
        EXPECT_EQ(send(), answer);
        // Plays out the events of the second send, so the next round starts with none waiting.
        k.render(64);
    }
}

TEST(HostReads, AHostedInstrumentsTouchNamesTheParameterItAutomates)
{
    SwitchKel k;
    k.select(SwitchKel::testOne);
    AEffect* instrument = k.playing();
    ASSERT_NE(instrument, nullptr);
    for (const VstInt32 opcode : {audioMasterBeginEdit, audioMasterAutomate, audioMasterEndEdit}) {
        SCOPED_TRACE(opcode);
        KelTestSynthCommands::HostCall call;
        call.opcode = opcode;
        call.index = 1;
        call.opt = 0.5f;
        instrument->dispatcher(instrument, effVendorSpecific, KelTestSynthCommands::index,
                               KelTestSynthCommands::callHost, &call, 0);
        const auto requests = k.host.requests(opcode);
        ASSERT_FALSE(requests.empty());
        // The host knows only Kel's parameters, so the instrument's index 1 must arrive shifted by
        // the base. The last request is the one just made, whatever was recorded earlier.
        EXPECT_EQ(requests.back().index, PresetBrowserVsti::hostedParameterBase + 1);

        // A parameter Kel has no counterpart for reaches no one.
        const std::size_t before = k.host.requests(opcode).size();
        // Far above the 1000 parameters Kel offers for an instrument; the count of recorded
        // requests must stay as it was.
        call.index = 5000;
        instrument->dispatcher(instrument, effVendorSpecific, KelTestSynthCommands::index,
                               KelTestSynthCommands::callHost, &call, 0);
        EXPECT_EQ(k.host.requests(opcode).size(), before);
    }
}

} // namespace
