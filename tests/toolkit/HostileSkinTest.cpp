// Skins written to harm the host: every number, colour, text and bitmap a
// skin gives is checked where it is read, so that each hostile value ends in
// a clean error or a fallback with one log line, and none of them makes the
// process grow by more than a skin's worth of memory.
#include "toolkit/GuiProperties.h"

#include "GuiFixtures.h"
#include "platform/gui/CFontDesc.h"
#include "platform/gui/GuiErrors.h"
#include "support/DbHome.h"
#include "support/PngFiles.h"
#include "support/SkinFolder.h"
#include "toolkit/CBitmapEx.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

using namespace VSTGUI;
using Vantor::GuiProperties;

namespace {

// The second field of statm is the resident size in pages, so it is multiplied by the page size to
// give bytes. Both numbers start at 0, so the result is 0 where the file cannot be read.
long residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// The peak of the resident size since the last reset, which starts it from
// the size now.
void resetPeakResident()
{
    // The kernel takes a 5 written here as the order to reset VmHWM, the mark that
    // peakResidentBytes reads. The stream is a temporary and closes at the end of the statement,
    // so the reset has been sent when the function returns.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Finds the VmHWM line, whose number is in kB: "VmHWM:   51200 kB" gives 52428800 bytes. stol
// skips the blanks before the number and stops at the unit after it. Without such a line the
// answer is 0.
long peakResidentBytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, 7, "VmHWM:\t") == 0)
            return std::stol(line.substr(7)) * 1024;
    return 0;
}

// A bitmap read as a widget's record reads it: "WxH", or "absent".
std::string bitmapOutcome(const std::string& key)
{
    GuiProperties* store = GuiProperties::instance();
    CBitmapEx* bitmap = store->getBitmap(key, store->getString(key));
    // A null bitmap and one that exists but did not load both count as "absent". The sizes are
    // cast to int so that the text reads "64x64", without decimals.
    std::string text = bitmap && bitmap->isLoaded() ? std::to_string(static_cast<int>(bitmap->getWidth())) + "x" +
                                                          std::to_string(static_cast<int>(bitmap->getHeight()))
                                                    : "absent";
    // The text is complete before the bitmap is released, as its size cannot be asked for after
    // that.
    if (bitmap)
        bitmap->forget();
    return text;
}

} // namespace

