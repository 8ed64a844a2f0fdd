// The plug-in folder scan: which files of a folder list are collected
// (blanks, letter case, Kel's own library, a symbolic link loop, a folder
// that is not there), what the scan makes of a probe's reply (fake probes:
// small scripts standing in for vstprobe64), a probe that hangs or cannot
// start, skipping and stopping, and the real probe against loading the same
// libraries in this process.
#include "plugin/PluginDirectoryScanner.h"
#include "plugin/PluginLoader.h"
#include "core/KelDB.h"
#include "platform/os/DialogService.h"
#include "support/DbHome.h"
#include "support/PluginHome.h"
#include "support/ScanEvents.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <Poco/File.h>
#include <Poco/Path.h>
#include <Poco/Thread.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cerrno>
#include <dlfcn.h>
#include <csignal>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// A scratch folder with files, folders and links made by relative path.
class Tree {
public:
    Tree() : root(home.root() + "/tree") { Poco::File(root).createDirectories(); }
    std::string path(const std::string& relative) const { return root + "/" + relative; }
    std::string file(const std::string& relative, const std::string& content = "x") const
    {
        Poco::File(Poco::Path(path(relative)).parent()).createDirectories();
        TempHome::writeFile(path(relative), content);
        return path(relative);
    }
    void folder(const std::string& relative) const { Poco::File(path(relative)).createDirectories(); }
    void link(const std::string& relative, const std::string& target) const
    {
        ASSERT_EQ(::symlink(target.c_str(), path(relative).c_str()), 0) << relative;
    }
    // An executable shell script.
    std::string script(const std::string& relative, const std::string& body) const
    {
        const std::string at = file(relative, "#!/bin/sh\n" + body + "\n");
        ::chmod(at.c_str(), 0755);
        return at;
    }

private:
    TempHome home{false};
    std::string root;
};

std::string probeFolder()
{
    return Poco::Path(PluginHome::kelLibraryPath()).parent().toString();
}

Lines sorted(Lines lines)
{
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Runs one pass of the scanner as the scan link does and waits for its end.
void runScan(PluginDirectoryScanner& scanner)
{
    scanner.start();
    scanner.wait();
}

} // namespace

TEST(PluginFolders, CollectsEachLibraryOnceInListOrder)
{
    Tree tree;
    tree.file("a/One.so");
    tree.file("a/two.SO");          // the extension in capitals
    tree.file("a/Kel.so");          // the plug-in's own library: never probed
    tree.file("a/kel.so");          // another letter case: probed
    tree.file("a/readme.txt");
    tree.file("a/libfoo.so.1");     // last extension not so
    tree.file("a/so");
    tree.file("a/sub/Deep.so");
    tree.file("a/sub/plugins.so/Inner.so");   // a folder named like a library is a folder
    tree.link("a/sub/up", "..");    // a loop back to a
    tree.link("a/gone.so", "nowhere.so");
    tree.file("b/Three.so");
    tree.link("b/again", tree.path("a"));   // a folder already listed

    DbLogCapture log;
    PluginDirectoryScanner scanner(probeFolder());
    scanner.prepareScanDirectories("  " + tree.path("a") + "  ; ;" + tree.path("b") + " ;\t" + tree.path("missing"));

    const Lines fromA = {tree.path("a/One.so"), tree.path("a/kel.so"), tree.path("a/sub/Deep.so"),
                         tree.path("a/sub/plugins.so/Inner.so"), tree.path("a/two.SO")};
    ASSERT_EQ(scanner.paths.size(), fromA.size() + 1);
    EXPECT_EQ(sorted(Lines(scanner.paths.begin(), scanner.paths.begin() + 5)), fromA);
    EXPECT_EQ(scanner.paths.back(), tree.path("b/Three.so"));
    // A configured folder that is not there is no fault: one information line.
    EXPECT_EQ(log.matching("***"), Lines{});
    EXPECT_EQ(log.matching(tree.path("missing"), Poco::Message::PRIO_INFORMATION),
              Lines{"Plug-in folder " + tree.path("missing") + " does not exist: not scanned"});
    EXPECT_EQ(log.matching(tree.path("missing")).size(), 1u);
    EXPECT_EQ(scanner.nextIndex, 0);

    // One that cannot be listed (a file in its place) is.
    scanner.prepareScanDirectories(tree.file("c/plain.so"));
    EXPECT_EQ(scanner.paths.size(), fromA.size() + 1);
    EXPECT_EQ(log.matching("*** Error in recursivePrepareScanDirectory", Poco::Message::PRIO_ERROR).size(), 1u);
    EXPECT_EQ(log.matching(tree.path("c/plain.so"), Poco::Message::PRIO_ERROR).size(), 1u);
}

