// Kel.so's toolbar driven through the X server in kel-play --gui, over
// EditorHome with a bank kel-bank wrote: what a drag on the output level
// does to the sound Kel renders.
#include "X11Fixtures.h"

#include "support/EditorHome.h"
#include "support/PluginHome.h"
#include "support/ProgramRun.h"
#include "support/WavImage.h"

#include <Poco/Util/PropertyFileConfiguration.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

constexpr double rate = 44100;

std::size_t frame(double seconds)
{
    return static_cast<std::size_t>(std::lround(seconds * rate));
}

} // namespace

// The test instrument's note before and after a drag from the middle of the
// level control to a quarter of its height: level 0.25, a gain of 2^-2.
TEST(KelPlayKelToolbar, ADragOnTheLevelLowersThePeakByItsGain)
{
    XvfbServer server(1280, 800);
    EditorHome home;
    const std::string bank = home.home().root() + "/bank.chunk";
    const std::string wav = home.home().root() + "/kel.wav";
    const ProgramRun banked =
        ProgramRun::start(PluginHome::bankProgramPath(), {"-o", bank, "-n", "1", "Test Synth"});
    ASSERT_EQ(banked.code, 0) << banked.errors;

    Poco::AutoPtr<Poco::Util::PropertyFileConfiguration> skin(
        new Poco::Util::PropertyFileConfiguration(home.skinFolder() + "skin.properties"));
    const auto pair = [&](const std::string& key, int& a, int& b) {
        const std::string value = skin->getString(key);
        a = std::stoi(value.substr(0, value.find('x')));
        b = std::stoi(value.substr(value.find('x') + 1));
    };
    int left = 0, top = 0, width = 0, height = 0;
    pair("GlobalLevel.position", left, top);
    pair("GlobalLevel.size", width, height);
    ASSERT_EQ(height % 4, 0);
    const int x = left + width / 2;
    const std::string drag = "2 drag " + std::to_string(x) + " " + std::to_string(top + height / 2) + " " +
                             std::to_string(x) + " " + std::to_string(top + height * 3 / 4);

    const ProgramRun run = ProgramRun::start(
        PluginHome::playProgramPath(),
        {PluginHome::kelLibraryPath(), "--gui", "-c", bank, "-s", "7", "-o", wav, "-e",
         "0 program 0; 0.5 on 69 127; 1.2 off 69; 5.5 on 69 127; 6.2 off 69", "--actions", drag},
        home.home().root(), {{"DISPLAY", server.display()}});
    ASSERT_EQ(run.code, 0) << run.errors << run.output;
    const WavImage image = WavImage::read(wav);
    ASSERT_TRUE(image.valid) << image.problem;
    const float before = image.peak(frame(0.5), frame(1.2));
    const float after = image.peak(frame(5.5), frame(6.2));
    ASSERT_GT(before, 0.01f);
    EXPECT_NEAR(after / before, 0.25f, 0.01f) << before << " then " << after;
}
