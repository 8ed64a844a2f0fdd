/*
 * Runs Ardour's command-line programs as child processes inside a throwaway home folder and hands
 * back what they print. HostHome creates the folder, derives the child's environment from it and
 * fills it by running kel-setup; the ArdourHost functions add library, plug-in and sanitizer
 * variables to that environment and start the scanner or the Lua tool. A scan or session that
 * needs the plug-in links must come after layOutKel. Each run yields a ProgramRun, whose text
 * scanRecord and sanitizerReport then search.
 */
#include "hosts/ArdourHost.h"
#include "support/TempHome.h"

#include <Poco/File.h>
#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>

#include <stdlib.h>
#include <unistd.h>

namespace {

const char* const ardourLibraries = "/usr/lib/ardour7";

std::string setupProgramPath()
{
    return std::string(KEL_TEST_BINARY_DIR) + "/platforms/linux/kel-setup";
}

} // namespace

HostHome::HostHome()
{
    // mkdtemp replaces the X's in place, so this must be a writable array, not a pointer to a
    // literal.
    char pattern[] = "/tmp/kel-host.XXXXXX";
    if (!::mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    folder = pattern;
    kelRoot = folder + "/.config";
}

HostHome::~HostHome()
{
    // Removal can throw, and an exception leaving a destructor would end the test program.
    try {
        Poco::File(folder).remove(true);
    } catch (...) {
    }
}

Poco::Process::Env HostHome::environment() const
{
    // After useKelHome only APPDATA moves; the other three stay in this home.
    return {{"HOME", folder}, {"XDG_CONFIG_HOME", folder + "/.config"}, {"XDG_CACHE_HOME", folder + "/.cache"},
            {"APPDATA", kelRoot}};
}

void HostHome::layOutKel() const
{
    Poco::File(pluginFolder()).createDirectories();
    for (const std::string file : {"Kars-vst.so", "Nekobi-vst.so"}) {
        const std::string target = "/usr/lib/vst/" + file;
        // symlink succeeds even if its target does not exist, but fails if the link does, so a
        // home can be laid out only once.
        ASSERT_EQ(::symlink(target.c_str(), (pluginFolder() + "/" + file).c_str()), 0) << file;
    }
    const std::string probeFolder = std::string(KEL_TEST_BINARY_DIR) + "/src";
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--plugin-folders", pluginFolder()},
          std::vector<std::string>{"--enable-found-synths", "--probe-folder", probeFolder}}) {
        const ProgramRun run = ProgramRun::start(setupProgramPath(), arguments, folder, environment());
        ASSERT_EQ(run.code, 0) << "kel-setup " << arguments.front() << ": " << run.errors << run.output;
    }
    ASSERT_TRUE(Poco::File(settingsFolder() + "kel.properties").exists()) << settingsFolder();
}

std::string ArdourHost::scannerPath()
{
    return std::string(ardourLibraries) + "/ardour-vst-scanner";
}

Poco::Process::Env ArdourHost::environment(const HostHome& home, bool preload)
{
    Poco::Process::Env environment = home.environment();
    environment["LD_LIBRARY_PATH"] = ardourLibraries;
    // Ardour offers the Linux VST plug-ins of these folders that its scanner
    // has seen: the built Kel.so and the home's links to Debian's instruments.
    environment["LXVST_PATH"] = std::string(KEL_TEST_BINARY_DIR) + "/src:" + home.pluginFolder();
    // KEL_HOST_PRELOAD: the sanitizer runtime (after libp11-kit, whose
    // constructor must run before the runtime's own or it deadlocks at exit).
    const std::string runtime = KEL_HOST_PRELOAD;
    // ASAN_OPTIONS is set even without the preload, because the runtime then still arrives with
    // Kel.so.
    if (!runtime.empty()) {
        if (preload)
            environment["LD_PRELOAD"] = runtime;
        // The host's own leaks are not ours; the runtime is not the first
        // library on purpose.
        environment["ASAN_OPTIONS"] = "detect_leaks=0:verify_asan_link_order=0";
    }
    return environment;
}

ProgramRun ArdourHost::scan(const HostHome& home, const std::string& plugin)
{
    if (!Poco::File(scannerPath()).exists()) {
        // ASSERT macros need a void function, so this records the failure and the caller goes on
        // with an empty run.
        ADD_FAILURE() << scannerPath() << " is missing: install Debian's package \"ardour\" (scripts/deps lists it)";
        return ProgramRun();
    }
    return ProgramRun::start(scannerPath(), {"-f", "-v", plugin}, home.root(), environment(home));
}

ProgramRun ArdourHost::runSession(const HostHome& home, const std::string& script)
{
    const std::string tool = "/usr/bin/ardour7-lua";
    if (!Poco::File(tool).exists()) {
        ADD_FAILURE() << tool << " is missing: install Debian's package \"ardour\" (scripts/deps lists it)";
        return ProgramRun();
    }
    // The name is fixed, so a second session in the same home overwrites the first script.
    const std::string path = home.root() + "/session.lua";
    TempHome::writeFile(path, script);
    return ProgramRun::start(tool, {path}, home.root(), environment(home, false));
}

std::map<std::string, std::string> ArdourHost::scanRecord(const ProgramRun& run)
{
    std::map<std::string, std::string> record;
    const std::string text = run.output + run.errors;
    std::smatch info;
    if (!std::regex_search(text, info, std::regex("<VST2Info ([^>]*)>")))
        return record;
    // The iterator below keeps pointers into this string and the regex, so both need names that
    // outlive the loop. For example, <VST2Info id="1145795187" name="Kars"> leaves two pairs here
    // and gives two map entries.
    const std::string attributes = info[1].str();
    const std::regex attribute("([a-z_]+)=\"([^\"]*)\"");
    for (std::sregex_iterator it(attributes.begin(), attributes.end(), attribute), end; it != end; ++it)
        record[(*it)[1].str()] = (*it)[2].str();
    return record;
}

std::string ArdourHost::sanitizerReport(const ProgramRun& run)
{
    // Standard error is searched first; "runtime error:" is how UndefinedBehaviorSanitizer words
    // its reports.
    for (const std::string& line : ProgramRun::lines(run.errors + run.output))
        if (line.find("ERROR: AddressSanitizer") != std::string::npos ||
            line.find("runtime error:") != std::string::npos)
            return line;
    return std::string();
}
