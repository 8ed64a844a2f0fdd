// Kel.so as a host sees it: what it exports, its entry under every name,
// the host that answers version 0, a second process on the same home, and
// the host's process as the last instance leaves it.
#include "support/PluginHome.h"
#include "support/ProgramRun.h"
#include "host/VstHost.h"

#include <Poco/Event.h>
#include <Poco/Runnable.h>
#include <Poco/ThreadPool.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace {

// Whether the log's lock is free: a lock of a file opened anew, which flock
// refuses while any other open of the file holds it, in this process or not.
bool logLockIsFree(const std::string& path)
{
    const int file = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (file < 0)
        return false;
    const bool free = ::flock(file, LOCK_EX | LOCK_NB) == 0;
    ::close(file);
    return free;
}

// One Kel.so instance opened, started and closed by a host of its own,
// which unloads the library as it goes.
void openAndCloseKel()
{
    VstHost host;
    ASSERT_TRUE(host.load(PluginHome::kelLibraryPath())) << host.error();
    ASSERT_NE(host.create(), nullptr);
    host.start(44100, 512);
    host.close();
}

TEST(KelLibraryTest, ExportsOnlyTheEntryNames)
{
    const ProgramRun run = ProgramRun::start("/usr/bin/nm", {"-D", "--defined-only", PluginHome::kelLibraryPath()});
    ASSERT_EQ(run.code, 0);
    std::set<std::string> names;
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line))
        names.insert(line.substr(line.rfind(' ') + 1));
    EXPECT_EQ(names, (std::set<std::string>{"MAIN", "VSTPluginMain", "main"})) << run.output;
}

class KelEntryTest : public testing::TestWithParam<const char*> {};

TEST_P(KelEntryTest, CreatesTheInstrument)
{
    PluginHome home;
    VstHost host;
    ASSERT_TRUE(host.load(PluginHome::kelLibraryPath(), GetParam())) << host.error();
    AEffect* effect = host.create();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->magic, kEffectMagic);
    EXPECT_EQ(effect->uniqueID, fourCharCode("Kel!"));
    EXPECT_EQ(effect->numPrograms, 128);
    EXPECT_EQ(effect->numParams, 1032);
    EXPECT_EQ(effect->numInputs, 2);
    EXPECT_EQ(effect->numOutputs, 2);
    EXPECT_EQ(effect->flags & 0x130, 0x130);
    EXPECT_EQ(host.effectName(), "Kel");

    host.start(44100, 512);
    const auto calls = host.calls();
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const VstHost::Call& call) {
        return call.opcode == audioMasterWantMidi && call.value == 1;
    })) << "resume asks for MIDI";
    host.noteOn(60, 100);
    EXPECT_EQ(VstHost::peak(host.render(2048)), 0.0f) << "no hosted instrument yet: silence";
    // The plug-in's flavour of the core: its log, schema and scan table.
    EXPECT_EQ(home.db().scalar("select VALUE from KEL_CONFIG where ID='version'"), "19");
    EXPECT_EQ(home.db().scalar("select count(*) from sqlite_master where name='PLUGIN_SCAN'"), "1");
    host.close();
    EXPECT_EQ(home.logLines("PresetBrowserVsti::PresetBrowserVsti end").size(), 1u);
    EXPECT_EQ(home.logLines("cleanup singletons").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(EveryEntryName, KelEntryTest, testing::Values("VSTPluginMain", "main", "MAIN"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST(KelLibraryTest, HostVersionZeroGetsNoEffect)
{
    PluginHome home;
    VstHost host;
    host.setVersionAnswer(0);
    ASSERT_TRUE(host.load(PluginHome::kelLibraryPath(), "VSTPluginMain"));
    EXPECT_EQ(host.create(), nullptr);
    const auto calls = host.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].opcode, audioMasterVersion);
    EXPECT_TRUE(home.logLines("").empty()) << "nothing was built, not even the log";
}

// The second process gets a silent Kel that says why (SecondProcessTest
// checks it in full).
TEST(KelLibraryTest, SecondProcessOnTheSameHomeGetsASilentKel)
{
    PluginHome home;
    RecordingHost recorder;
    AEffect* first = home.createInstance(recorder);
    ASSERT_NE(first, nullptr);

    Poco::Process::Env environment;
    environment["APPDATA"] = home.root();
    const std::vector<std::string> arguments{PluginHome::kelLibraryPath(), "-o", home.root() + "/refused.wav"};
    const ProgramRun refused = ProgramRun::start(PluginHome::playProgramPath(), arguments, "", environment);
    EXPECT_EQ(refused.code, 0) << refused.errors;
    EXPECT_NE(refused.errors.find("another program is using Kel's settings folder"), std::string::npos)
        << refused.errors;
    EXPECT_NE(refused.output.find("second 1  peak -inf dBFS"), std::string::npos) << refused.output;

    EXPECT_EQ(first->dispatcher(first, effGetVendorVersion, 0, 0, nullptr, 0), 107) << "the first one still answers";
    PluginHome::close(first);
}

// A plug-in scanner, or a host that unloaded Kel, lives on: every other
// process on the same home must be able to start Kel then.
TEST(KelLibraryTest, LastCloseGivesTheLogAndItsLockBack)
{
    PluginHome home;
    {
        VstHost host;
        ASSERT_TRUE(host.load(PluginHome::kelLibraryPath())) << host.error();
        ASSERT_NE(host.create(), nullptr);
        EXPECT_FALSE(logLockIsFree(home.logPath())) << "an open instance holds the log";
        host.close();
        EXPECT_TRUE(logLockIsFree(home.logPath())) << "closed, still loaded";

        // The library still loaded opens the log again for a new instance.
        ASSERT_NE(host.create(), nullptr);
        EXPECT_FALSE(logLockIsFree(home.logPath()));
        host.close();
    }
    EXPECT_TRUE(logLockIsFree(home.logPath())) << "unloaded";
    EXPECT_EQ(home.logLines("PresetBrowserVsti::PresetBrowserVsti end").size(), 2u);

    Poco::Process::Env environment;
    environment["APPDATA"] = home.root();
    const std::vector<std::string> arguments{PluginHome::kelLibraryPath(), "-s", "1", "-o", home.root() + "/next.wav"};
    const ProgramRun next = ProgramRun::start(PluginHome::playProgramPath(), arguments, "", environment);
    EXPECT_EQ(next.code, 0) << next.errors;
    EXPECT_EQ(home.logLines("PresetBrowserVsti::PresetBrowserVsti end").size(), 3u);
}

// Work the host runs on POCO's default pool, which every module of the
// process using POCO shares with it: it waits until it is let go.
class HostWork : public Poco::Runnable {
public:
    void run() override
    {
        started.set();
        letGo.wait();
        finished.set();
    }
    Poco::Event started, letGo, finished;
};

TEST(KelLibraryTest, LastCloseLeavesTheDefaultThreadPoolToTheHost)
{
    PluginHome home;
    Poco::ThreadPool& pool = Poco::ThreadPool::defaultPool();
    HostWork running;
    pool.start(running);
    running.started.wait();
    const int busy = pool.used();

    openAndCloseKel();
    EXPECT_EQ(pool.used(), busy) << "the host's work is neither waited for nor dropped";
    running.letGo.set();
    EXPECT_TRUE(running.finished.tryWait(60000));

    HostWork later;
    later.letGo.set();
    pool.start(later);
    EXPECT_TRUE(later.finished.tryWait(60000)) << "the pool still starts work";
    pool.joinAll();
}

} // namespace
