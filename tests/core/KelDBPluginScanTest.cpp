// Plug-in scan records: the decision before each probe (with the blacklist
// question answered by a script), the stored result after it, the synth that
// a known file enables, both stored forms of the result codes, quoted paths
// and unique IDs, and the price of local presets. Real database files; the
// scanner's events are fired directly.
#include "core/KelDB.h"
#include "platform/os/DialogService.h"
#include "support/DbEvents.h"
#include "support/DbHome.h"

#include <gtest/gtest.h>

namespace {

using Vantor::os::DialogAnswer;

// The first letter sits in the highest byte: 0x41 is 'A' and 0x44 is 'D', so this number and the
// FXID text 'ABCD' of synth 500 name the same plug-in.
constexpr Poco::Int32 abcd = 0x41424344;   // "ABCD"

// Each test gets a database with one known synth, 500 with FXID ABCD, switched off. Tests write
// rows through home and let db react, so a row changed directly in SYNTHS needs a loadSynths()
// before db is asked about it.
struct ScanDb : ::testing::Test {
    DbHome home;
    std::unique_ptr<KelDB> db;
    std::shared_ptr<Vantor::os::RecordingDialogService> dialogs =
        std::make_shared<Vantor::os::RecordingDialogService>();
    std::shared_ptr<Vantor::os::DialogService> previous;

    void SetUp() override
    {
        // The returned database is dropped at once. This first open only brings the schema up to
        // date, so that the rows below can be inserted before the database under test opens at the
        // end.
        home.openDatabase();   // the upgrade creates PLUGIN_SCAN and the plug-in path table
        home.exec("insert into ATTRIBUTES(ATTRIBUTE_ID, ATTRIBUTE_TYPE_ID, ATTRIBUTE_NAME) values (500, 2, 'Synth');"
                  "insert into SYNTHS(ATTRIBUTE_ID, FXID, ENABLED) values (500, 'ABCD', 0)");
        db = home.openDatabase();
        // The service is global to the process. The previous one is kept and put back in TearDown,
        // or later tests would go on talking to this recorder.
        previous = Vantor::os::installDialogService(dialogs);
    }
    void TearDown() override { Vantor::os::installDialogService(previous); }

    // Fires pluginScanning as the scanner does and tells whether it may probe.
    bool probes(const std::string& path)
    {
        bool probe = true;
        // The handler answers through the pointer, so the value is read only after notify has
        // returned. It starts as true: a file is probed unless a handler says no.
        KelPluginEventHub::pluginScanning.notify(this, KelPluginEventHub::Scanning(path, &probe));
        return probe;
    }
    std::string synthState()
    {
        Kel::Synth* synth = nullptr;
        // Asks the open KelDB, not the SYNTHS table. The path is part of the text, so a synth
        // enabled with the wrong file fails the comparison too.
        if (!db->getSynth(500, &synth))
            return "absent";
        return synth->enabled ? "enabled " + synth->pluginPath : "disabled";
    }
};

} // namespace

