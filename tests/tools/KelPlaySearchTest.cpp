// Kel.so in kel-play --gui over the editor tests' home, under an X server of
// the test's own: a name typed into the search box narrows the results to
// one preset, a click on it makes it current, and while a note is held a
// preset of the other test instrument chosen the same way takes over. The
// held note rings out on the instrument it started on; the note after the
// switch sounds on the new preset.
#include "KelPlaySkin.h"
#include "X11Fixtures.h"

#include "support/EditorHome.h"
#include "support/PluginHome.h"
#include "support/ProgramRun.h"
#include "support/ShotPath.h"
#include "support/WavImage.h"

#include <cmath>
#include <complex>
#include <string>

namespace {

constexpr double rate = 44100;

std::size_t frameAt(double seconds)
{
    return static_cast<std::size_t>(std::lround(seconds * rate));
}

// The amplitude of the sine of frequency in samples over [from, to) seconds.
double amplitudeOf(const std::vector<float>& samples, double frequency, double from, double to)
{
    std::complex<double> sum = 0;
    const std::size_t first = frameAt(from), end = std::min(frameAt(to), samples.size());
    for (std::size_t n = first; n < end; ++n)
        sum += static_cast<double>(samples[n]) * std::polar(1.0, -2 * M_PI * frequency * static_cast<double>(n) / rate);
    return end > first ? 2 * std::abs(sum) / static_cast<double>(end - first) : 0;
}

} // namespace

TEST(KelPlaySearch, AResultClickedWhileANoteIsHeldTakesOverAndTheOldInstrumentRingsOut)
{
    XvfbServer server(1280, 800);
    EditorHome home;
    const std::string skinFolder = home.skinFolder();
    const SkinProperties skin = skinProperties(skinFolder);
    const std::string firstResult = firstResultPoint(*skin);

    // "Abyss Lead" is on keltestsynth (release 0.05 s, level 1: amplitude
    // 0.25), "Abend Lead" on keltestsynth-chunks (release 0.9 s, level 0.3:
    // amplitude 0.075). Note 69 is 440 Hz, note 76 659.26 Hz.
    const std::string shot = shotPath("kel-play-search-switched");
    const std::string wav = home.home().root() + "/kel.wav";
    const ProgramRun run = ProgramRun::start(
        PluginHome::playProgramPath(),
        {PluginHome::kelLibraryPath(), "--gui", "--skin", skinFolder, "-s", "7", "-o", wav, "-e",
         "2 on 69 127; 4.5 off 69; 4 on 76 127; 5.5 off 76", "--actions",
         "0.5 click TextSearchBox\n0.8 type abyss\n1.3 click " + firstResult +
             "\n2.3 click TextSearchBox\n2.6 type abend\n3.1 click " + firstResult + "\n3.8 shot " + shot},
        home.home().root(), {{"DISPLAY", server.display()}});
    ASSERT_EQ(run.code, 0) << run.errors << run.output;
    const WavImage image = WavImage::read(wav);
    ASSERT_TRUE(image.valid) << image.problem;
    const std::vector<float>& out = image.samples[0];
    const double a4 = 440.0, e5 = 440.0 * std::pow(2.0, 7.0 / 12.0);

    // Held across the click at 3.1 s, note 69 stays on the first preset's
    // instrument, as loud as before, until its release at 4.5 s.
    EXPECT_NEAR(amplitudeOf(out, a4, 2.2, 3.0), 0.25, 0.01);
    EXPECT_NEAR(amplitudeOf(out, a4, 3.7, 4.4), 0.25, 0.01);
    // Note 76 after the click sounds on the second preset.
    EXPECT_NEAR(amplitudeOf(out, e5, 4.1, 4.4), 0.075, 0.005);
    // The old instrument's short release: gone 0.1 s after the note off,
    // while the new preset's note goes on alone and dominates.
    EXPECT_LT(amplitudeOf(out, a4, 4.6, 5.4), 0.002);
    EXPECT_NEAR(amplitudeOf(out, e5, 4.6, 5.4), 0.075, 0.005);
    // and rings out over its own long release.
    EXPECT_GT(amplitudeOf(out, e5, 5.7, 5.9), 0.03);
}
