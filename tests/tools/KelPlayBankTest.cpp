// Kel.so's bank and first user-control slider in kel-play --gui over the
// editor tests' home, driven through an X server of the test's own, and
// checked as a host sees them: the current preset's name dragged onto an
// empty slot and a result dragged onto another fill the bank that kel-play
// saves at the end (read back with Kel's own chunk reader); the shots show
// the dropped slot selected, the slots still filled after the window was
// closed and opened again, and the highlight moved by a MIDI program
// change, which plays that slot's preset; a drag of slider 1 moves user
// control 0, which kel-play reports as automation of parameter 0 and which
// sets the hosted test instrument's level, so the next note is as loud as
// the value reported.
#include "KelPlayActions.h"
#include "KelPlaySkin.h"
#include "X11Fixtures.h"

#include "plugin/PresetBrowserStateChunk.h"
#include "support/EditorHome.h"
#include "support/PluginHome.h"
#include "support/ProgramRun.h"
#include "support/ShotPath.h"
#include "support/TempHome.h"
#include "support/WavImage.h"

#include <cstdio>
#include <string>

namespace {

constexpr double rate = 44100;

std::string point(int x, int y)
{
    return std::to_string(x) + " " + std::to_string(y);
}

} // namespace

TEST(KelPlayBank, DraggedPresetsFillTheBankTheHostSavesAndSliderOneIsAutomated)
{
    XvfbServer server(1280, 800);
    EditorHome home;
    const std::string skinFolder = home.skinFolder();
    const SkinProperties skin = skinProperties(skinFolder);

    const std::string firstResult = firstResultPoint(*skin);
    // The bank's slots in one column from its top, the first one shown.
    int bankLeft = 0, bankTop = 0, slotWidth = 0, slotHeight = 0;
    skinPair(*skin, "PresetsBank.position", bankLeft, bankTop);
    skinPair(*skin, "PresetsBank.Slot.size", slotWidth, slotHeight);
    const int slotStep = slotHeight + skin->getInt("PresetsBank.verticalSpace");
    const auto slotCentre = [&](int slot) {
        return point(bankLeft + slotWidth / 2, bankTop + slot * slotStep + slotHeight / 2);
    };
    // Slider 1 runs over its inner width (inset by 2) from 0 to 1.
    int sliderLeft = 0, sliderTop = 0, sliderWidth = 0, sliderHeight = 0;
    skinPair(*skin, "ControlSlider.Slider1.position", sliderLeft, sliderTop);
    skinPair(*skin, "ControlSlider.Slider1.size", sliderWidth, sliderHeight);
    const int sliderY = sliderTop + sliderHeight / 2;
    const int dragFrom = sliderLeft + sliderWidth * 4 / 5, dragTo = sliderLeft + sliderWidth * 3 / 10;
    const double pointedValue = static_cast<double>(dragTo - sliderLeft - 2) / (sliderWidth - 4);

    // "Abyss Lead" is on keltestsynth (level 1: amplitude 0.25; user control
    // 0 moves its level), "Abend Lead" on keltestsynth-chunks (level 0.3:
    // amplitude 0.075). The name display drags the current preset, Abyss
    // Lead, onto slot 5 (the sixth); pressing Abend Lead's result makes it
    // current, and the drag puts it on slot 2 (the third).
    // A click on an empty slot asks for nothing; it takes the pointer away
    // from the slots the shots look at, which it would show hovered.
    constexpr int nameSlot = 5, resultSlot = 2, awaySlot = 10;
    const Poco::UInt32 abend = EditorHome::firstSoft + 4;
    const std::string dropped = shotPath("kel-play-bank-dropped");
    const std::string reopened = shotPath("kel-play-bank-reopened");
    const std::string programmed = shotPath("kel-play-bank-program");
    const std::string wav = home.home().root() + "/kel.wav";
    const std::string saved = home.home().root() + "/saved.chunk";
    // Each action follows the one before it and waits for what it depends
    // on: the editor's idles after a click or a drag, the switch a pressed
    // result makes (the plug-in's program name), the program a MIDI program
    // change chose. Each note sounds for half a second of rendered audio,
    // and its release (a second at most) has faded before the next starts,
    // so that each note's peak is its own.
    const auto note = [](const std::string& then) {
        return "+0 on 69 127\n+0 wait audio 0.5\n+0 off 69\n+0 wait audio 1\n" + then;
    };
    const std::string actions =
        "0 click TextSearchBox\n+0 wait idles 2\n+0 type abyss\n+0 click " + firstResult +
        "\n+0 wait name Abyss Lead\n+0 drag CurrentPresetNameDisplayer " + slotCentre(nameSlot) +
        "\n+0 wait idles 2\n" +
        note("+0 click TextSearchBox\n+0 wait idles 2\n+0 type abend\n+0 drag " + firstResult + " " +
             slotCentre(resultSlot) + "\n+0 wait name Abend Lead\n+0 click " + slotCentre(awaySlot) +
             "\n+0 wait idles 2\n") +
        note("+0 shot " + dropped + "\n+0 close\n+0 open\n+0 wait idles 3\n+0 shot " + reopened +
             "\n+0 program " + std::to_string(nameSlot) + "\n+0 wait program " + std::to_string(nameSlot) +
             "\n+0 wait name Abyss Lead\n") +
        note("+0 drag " + point(dragFrom, sliderY) + " " + point(dragTo, sliderY) + "\n+0 wait idles 2\n") +
        note("+0 wait idles 3\n+0 shot " + programmed + "\n+0 wait audio 0.2\n+0 end\n");
    const ProgramRun run = ProgramRun::start(PluginHome::playProgramPath(),
                                             {PluginHome::kelLibraryPath(), "--gui", "--skin", skinFolder, "-s",
                                              "120", "-o", wav, "--save-chunk", saved, "-e", "", "--actions", actions},
                                             home.home().root(), {{"DISPLAY", server.display()}});
    ASSERT_EQ(run.code, 0) << run.errors << run.output;
    EXPECT_EQ(run.output.find("still running"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("skipped"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("not done"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("the actions ended the run"), std::string::npos) << run.output;

    // The bank the host saved: the two presets in their slots and nothing
    // else; the preset playing at the end, the one program 5 chose, with
    // the slider's value.
    PresetBrowserStateChunk::Contents contents;
    ASSERT_TRUE(readSavedState(saved, contents));
    ASSERT_TRUE(contents.bank);
    ASSERT_EQ(contents.slots.size(), 128u);
    for (int slot = 0; slot < 128; ++slot) {
        const Poco::UInt32 expected = slot == nameSlot ? EditorHome::abyss : slot == resultSlot ? abend : 0;
        EXPECT_EQ(contents.slots[static_cast<std::size_t>(slot)].presetId, expected) << "slot " << slot;
    }
    EXPECT_EQ(contents.current.presetId, EditorHome::abyss);

    // One automation line, of parameter 0, at about the point the drag
    // ended, below where it started; the plug-in gives that value still.
    int automatedIndex = -1, times = 0;
    float last = -1, now = -1;
    int automationLines = 0;
    for (const std::string& line : run.outputLines())
        if (line.find(" automated ") != std::string::npos) {
            ++automationLines;
            EXPECT_EQ(std::sscanf(line.c_str(), "parameter %d automated %d times, last %f, now %f", &automatedIndex,
                                  &times, &last, &now),
                      4)
                << line;
        }
    ASSERT_EQ(automationLines, 1) << run.output;
    EXPECT_EQ(automatedIndex, 0);
    EXPECT_GE(times, 2) << "pressed at one point, released at another";
    EXPECT_NEAR(last, pointedValue, 0.05) << run.output;
    EXPECT_NEAR(now, last, 0.0001f);
    EXPECT_NEAR(contents.current.userControls[0], last, 0.0001f);

    // The sound a host hears: Abyss Lead after the first drop, Abend Lead
    // after its result was pressed and dropped, Abyss Lead again after the
    // program change, then at the level the slider set.
    const WavImage image = WavImage::read(wav);
    ASSERT_TRUE(image.valid) << image.problem;
    const ActionFrames done(run);
    const double peaks[] = {0.25, 0.075, 0.25, 0.25 * last};
    for (std::size_t n = 0; n < std::size(peaks); ++n) {
        SCOPED_TRACE("note " + std::to_string(n + 1));
        ASSERT_GE(done.at("+0 off 69", n), 0) << run.output;
        EXPECT_NEAR(image.peak(done.after("+0 on 69 127", 0.1, rate, n), done.after("+0 off 69", -0.1, rate, n)),
                    peaks[n], 0.005);
    }

    // The slots by the colour inside their border, left of the number: the
    // selected, filled and empty looks of the skin.
    const auto colour = [&](const std::string& key) {
        std::uint32_t value = 0;
        unsigned alpha = 0;
        skinColour(skinFolder, key, value, alpha);
        EXPECT_EQ(alpha, 255u) << key;
        return value;
    };
    const std::uint32_t selected = colour("PresetsBank.Slot.backgroundColor.selected");
    const std::uint32_t filled = colour("PresetsBank.Slot.backgroundColor");
    const std::uint32_t empty = colour("PresetsBank.Slot.backgroundColor.disabled");
    ASSERT_NE(selected, filled);
    ASSERT_NE(filled, empty);
    struct Shot {
        const std::string& path;
        std::uint32_t nameSlotLook;
        std::uint32_t resultSlotLook;
    } shots[] = {
        {dropped, filled, selected},     // the drop moved the highlight
        // A new window shows both filled; none selected, since the drop only
        // moved the highlight and the current program (0) holds no preset.
        {reopened, filled, filled},
        {programmed, selected, filled},  // program 5
    };
    const auto slotPixel = [&](const PngPicture& picture, int slot) {
        return picture.at(bankLeft + 4, bankTop + slot * slotStep + slotHeight / 2);
    };
    for (const Shot& shot : shots) {
        const PngPicture picture(shot.path);
        ASSERT_GT(picture.width, bankLeft + slotWidth) << shot.path;
        EXPECT_EQ(slotPixel(picture, nameSlot), shot.nameSlotLook) << shot.path;
        EXPECT_EQ(slotPixel(picture, resultSlot), shot.resultSlotLook) << shot.path;
        for (int slot : {0, 1, 3, 4, 6})
            EXPECT_EQ(slotPixel(picture, slot), empty) << shot.path << " slot " << slot;
    }
}
