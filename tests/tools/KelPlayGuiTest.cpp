// kel-play --gui as a user runs it under an X server of the test's own:
// Nekobi's editor shown in a window titled with its product and drawn
// (pictures kept in the build tree's gui-shots folder) while it sounds,
// actions reaching the editor through the X server, and the window
// manager's close ending the run early with the WAV of what was rendered.
#include "X11Fixtures.h"

#include "support/PluginHome.h"
#include "support/ProgramRun.h"
#include "support/ShotPath.h"
#include "support/TempHome.h"
#include "support/WavImage.h"

#include <Poco/File.h>

#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <set>
#include <thread>

namespace {

const std::string nekobi = "/usr/lib/vst/Nekobi-vst.so";

// The pixels of a PNG file (0xRRGGBB), row by row; empty when unreadable.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    explicit Picture(const std::string& path)
    {
        cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
        if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
            width = cairo_image_surface_get_width(surface);
            height = cairo_image_surface_get_height(surface);
            const int stride = cairo_image_surface_get_stride(surface);
            const unsigned char* data = cairo_image_surface_get_data(surface);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    pixels.push_back(reinterpret_cast<const std::uint32_t*>(data + y * stride)[x] & 0xFFFFFF);
        }
        cairo_surface_destroy(surface);
    }
    // The distinct colours of the rectangle [left, right) x [top, bottom).
    std::set<std::uint32_t> colours(int left, int top, int right, int bottom) const
    {
        std::set<std::uint32_t> found;
        for (int y = top; y < bottom && y < height; ++y)
            for (int x = left; x < right && x < width; ++x)
                found.insert(pixels[static_cast<std::size_t>(y) * width + x]);
        return found;
    }
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

double decibels(float peak)
{
    return 20.0 * std::log10(static_cast<double>(peak));
}

class KelPlayGui : public testing::Test {
protected:
    ProgramRun play(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), {nekobi, "--gui"});
        return ProgramRun::start(PluginHome::playProgramPath(), arguments, folder.root(),
                                 {{"DISPLAY", server.display()}});
    }

    XvfbServer server{1024, 768};
    TempHome folder{false};
};

TEST_F(KelPlayGui, NekobiShowsItsEditorWhileItSounds)
{
    const std::string shot = shotPath("kel-play-nekobi");
    const std::string wav = folder.root() + "/nekobi.wav";
    const ProgramRun run = play({"-s", "2", "--screenshot", shot, "-o", wav, "-e", "0 on 48 110; 1.5 off 48"});
    ASSERT_EQ(run.code, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    const Picture picture(shot);
    ASSERT_FALSE(picture.pixels.empty()) << shot;
    // The editor's own size, and its drawing: far more than a backdrop.
    EXPECT_EQ(run.output.find("shot " + shot + ": " + std::to_string(picture.width) + " x " +
                              std::to_string(picture.height)) != std::string::npos,
              true)
        << run.output;
    EXPECT_GT(picture.width, 300);
    EXPECT_GT(picture.height, 50);
    EXPECT_GT(picture.colours(0, 0, picture.width, picture.height).size(), 50u);

    const WavImage image = WavImage::read(wav);
    ASSERT_TRUE(image.valid) << image.problem;
    EXPECT_EQ(image.frames(), 2u * 44100);
    EXPECT_GT(decibels(image.peak()), -40.0);
}

TEST_F(KelPlayGui, ActionsReachTheEditorThroughTheServer)
{
    // Dragging the cutoff knob up turns it; the shots before and after show it.
    const std::string before = shotPath("kel-play-nekobi-before");
    const std::string after = shotPath("kel-play-nekobi-after");
    const ProgramRun run = play({"-s", "2", "-o", folder.root() + "/x.wav", "--actions",
                                 "0.2 shot " + before + "\n0.5 drag 205 62 205 12; 0.5 wheel 340 62 -6\n1 shot " +
                                     after + "\n9 click 1 1"});
    ASSERT_EQ(run.code, 0) << run.errors;
    EXPECT_NE(run.output.find("1 action after the end were not done"), std::string::npos) << run.output;
    const Picture first(before), second(after);
    ASSERT_FALSE(first.pixels.empty());
    ASSERT_EQ(first.pixels.size(), second.pixels.size());
    auto changed = [&](int left, int top, int right, int bottom) {
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                if (first.at(x, y) != second.at(x, y))
                    return true;
        return false;
    };
    EXPECT_TRUE(changed(185, 45, 230, 85)) << "the cutoff knob turned";
    EXPECT_TRUE(changed(320, 45, 365, 85)) << "the wheel turned the envelope knob";
    EXPECT_FALSE(changed(470, 45, 515, 85)) << "the accent knob was left alone";
}

TEST_F(KelPlayGui, WindowManagersCloseEndsTheRunCleanly)
{
    const std::string wav = folder.root() + "/closed.wav";
    ProgramRun run;
    std::thread player([&] { run = play({"-s", "120", "-o", wav, "-e", "0 on 48 110"}); });
    XClient manager(server.display());
    const Window window = manager.waitForWindow("Nekobi");
    ASSERT_NE(window, 0u) << "a window titled with the product";
    XWindowAttributes attributes;
    XGetWindowAttributes(manager.get(), window, &attributes);
    EXPECT_GT(attributes.width, 300);

    askToClose(manager.get(), window);
    player.join();

    ASSERT_EQ(run.code, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    const std::string::size_type said = run.output.find("the window was closed at ");
    ASSERT_NE(said, std::string::npos) << run.output;
    const double closedAt = std::atof(run.output.c_str() + said + 25);
    // The WAV file holds what was rendered until the close: maybe nothing
    // yet, never the whole length.
    const WavImage image = WavImage::read(wav);
    ASSERT_TRUE(image.valid) << image.problem;
    EXPECT_NEAR(static_cast<double>(image.frames()) / 44100, closedAt, 0.001);
    EXPECT_LT(image.frames(), 120u * 44100) << "ended at the close, not at the end";
}

// A display without the extension every action needs: one line, nothing played.
TEST(KelPlayGuiRefusal, DisplayWithoutXTest)
{
    XvfbServer server(640, 480, {"-extension", "XTEST"});
    TempHome folder(false);
    const ProgramRun run = ProgramRun::start(PluginHome::playProgramPath(),
                                             {nekobi, "--gui", "-o", folder.root() + "/x.wav"}, folder.root(),
                                             {{"DISPLAY", server.display()}});
    EXPECT_EQ(run.code, 69);
    EXPECT_EQ(run.errorLines(), std::vector<std::string>{"kel-play: the X display " + server.display() +
                                                         " has no XTEST extension; --gui needs one with it"});
    EXPECT_EQ(run.output, "");
    EXPECT_FALSE(Poco::File(folder.root() + "/x.wav").exists());
}

} // namespace