// Runs one table of skins through the same steps: make the skin, prepare its folder, read one
// value, then compare the outcome and the log. The memory check at the end covers the whole table
// at once.
TEST(HostileSkinTest, EachHostileValueIsACleanErrorOrAFallbackWithOneLogLine)
{
    const std::string tenMegabytes(10 * 1024 * 1024, 'x');
    // A single-colour image compresses very well, which is the point of the case: 20000 x 20000
    // pixels of 4 bytes are 1.6 GB once decoded, from a file that the next line holds below 2 MB.
    const std::string hugePng = PngFiles::blackSquare(20000);
    ASSERT_LT(hugePng.size(), 2u * 1024 * 1024) << "a small file for a 1.6 GB image";
    struct Case {
        const char* name;
        std::string skin;
        // Runs when the skin's folder exists and before anything is read, for what the skin text
        // cannot express, such as a FIFO, a folder or an image file.
        std::function<void(const SkinFolder&)> prepare;
        std::function<std::string()> read;
        std::string expected;
        std::string logged;   // a part of the one log line
    };
    // The returned function keeps just the pointer to the key, which is enough because the keys in
    // the table are string literals. 64 is the upper limit that the expected messages name.
    auto count = [](const char* key) {
        return [key] { return std::to_string(GuiProperties::instance()->getCount(key, 2, 64)); };
    };
    auto color = [](const char* key) { return [key] { return colorText(GuiProperties::instance()->readColor(key)); }; };
    auto none = [](const SkinFolder&) {};
    // An expected text such as "Syntax error: ..." is an exception's name and message, so that row
    // must throw. "absent" and "1024" are fallbacks: the read returns normally, with no bitmap or
    // with a shortened title.
    const Case cases[] = {
        {"no columns", "List.colums = 0\n", none, count("List.colums"), "Out of range: List.colums = 0, not 1 to 64",
         "List.colums = 0"},
        {"negative columns", "List.colums = -3\n", none, count("List.colums"),
         "Out of range: List.colums = -3, not 1 to 64", "List.colums = -3"},
        {"a million columns", "List.colums = 1000000\n", none, count("List.colums"),
         "Out of range: List.colums = 1000000, not 1 to 64", "List.colums = 1000000"},
        {"a FIFO for a bitmap", "Frame.background = pipe.png\n",
         [](const SkinFolder& skin) { ASSERT_EQ(0, ::mkfifo((skin.path() + "pipe.png").c_str(), 0600)); },
         [] { return bitmapOutcome("Frame.background"); }, "absent", "pipe.png not loaded: not a regular file"},
        {"a folder for a bitmap", "Frame.background = folder.png\n",
         [](const SkinFolder& skin) { ASSERT_EQ(0, ::mkdir((skin.path() + "folder.png").c_str(), 0700)); },
         [] { return bitmapOutcome("Frame.background"); }, "absent", "folder.png not loaded: not a regular file"},
        {"a 20000 x 20000 image", "Frame.background = huge.png\n",
         [&](const SkinFolder& skin) { skin.write("huge.png", hugePng); },
         [] { return bitmapOutcome("Frame.background"); }, "absent",
         "huge.png not loaded: its image of 20000 x 20000 pixels exceeds 8192 x 8192"},
        {"a truncated image", "Frame.background = cut.png\n",
         [](const SkinFolder& skin) {
             // Half of a real PNG file begins as a valid image and then breaks off. The expected
             // log text stops after "not loaded: ", so the decoder's own wording may change
             // without breaking the row.
             const std::string whole = PngFiles::blackSquare(64);
             skin.write("cut.png", whole.substr(0, whole.size() / 2));
         },
         [] { return bitmapOutcome("Frame.background"); }, "absent", "cut.png not loaded: "},
        {"a 10 MB title", "Box.title = " + tenMegabytes + "\n", none,
         [] { return std::to_string(GuiProperties::instance()->getString("Box.title").size()); }, "1024",
         "Skin value Box.title of 10485760 bytes cut to 1024"},
        {"a long title of continued lines",
         "Box.title = " + std::string(800, 'x') + "\\\n" + std::string(800, 'y') + "\n", none,
         [] { return std::to_string(GuiProperties::instance()->getString("Box.title").size()); }, "1024",
         "Skin value Box.title of 1600 bytes cut to 1024"},
        {"a FIFO for the skin file", "",
         [](const SkinFolder& skin) {
             // mkfifo fails on a name that exists, so the ordinary skin file has to go first. A
             // plain open of a FIFO for reading waits for a writer, and there is none here: a
             // store that opened the file before checking its kind would hang the test.
             skin.remove("skin.properties");
             ASSERT_EQ(0, ::mkfifo((skin.path() + "skin.properties").c_str(), 0600));
         },
         [] { return std::to_string(GuiProperties::instance()->getInt("Box.radius", 0)); },
         "Cannot open file: <skin>//skin.properties: not a regular file", "skin.properties: not a regular file"},
        {"a short colour", "Box.color = #12\n", none, color("Box.color"), "Syntax error: Box.color = #12",
         "Box.color = #12"},
        {"a colour with trailing text", "Box.color = #FF0000zz\n", none, color("Box.color"),
         "Syntax error: Box.color = #FF0000zz", "Box.color = #FF0000zz"},
        {"a long colour", "Box.color = #" + std::string(500, 'x') + "\n", none, color("Box.color"),
         "Syntax error: Box.color = #" + std::string(39, 'x') + "...", "Box.color = #xxx"},
        {"a bad font word", "Box.font = DejaVu Sans-11-heavy\n", none,
         [] {
             GuiProperties* store = GuiProperties::instance();
             // A throw from getFont skips both the release and the return below, so the outcome
             // "font" appears just when the bad word was accepted, and then differs from the
             // expected text.
             store->getFont("Box.font", store->getString("Box.font"))->forget();
             return std::string("font");
         },
         "Syntax error: Box.font = DejaVu Sans-11-heavy", "Box.font = DejaVu Sans-11-heavy"},
        {"a bad number", "Box.radius = round\n", none,
         [] { return std::to_string(GuiProperties::instance()->getInt("Box.radius", 0)); },
         "Syntax error: Box.radius", "Box.radius"},
    };
    // Measured after the table is built, so that the 10 MB title, its copies in the rows and the
    // PNG data belong to the starting size and not to the growth.
    const long before = residentBytes();
    resetPeakResident();
    for (const Case& c : cases) {
        SkinFolder skin(c.skin);
        c.prepare(skin);
        // The capture starts after prepare, so the lines counted below come from the read and from
        // reporting its error.
        DbLogCapture log;
        Vantor::gui::resetReportedErrors();
        // An error is logged once where the editor catches it, as the
        // toolkit's guard does; a fallback logs where it falls back.
        std::string outcome;
        try {
            outcome = c.read();
        } catch (const Poco::Exception& e) {
            // The report is made inside the handler, while there still is a current exception to
            // report.
            outcome = std::string(e.name()) + ": " + e.message();
            Vantor::gui::reportCurrentException("skin");
        }
        const std::size_t folder = outcome.find(skin.path());
        if (folder != std::string::npos)
            outcome.replace(folder, skin.path().size(), "<skin>/");
        EXPECT_EQ(c.expected, outcome) << c.name;
        const auto lines = log.matching("");
        EXPECT_EQ(1u, lines.size()) << c.name;
        for (const std::string& line : lines) {
            EXPECT_NE(std::string::npos, line.find(c.logged)) << c.name << ": " << line;
            // Keeps a hostile value from flooding the log: neither the 10 MB title nor the
            // 500-character colour may be written out whole. The colour's message, for instance,
            // shows "#" and 39 characters, then "...".
            EXPECT_LT(line.size(), 300u) << c.name;
        }
    }
    // The peak is compared, not the present size, because memory taken and given back within one
    // case would no longer show here. Decoding the 1.6 GB image would exceed the 100 MB by far.
    EXPECT_LT(peakResidentBytes() - before, 100L * 1024 * 1024);
}
