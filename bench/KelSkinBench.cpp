// Times what a hostile skin costs the host's GUI thread: reading a skin whose
// title is 10 MB of text, and asking for bitmaps that are a FIFO, a folder,
// a 20,000 x 20,000 PNG of 1.6 MB and a truncated PNG. Each case runs from a
// fresh skin store (nothing cached); prints the median and the worst of R
// runs and the growth of the peak resident size over all of them.
//
//   kel_skin_bench [--runs R]   (default 20)
//
// Nothing here should come near 100 ms: a refused bitmap is decided by a
// stat and its 24 header bytes.
#include "core/KelConfiguration.h"
#include "core/Singleton.h"
#include "support/PngFiles.h"
#include "toolkit/CBitmapEx.h"
#include "toolkit/GuiProperties.h"

#include <Poco/File.h>
#include <Poco/Logger.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

long peakResidentKilobytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, 7, "VmHWM:\t") == 0)
            return std::stol(line.substr(7));
    return 0;
}

double milliseconds(const std::function<void()>& run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 20;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[++i]));
    Poco::Logger::get("Kel").setLevel(Poco::Message::PRIO_FATAL);

    char pattern[] = "/tmp/kel-skin-bench.XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    const std::string folder = std::string(pattern) + "/";
    writeFile(folder + "skin.properties", "Box.title = " + std::string(10 * 1024 * 1024, 'x') + "\n");
    writeFile(folder + "colors.properties", "");
    ::mkfifo((folder + "pipe.png").c_str(), 0600);
    ::mkdir((folder + "folder.png").c_str(), 0700);
    writeFile(folder + "huge.png", PngFiles::blackSquare(20000));
    const std::string small = PngFiles::blackSquare(64);
    writeFile(folder + "cut.png", small.substr(0, small.size() / 2));
    skinFolder = folder;

    struct Case {
        const char* name;
        bool readsTheSkin;   // else the store is read before the clock starts
        std::function<void()> run;
    };
    auto bitmap = [](const char* file) {
        return [file] {
            if (CBitmapEx* b = Vantor::GuiProperties::instance()->getBitmap("Frame.background", file))
                b->forget();
        };
    };
    const Case cases[] = {
        {"skin with a 10 MB title", true, [] { Vantor::GuiProperties::instance(); }},
        {"bitmap that is a FIFO", false, bitmap("pipe.png")},
        {"bitmap that is a folder", false, bitmap("folder.png")},
        {"20000 x 20000 PNG", false, bitmap("huge.png")},
        {"truncated PNG", false, bitmap("cut.png")},
    };
    const long peakBefore = peakResidentKilobytes();
    std::printf("%-28s %10s %10s\n", "case", "p50 ms", "max ms");
    for (const Case& c : cases) {
        std::vector<double> times;
        for (int i = 0; i < runs; ++i) {
            cleanupSingletons();
            if (!c.readsTheSkin)
                Vantor::GuiProperties::instance();
            times.push_back(milliseconds(c.run));
        }
        std::sort(times.begin(), times.end());
        std::printf("%-28s %10.3f %10.3f\n", c.name, times[times.size() / 2], times.back());
    }
    cleanupSingletons();
    std::printf("peak resident size grew by %ld KB\n", peakResidentKilobytes() - peakBefore);
    Poco::File(folder).remove(true);
    return 0;
}