TEST_F(ScanDb, ScanningDecidesFromTheStoredRow)
{
    struct Case {
        const char* path;
        // Codes are negative numbers that appear in two written forms, signed and as unsigned
        // 32-bit: 4294967042 is 2^32 - 254, the same code as -254. Both forms must lead to the
        // same decision.
        const char* stored;       // SCAN_RESULT of the file's row (FXID ABCD), null for none
        DialogAnswer answer;      // scripted answer to the blacklist question
        bool probed;
        // The row is rewritten only when the answer is Yes. A crash stored as -254 then becomes
        // 4294967043 (-253, blacklisted) in the unsigned form; after No it stays -254 exactly as
        // it was written.
        const char* storedAfter;  // "" when the file has no row
        // Only a stored 0 switches the synth on, and it does so without a new probe: the row
        // already tells which file belongs to ABCD.
        const char* synth;
        const char* box;          // text of the box shown, "" for none
    } cases[] = {
        {"/vst/Bass[AC].so", "4294967042", DialogAnswer::Yes, false, "4294967042", "disabled", ""},
        {"[AC].dll", nullptr, DialogAnswer::Yes, true, "", "disabled", ""},
        {"/vst/new.so", nullptr, DialogAnswer::Yes, true, "", "disabled", ""},
        {"/vst/old", "-255", DialogAnswer::Yes, true, "-255", "disabled", ""},
        {"/vst/black.so", "4294967043", DialogAnswer::Yes, false, "4294967043", "disabled", ""},
        {"/vst/black-old.so", "-253", DialogAnswer::Yes, false, "-253", "disabled", ""},
        // An effect: never probed again, never asked about, never a synth's file.
        {"/vst/effect.so", "4294967044", DialogAnswer::Yes, false, "4294967044", "disabled", ""},
        // No plug-in at all (no entry, say): the same, though its probe failed.
        {"/vst/library.so", "4294967045", DialogAnswer::Yes, false, "4294967045", "disabled", ""},
        {"/vst/crash.so", "4294967042", DialogAnswer::Yes, false, "4294967043", "disabled",
         "Plugin crash.so crashed the last time it was scanned. Blacklist it ?"},
        {"/vst/crash.so", "-254", DialogAnswer::No, true, "-254", "disabled",
         "Plugin crash.so crashed the last time it was scanned. Blacklist it ?"},
        {"C:\\vst\\win.dll", "-254", DialogAnswer::Yes, false, "4294967043", "disabled",
         "Plugin win.dll crashed the last time it was scanned. Blacklist it ?"},
        {"/vst/ok.so", "0", DialogAnswer::Yes, false, "0", "enabled /vst/ok.so", ""},
        {"/vst/bob's.so", "0", DialogAnswer::Yes, false, "0", "enabled /vst/bob's.so", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The rows are reset behind the back of the open database, so loadSynths() has to follow
        // once the case's own row is in place. Otherwise a synth enabled by an earlier case could
        // still count as enabled.
        home.exec("delete from PLUGIN_SCAN; delete from SYNTHS_PLUGIN_PATH; update SYNTHS set ENABLED=0");
        // %q doubles single quotes, so bob's.so goes into the statement as bob''s.so and is stored
        // with one quote. The result is inserted with %s, unquoted, to keep the written form under
        // test. OS 2 is the value that counts as the running system here.
        if (c.stored)
            home.exec(KelDBBase::format("insert into PLUGIN_SCAN(PLUGIN_PATH, FXID, OS, SCAN_RESULT) "
                                        "values ('%q', 'ABCD', 2, %s)",
                                        c.path, c.stored));
        db->loadSynths();
        dialogs->script({c.answer});
        // The recorder lives as long as the test and collects calls over the cases, so each case
        // compares with the count before its own probe.
        const auto shownBefore = dialogs->calls().size();

        EXPECT_EQ(probes(c.path), c.probed);
        EXPECT_EQ(home.scalar(KelDBBase::format("select SCAN_RESULT from PLUGIN_SCAN where PLUGIN_PATH='%q'", c.path)),
                  c.storedAfter);
        EXPECT_EQ(synthState(), c.synth);
        const auto calls = dialogs->calls();
        if (*c.box) {
            // This must be an ASSERT: calls.back() on an empty list would be undefined behaviour.
            ASSERT_EQ(calls.size(), shownBefore + 1);
            EXPECT_EQ(calls.back().text, c.box);
            EXPECT_EQ(calls.back().title, "Warning");
            EXPECT_EQ(calls.back().buttons, Vantor::os::DialogButtons::YesNo);
            EXPECT_EQ(calls.back().icon, Vantor::os::DialogIcon::Warning);
        } else {
            EXPECT_EQ(calls.size(), shownBefore);
        }
    }
}

TEST_F(ScanDb, ProbeResultsAreStoredAndEnableTheirSynth)
{
    struct Case {
        const char* name;
        SinglePluginScanner::ScanResultCode code;
        Poco::Int32 fxId;
        // The unique ID is kept only for a plug-in that loaded. An effect reports ABCD here and
        // still gets an empty FXID, so it can't be taken for the synth's file. Failure and timeout
        // share one code, 4294967042 (-254), which leads to the blacklist question at the next
        // scan.
        const char* row;   // FXID:SCAN_RESULT
        const char* synth;
    } cases[] = {
        {"loaded", SinglePluginScanner::ok, abcd, "ABCD:0", "enabled /vst/x.so"},
        {"failed", SinglePluginScanner::failed, 0, ":4294967042", "disabled"},
        {"timed out", SinglePluginScanner::timeout, 0, ":4294967042", "disabled"},
        {"not an instrument", SinglePluginScanner::notAnInstrument, abcd, ":4294967044", "disabled"},
        {"not a plug-in", SinglePluginScanner::notAPlugin, abcd, ":4294967045", "disabled"},
        {"unknown synth", SinglePluginScanner::ok, 0x5a5a5a5a, "ZZZZ:0", "disabled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        home.exec("delete from PLUGIN_SCAN; delete from SYNTHS_PLUGIN_PATH; update SYNTHS set ENABLED=0");
        db->loadSynths();
        // Created anew for each case, after the reload, so it holds only what the scan result
        // below sets off.
        DbEventRecord<const Poco::UInt32> enabled(KelEventHub::synthEnabled);
        KelPluginEventHub::pluginScanResult.notify(this, KelPluginEventHub::ScanResult("/vst/x.so", c.code, c.fxId));
        EXPECT_EQ(home.rows("select FXID, SCAN_RESULT from PLUGIN_SCAN where PLUGIN_PATH='/vst/x.so' and OS=2"), c.row);
        EXPECT_EQ(synthState(), c.synth);
        // The first letter tells "enabled" from "disabled". One event is due when the synth gets
        // its file, and none when the result is bad or, as with ZZZZ, no synth has that ID.
        EXPECT_EQ(enabled.payloads.size(), c.synth[0] == 'e' ? 1u : 0u);
    }

    // A second result for the same path replaces the first; the next scan
    // then asks before probing again.
    KelPluginEventHub::pluginScanResult.notify(this, KelPluginEventHub::ScanResult("/vst/x.so", SinglePluginScanner::ok, abcd));
    KelPluginEventHub::pluginScanResult.notify(this, KelPluginEventHub::ScanResult("/vst/x.so", SinglePluginScanner::timeout, 0));
    // The query has no condition, so a second row would show up in the text. The loop's last case
    // had already left a ZZZZ row for this path, which makes this the third result stored for it.
    EXPECT_EQ(home.rows("select PLUGIN_PATH, SCAN_RESULT from PLUGIN_SCAN"), "/vst/x.so:4294967042");
    dialogs->script({DialogAnswer::No});
    EXPECT_TRUE(probes("/vst/x.so"));
    // Counts the boxes of the whole test: storing results must not ask anything, only the scan
    // just above does.
    EXPECT_EQ(dialogs->calls().size(), 1u);
}

TEST_F(ScanDb, StoredFormsAndQuotesReadBack)
{
    struct Case {
        const char* path;
        // The IDs differ from row to row, so that a lookup by ID has exactly one right answer. The
        // last one contains a quote to test the escaping of the ID as well as of the path.
        const char* fx;        // FXID text
        const char* stored;    // SCAN_RESULT as written
        Poco::Int32 code;
    } cases[] = {
        {"/a/new-form.so", "AAAA", "4294967042", -254},
        {"/a/old-form.so", "BBBB", "-254", -254},
        {"/a/black-new.so", "CCCC", "4294967043", -253},
        {"/a/black-old.so", "DDDD", "-253", -253},
        {"/a/loaded.so", "EEEE", "0", 0},
        {"/a/bob's.so", "F'GH", "0", 0},
    };
    for (const auto& c : cases)
        home.exec(KelDBBase::format("insert into PLUGIN_SCAN(PLUGIN_PATH, FXID, OS, SCAN_RESULT) values ('%q', '%q', 2, %s)",
                                    c.path, c.fx, c.stored));
    // A separate loop, so that all six rows are present and each lookup has to pick the right one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Poco::Int32 fxId = Kel::fxIdFromText(c.fx, 4);
        // The record is both question and answer: the field that is filled in, path here and fxId
        // below, selects the row, and the others are filled from it.
        KelDB::PluginScanRecord byPath;
        byPath.path = c.path;
        ASSERT_TRUE(db->findPluginScan(byPath));
        EXPECT_EQ(byPath.fxId, fxId);
        EXPECT_EQ(byPath.scanResult, c.code);

        KelDB::PluginScanRecord byId;
        byId.fxId = fxId;
        ASSERT_TRUE(db->findPluginScan(byId));
        EXPECT_EQ(byId.path, c.path);
        EXPECT_EQ(byId.scanResult, c.code);
    }

    // Saved rows hold the unsigned form and read back the same.
    KelDB::PluginScanRecord saved;
    saved.path = "/b/it's here.so";
    saved.fxId = Kel::fxIdFromText("Q'RS", 4);
    saved.scanResult = KelDB::scanBlacklisted;
    db->savePluginScan(saved);
    // The pattern leaves out the /a/ rows from above. OS is 2 although the record never set it, so
    // savePluginScan adds the running system itself, and -253 is written as 2^32 - 253 =
    // 4294967043.
    EXPECT_EQ(home.rows("select PLUGIN_PATH, FXID, SCAN_RESULT, OS from PLUGIN_SCAN where PLUGIN_PATH like '/b/%'"),
              "/b/it's here.so:Q'RS:4294967043:2");
    KelDB::PluginScanRecord found;
    found.path = saved.path;
    ASSERT_TRUE(db->findPluginScan(found));
    EXPECT_EQ(found.fxId, saved.fxId);
    EXPECT_EQ(found.scanResult, KelDB::scanBlacklisted);

    KelDB::PluginScanRecord missing;
    missing.path = "/nowhere.so";
    EXPECT_FALSE(db->findPluginScan(missing));
    // After a miss the code is scanNoRecord and not 0, which would read as a plug-in that loaded.
    EXPECT_EQ(missing.scanResult, KelDB::scanNoRecord);
}

TEST_F(ScanDb, AddedSynthTakesTheFileOfItsUniqueId)
{
    struct Case {
        const char* name;
        // Only the unique ID and the system decide. A blacklisted file is still given to the
        // synth, as the blacklist stops probing and not use. An empty FXID on both sides must not
        // count as a match, or a crashed file would be handed to a synth without an ID.
        const char* scanRows;   // PLUGIN_SCAN rows
        const char* fx;         // the new synth's FXID
        const char* synth;
    } cases[] = {
        {"loaded file", "('/vst/w.so', 'WXYZ', 2, 0)", "WXYZ", "enabled /vst/w.so"},
        {"blacklisted file", "('/vst/w.so', 'WXYZ', 2, 4294967043)", "WXYZ", "enabled /vst/w.so"},
        {"other system's row", "('/vst/w.so', 'WXYZ', 1, 0)", "WXYZ", "disabled"},
        {"no unique ID", "('/vst/crashed.so', '', 2, 4294967042)", "", "disabled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        home.exec(std::string("delete from PLUGIN_SCAN; insert into PLUGIN_SCAN(PLUGIN_PATH, FXID, OS, SCAN_RESULT) "
                              "values ") +
                  c.scanRows);
        DbEventRecord<const Poco::UInt32> enabled(KelEventHub::synthEnabled);
        // Synth 600 is added again in each case without being deleted. The third case expects
        // "disabled" after two that enabled it, so nothing of the earlier state may survive the
        // add.
        ASSERT_TRUE(db->addSynth(600, c.fx, "New synth", 0, 2, {}));
        Kel::Synth* synth = nullptr;
        ASSERT_TRUE(db->getSynth(600, &synth));
        EXPECT_EQ(synth->enabled ? "enabled " + synth->pluginPath : std::string("disabled"), c.synth);
        EXPECT_EQ(enabled.payloads.size(), c.synth[0] == 'e' ? 1u : 0u);
    }
}