TEST(PluginScan, ReplyOfTheProbeGivesCodeAndId)
{
    struct Case {
        const char* name;
        const char* probe;   // script body
        long timeoutMs;
        const char* result;  // code and unique ID
    } cases[] = {
        {"instrument", "echo '{\"scanCode\":0,\"pluginId\":1234}'", 20000, "0 1234"},
        {"blanks and a second line", "printf ' \\n{\"pluginId\": -5, \"scanCode\": 0}\\ntrailing'", 20000, "0 -5"},
        {"scanCode absent", "echo '{\"pluginId\":77}'", 20000, "0 77"},
        {"pluginId absent", "echo '{\"scanCode\":0}'", 20000, "0 0"},
        // The probe's verdicts on a library that is no plug-in (it cannot be
        // loaded, has no entry, its entry gives no effect), on an effect, and
        // a code the probe never gives.
        {"scanCode 1", "echo '{\"scanCode\":1}'", 20000, "5 0"},
        {"scanCode 2", "echo '{\"scanCode\":2,\"error\":\"no entry point\"}'", 20000, "5 0"},
        {"scanCode 3", "echo '{\"scanCode\":3,\"pluginId\":1234}'", 20000, "5 0"},
        {"scanCode 4", "echo '{\"scanCode\":4,\"pluginId\":1234}'", 20000, "3 0"},
        {"scanCode 9", "echo '{\"scanCode\":9,\"pluginId\":1234}'", 20000, "1 0"},
        {"scanCode not a number", "echo '{\"scanCode\":\"0\",\"pluginId\":1234}'", 20000, "1 0"},
        {"an array", "echo '[0,1234]'", 20000, "1 0"},
        {"not JSON", "echo 'Segmentation fault'", 20000, "1 0"},
        {"cut short", "printf '{\"scanCode\":0,\"plug'", 20000, "1 0"},
        {"nothing", "exit 0", 20000, "1 0"},
        {"probe crashes", "kill -SEGV $$", 20000, "1 0"},
        {"probe hangs", "sleep 30", 300, "2 0"},
        {"answers, then hangs", "echo '{\"scanCode\":0,\"pluginId\":1}'; exec sleep 30", 300, "2 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree;
        const std::string library = tree.file("plugins/Synth.so");
        tree.script("probe/vstprobe64", "echo \"$#:$1\" > \"$(dirname \"$0\")/arguments\"\n" + std::string(c.probe));

        ScanEvents events;
        PluginDirectoryScanner scanner(tree.path("probe"), c.timeoutMs);
        scanner.prepareScanDirectories(tree.path("plugins"));
        runScan(scanner);

        EXPECT_EQ(events.lines(), (Lines{"started", "scanning " + library,
                                         "result " + library + " " + c.result, "finished"}));
        EXPECT_EQ(TempHome::readFile(tree.path("probe/arguments")), "1:" + library + "\n");
    }
}

TEST(PluginScan, HangingProbeIsKilledWithWhatItStartedAndReaped)
{
    Tree tree;
    tree.script("probe/vstprobe64", "echo $$ > \"$(dirname \"$0\")/pid\"\n"
                                    "sleep 60 &\n"
                                    "echo $! > \"$(dirname \"$0\")/child\"\n"
                                    "wait");
    SinglePluginScanner probe(tree.path("probe"), 500);
    picojson::value value(std::int32_t(42));
    EXPECT_EQ(probe.scan(tree.path("any.so"), value), SinglePluginScanner::timeout);
    EXPECT_TRUE(value.is<std::int32_t>()) << "a time-out leaves the value alone";

    const pid_t pid = std::stoi(TempHome::readFile(tree.path("probe/pid")));
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH) << "the probe is gone and reaped";
    // The probe's own child got the kill too. A kill takes effect
    // asynchronously: it ends (gone, or a zombie waiting for init) soon after.
    const pid_t child = std::stoi(TempHome::readFile(tree.path("probe/child")));
    const auto ended = [child] {
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        std::string pidText, command, state;
        return !(stat >> pidText >> command >> state) || state == "Z" || state == "X";
    };
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ended() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(ended()) << "the probe's child still runs";
}

