// The home of the search and browse-context tests: the shipped base database,
// upgraded once, holding a dozen presets that each stand for one filter rule
// (status, ENABLED, operating-system bit, map rows, trash), a few tags of
// several types and levels, a user rating and a bank set. The destructor
// removes the process-wide objects the test created (configuration and
// database singletons).
//
//   SearchHome home;
//   auto db = home.openDatabase();          // an own KelDB, no configuration
//   KelDB& shared = home.openSingletons();   // configuration + KelDB::instance()
//
// The presets found by the default query (status 1 or 3, enabled, synth of
// this system, mapped, not in the trash), in name order:
//   1 "Bass One", 2 "bass two", 121 "Comment Only", 4 "Dark Lead",
//   12 "It's Twelve", 3 "Lead Bright", 5 "Not Or Near", 120 "One Twenty".
// Left out: 6 (status 0), 7 (disabled), 8 (synth of another system),
// 9 (no map rows), 10 (in the trash).
#pragma once

#include "support/DbHome.h"

#include <Poco/Types.h>

#include <memory>
#include <string>
#include <vector>

class KelDB;

class SearchHome {
public:
    // Synths and tags of the fixture.
    static constexpr Poco::UInt32 alphaSynth = 500;    // this system's synth
    static constexpr Poco::UInt32 foreignSynth = 501;  // another system only
    static constexpr Poco::UInt32 bass = 10;           // instrument, level 0
    static constexpr Poco::UInt32 lead = 11;           // instrument, level 0
    static constexpr Poco::UInt32 dark = 12;           // timbre, level 1
    static constexpr Poco::UInt32 hidden = 13;         // timbre, not enabled here
    static constexpr Poco::UInt32 ownBank = 14;        // bank of the user's own set
    static constexpr Poco::UInt32 factory = 15;        // system author tag
    static constexpr Poco::UInt32 airy = 16;           // timbre, level 3
    static constexpr Poco::UInt32 bright = 17;         // timbre, level 0, no preset
    static constexpr Poco::UInt32 boughtBank = 18;     // bank of a set the user does not own
    static constexpr Poco::UInt32 looseBank = 19;      // bank without a set
    static constexpr Poco::UInt32 trash = 20005;

    SearchHome();
    ~SearchHome();
    SearchHome(const SearchHome&) = delete;
    SearchHome& operator=(const SearchHome&) = delete;

    DbHome& db() { return home; }
    std::unique_ptr<KelDB> openDatabase() const { return home.openDatabase(); }
    // Creates the configuration (settings given by addSetting first) and
    // opens KelDB::instance() on the file.
    KelDB& openSingletons();
    void addSetting(const std::string& key, const std::string& value) { home.temp().addSetting(key, value); }

    // The ids of a page, in page order.
    template <class Rows>
    static std::vector<Poco::UInt32> ids(const Rows& rows)
    {
        std::vector<Poco::UInt32> list;
        for (const auto& row : rows)
            list.push_back(row.itemId);
        return list;
    }

private:
    DbHome home;
};