TEST_F(ScanDb, PriceChangeSetsPolicyAndTellsTheContexts)
{
    // The first item starts at price 3 with policy 1, so the first case has to change both
    // columns. The second item is never touched and shows that a price change stays with its own
    // preset.
    home.exec("insert into ITEMS(ITEM_ID, ITEM_PRICE, PRICING_POLICY) values (2147483650, 3, 1), (2147483651, 0, 0);"
              "insert into ATTRIBUTES_MAP values (2147483650, 20006), (2147483651, 20006)");
    // Lives across both cases, so the final count of 2 proves one event for each request.
    DbEventRecord<const KelPluginEventHub::PresetPrice> changed(KelPluginEventHub::presetPriceChanged);
    struct Case {
        Poco::UInt32 price;
        // The policy follows from the price: 0 gives policy 0, and 5 gives policy 1.
        const char* row;   // ITEM_PRICE:PRICING_POLICY
    } cases[] = {{0, "0:0"}, {5, "5:1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.price);
        KelPluginEventHub::presetPriceChangeRequested.notify(this, KelPluginEventHub::PresetPrice(2147483650u, c.price));
        EXPECT_EQ(home.rows("select ITEM_PRICE, PRICING_POLICY from ITEMS where ITEM_ID=2147483650"), c.row);
        ASSERT_FALSE(changed.payloads.empty());
        EXPECT_EQ(changed.payloads.back(), KelPluginEventHub::PresetPrice(2147483650u, c.price));
    }
    EXPECT_EQ(changed.payloads.size(), 2u);

    // The cart totals what the change stored.
    std::vector<KelDB::CartEntry> cart;
    // The cart pointer is handed through to the callback, which adds one entry for each row of the
    // result.
    db->_sqlite3_exec(KelDBBase::format("select i.item_id, (i.item_price) from items i,attributes_map am where "
                                        "am.item_id=i.item_id and am.attribute_id=%u",
                                        20006u),
                      KelDB::readCartPriceCallback, &cart);
    // The query has no ORDER BY, so the rows may come in any order and are sorted before the
    // comparison.
    std::sort(cart.begin(), cart.end());
    EXPECT_EQ(cart, (std::vector<KelDB::CartEntry>{{2147483650u, 5u}, {2147483651u, 0u}}));
}