TEST(PluginScan, ProbeThatCannotStartFailsAndTheScanGoesOn)
{
    Tree tree;
    const std::string first = tree.file("one/A.so");
    const std::string second = tree.file("two/B.so");
    tree.folder("probe");   // no vstprobe64 in it
    tree.file("notexec/vstprobe64", "{\"scanCode\":0}");   // not executable

    for (const std::string& folder : {tree.path("probe"), tree.path("notexec")}) {
        SCOPED_TRACE(folder);
        ScanEvents events;
        PluginDirectoryScanner scanner(folder);
        scanner.prepareScanDirectories(tree.path("one") + ";" + tree.path("two"));
        runScan(scanner);
        EXPECT_EQ(events.lines(), (Lines{"started", "scanning " + first, "result " + first + " 1 0",
                                         "scanning " + second, "result " + second + " 1 0", "finished"}));
    }
}

TEST(PluginScan, SkippedLibrariesGetNoResultAndAStopHoldsUntilTheNextRun)
{
    Tree tree;
    tree.script("probe/vstprobe64", "echo '{\"scanCode\":0,\"pluginId\":9}'");
    const Lines libraries = {tree.file("1/A.so"), tree.file("2/B.so"), tree.file("3/C.so")};
    PluginDirectoryScanner scanner(tree.path("probe"));
    scanner.prepareScanDirectories(tree.path("1") + ";" + tree.path("2") + ";" + tree.path("3"));

    {
        ScanEvents events;
        events.skip = {libraries[1]};
        // Stopping during the first library ends the run before the second.
        events.onScanning = [&](const std::string& path) {
            if (path == libraries[0])
                scanner.stop();
        };
        runScan(scanner);
        EXPECT_EQ(events.lines(), (Lines{"started", "scanning " + libraries[0], "result " + libraries[0] + " 0 9",
                                         "finished"}));
        EXPECT_EQ(scanner.nextIndex, 1);
    }
    {
        ScanEvents events;
        events.skip = {libraries[1]};
        runScan(scanner);
        EXPECT_EQ(events.lines(), (Lines{"started", "scanning " + libraries[1], "scanning " + libraries[2],
                                         "result " + libraries[2] + " 0 9", "finished"}));
    }
}

// POCO's default pool belongs to every module of the host's process: the scan
// runs on a thread of Kel's own.
TEST(PluginScan, RunsOnAThreadOfKelsOwnPool)
{
    Tree tree;
    tree.script("probe/vstprobe64", "echo '{\"scanCode\":0,\"pluginId\":9}'");
    tree.file("plugins/A.so");
    PluginDirectoryScanner scanner(tree.path("probe"));
    scanner.prepareScanDirectories(tree.path("plugins"));
    ScanEvents events;
    std::string thread;
    events.onScanning = [&](const std::string&) {
        thread = Poco::Thread::current() ? Poco::Thread::current()->getName() : "no POCO thread";
    };
    runScan(scanner);
    EXPECT_EQ(thread.rfind("Kel[", 0), 0u) << thread;
}

namespace {

struct ProbeCase {
    const char* name;
    std::string path;
};

void PrintTo(const ProbeCase& c, std::ostream* out)
{
    *out << c.name;
}

class RealProbe : public testing::TestWithParam<ProbeCase> {};

} // namespace

// The probe's answer against this process loading the same library: same
// unique ID, and success exactly for the instruments.
TEST_P(RealProbe, AgreesWithLoadingInProcess)
{
    const ProbeCase& c = GetParam();
    SinglePluginScanner probe(probeFolder());
    picojson::value reply;
    ASSERT_EQ(probe.scan(c.path, reply), SinglePluginScanner::ok);
    ASSERT_TRUE(reply.is<picojson::object>());
    const picojson::value& scanCode = reply.objectMember("scanCode");
    ASSERT_TRUE(scanCode.is<std::int32_t>());

    // Kept mapped after the loader unloads it, so that the leak check can
    // still name the library in its suppressions.
    void* pinned = ::dlopen(c.path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (pinned)
        ::dlclose(pinned);
    PluginLoader loader;
    if (loader.load(nullptr, c.path.c_str(), nullptr, true) != PluginLoader::loaded) {
        EXPECT_NE(scanCode.get<std::int32_t>(), 0);
        EXPECT_TRUE(reply.objectMember("error").is<std::string>());
        return;
    }
    loader.openAndProbe();
    const bool instrument = (loader.effect->flags & effFlagsIsSynth) != 0;
    EXPECT_EQ(scanCode.get<std::int32_t>() == 0, instrument);
    ASSERT_TRUE(reply.objectMember("pluginId").is<std::int32_t>());
    EXPECT_EQ(reply.objectMember("pluginId").get<std::int32_t>(), loader.effect->uniqueID);
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, RealProbe,
    testing::Values(ProbeCase{"Kars", "/usr/lib/vst/Kars-vst.so"}, ProbeCase{"Nekobi", "/usr/lib/vst/Nekobi-vst.so"},
                    ProbeCase{"ZynAddSubFX", "/usr/lib/vst/ZynAddSubFX.so"},
                    ProbeCase{"amsynth", "/usr/lib/vst/amsynth_vst.so"},
                    ProbeCase{"MVerb", "/usr/lib/vst/MVerb-vst.so"},
                    ProbeCase{"keltestsynth", PluginHome::testSynthPath()},
                    ProbeCase{"keltestsynth_paren", PluginHome::testSynthPath("keltestsynth-paren")},
                    ProbeCase{"entry_gives_null", PluginHome::testSynthPath("keltestsynth-null")},
                    ProbeCase{"entry_throws", PluginHome::testSynthPath("keltestsynth-throws")},
                    ProbeCase{"not_a_library", std::string(KEL_SOURCE_DIR) + "/README.md"}),
    [](const testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.name); });

