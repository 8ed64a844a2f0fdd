// Ardour 7 as the host of the plug-in tests: its programs run as children
// over a home of their own, the way a musician's machine runs them. When the
// tests are built with AddressSanitizer the (unsanitized) Ardour programs get
// the sanitizer runtime preloaded, so that Kel.so can be loaded into them.
//
//   HostHome home;                          // HOME -> a fresh folder
//   home.layOutKel();                       // kel-setup: settings, database, skin
//   ProgramRun scan = ArdourHost::scan(home, PluginHome::kelLibraryPath());
//   std::map<std::string, std::string> record = ArdourHost::scanRecord(scan);
#pragma once

#include "support/ProgramRun.h"

#include <map>
#include <string>

// A temporary HOME for a host and Kel: Ardour keeps its caches under it and
// Kel finds its settings folder at .config/Vantor/kel/ in it. Removed again
// when the object goes away.
class HostHome {
public:
    HostHome();
    ~HostHome();
    HostHome(const HostHome&) = delete;
    HostHome& operator=(const HostHome&) = delete;

    const std::string& root() const { return folder; }
    std::string settingsFolder() const { return kelRoot + "/Vantor/kel/"; }
    // Kel's settings folder in kelAppData/Vantor/kel/ instead (a home laid
    // out by the test fixtures).
    void useKelHome(const std::string& kelAppData) { kelRoot = kelAppData; }
    // The environment a child started in this home gets: HOME, and Kel's
    // settings folder pointed at the same place whatever this process's is.
    Poco::Process::Env environment() const;

    // The plug-in folder of this home: links to Debian's Kars and Nekobi, the
    // instruments the host tests play (made by layOutKel), so that neither
    // Kel's probe nor Ardour goes through whatever else the machine has
    // installed under /usr/lib/vst.
    std::string pluginFolder() const { return folder + "/vst"; }
    // Lays out Kel's settings folder with kel-setup, as a user does: settings,
    // the database, the skin, and the plug-in folder probed.
    // Fails the current test when kel-setup does.
    void layOutKel() const;

private:
    std::string folder;
    std::string kelRoot;
};

namespace ArdourHost {

// Where Debian's ardour package puts its programs.
std::string scannerPath();

// The environment that lets Ardour's programs load Kel.so as built here;
// preload: put the sanitizer runtime first (the scanner), else Kel.so brings
// it along (the session tool, which the preloaded runtime deadlocks in
// glibc's locale locks at start).
Poco::Process::Env environment(const HostHome& home, bool preload = true);

// Ardour's VST2 scanner on one plug-in file, as Ardour runs it when it looks
// for plug-ins: loads, instantiates and queries it in a process of its own.
ProgramRun scan(const HostHome& home, const std::string& plugin);

// The attributes of the <VST2Info ...> record of a scan's output (standard
// output and error), or nothing when it reported none.
std::map<std::string, std::string> scanRecord(const ProgramRun& run);

// Ardour's Lua session tool (headless, the dummy audio backend) running
// script in the home's folder.
ProgramRun runSession(const HostHome& home, const std::string& script);

// What a sanitizer said in a child's output: its first report line, or "".
std::string sanitizerReport(const ProgramRun& run);

} // namespace ArdourHost