// A library that crashes the probe: this process runs on, the file is stored
// as failed and the next scan offers it for the blacklist. Libraries that are
// no plug-in (no entry point, an entry that gives no effect) did not crash:
// each is stored with its own code, and neither probed again nor asked about.
TEST(PluginScan, OnlyALibraryThatCrashedTheProbeIsOfferedForTheBlacklist)
{
    DbHome home;
    home.openDatabase();
    std::unique_ptr<KelDB> db = home.openDatabase();
    auto dialogs = std::make_shared<Vantor::os::RecordingDialogService>();
    auto previous = Vantor::os::installDialogService(dialogs);

    Tree tree;
    tree.folder("plugins");
    const auto place = [&](const std::string& name, const std::string& variant) {
        Poco::File(PluginHome::testSynthPath(variant)).copyTo(tree.path("plugins/" + name));
        return tree.path("plugins/" + name);
    };
    const std::string crashing = place("Crashing.so", "keltestsynth-crash");
    const std::string working = place("Working.so", "keltestsynth");
    // Exports only "MAIN", which is no entry name a host looks for.
    const std::string noEntry = place("NoEntry.so", "keltestsynth-MAIN");
    const std::string noEffect = place("NoEffect.so", "keltestsynth-null");
    const auto stored = [](Poco::Int32 code) { return std::to_string(static_cast<Poco::UInt32>(code)); };

    {
        ScanEvents events;
        PluginDirectoryScanner scanner(probeFolder());
        scanner.prepareScanDirectories(tree.path("plugins"));
        runScan(scanner);
        EXPECT_EQ(sorted(events.results()), (Lines{"result " + crashing + " 1 0", "result " + noEffect + " 5 0",
                                                   "result " + noEntry + " 5 0",
                                                   "result " + working + " 0 " + std::to_string(0x4b547331)}));
    }
    EXPECT_EQ(home.rows("select PLUGIN_PATH, FXID, SCAN_RESULT from PLUGIN_SCAN order by PLUGIN_PATH"),
              crashing + "::" + stored(KelDB::scanFailed) + "," + noEffect + "::" + stored(KelDB::scanNotAPlugin) +
                  "," + noEntry + "::" + stored(KelDB::scanNotAPlugin) + "," + working + ":KTs1:0");

    dialogs->script({Vantor::os::DialogAnswer::Yes});
    {
        ScanEvents events;
        PluginDirectoryScanner scanner(probeFolder());
        scanner.prepareScanDirectories(tree.path("plugins"));
        runScan(scanner);
        EXPECT_EQ(events.results(), Lines{}) << "known libraries and the blacklisted file are not probed";
    }
    std::vector<std::string> asked;
    for (const auto& call : dialogs->calls())
        asked.push_back(call.text);
    EXPECT_EQ(asked, Lines{"Plugin Crashing.so crashed the last time it was scanned. Blacklist it ?"});
    EXPECT_EQ(home.rows("select PLUGIN_PATH, SCAN_RESULT from PLUGIN_SCAN order by PLUGIN_PATH"),
              crashing + ":" + stored(KelDB::scanBlacklisted) + "," + noEffect + ":" + stored(KelDB::scanNotAPlugin) +
                  "," + noEntry + ":" + stored(KelDB::scanNotAPlugin) + "," + working + ":0");
    Vantor::os::installDialogService(previous);
}
