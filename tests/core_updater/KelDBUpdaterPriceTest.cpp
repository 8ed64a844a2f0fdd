// The updater's database answers only the price request of the plug-in's
// events: the scan events find no handler there (it has no PLUGIN_SCAN table).
#include "core/KelDB.h"
#include "support/DbEvents.h"
#include "support/DbHome.h"

#include <gtest/gtest.h>

#ifndef KEL_UPDATER
#error "this program tests the updater flavour"
#endif

// Price requests sent through the event hub must update the ITEMS row and be announced in order,
// while scan events must pass without effect or logged error. The database, the recorder and the
// log capture exist before the first event, so they see all that follows.
TEST(KelDBUpdaterEventsTest, OnlyThePriceRequestIsHandled)
{
    DbHome home;
    auto db = home.openDatabase();
    // The id is 2^31 + 2, beyond a signed 32-bit integer, so narrowing it would miss the row.
    home.exec("insert into ITEMS(ITEM_ID, ITEM_PRICE, PRICING_POLICY) values (2147483650, 3, 1)");
    DbEventRecord<const KelPluginEventHub::PresetPrice> changed(KelPluginEventHub::presetPriceChanged);
    DbLogCapture log;

    struct Case {
        Poco::UInt32 price;
        // From 3:1, price 0 clears the policy too; price 5 then has to set it back to 1.
        const char* row;   // ITEM_PRICE:PRICING_POLICY
    } cases[] = {{0, "0:0"}, {5, "5:1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.price);
        KelPluginEventHub::presetPriceChangeRequested.notify(nullptr, KelPluginEventHub::PresetPrice(2147483650u, c.price));
        EXPECT_EQ(home.rows("select ITEM_PRICE, PRICING_POLICY from ITEMS"), c.row);
    }
    EXPECT_EQ(changed.payloads, (std::vector<KelPluginEventHub::PresetPrice>{{2147483650u, 0u}, {2147483650u, 5u}}));

    bool probe = true;
    KelPluginEventHub::pluginScanning.notify(nullptr, KelPluginEventHub::Scanning("/vst/Bass[AC].so", &probe));
    KelPluginEventHub::pluginScanResult.notify(
        nullptr, KelPluginEventHub::ScanResult("/vst/x.so", SinglePluginScanner::ok, 0x41424344));
    // A handler could have cleared the flag through the pointer.
    EXPECT_TRUE(probe);
    EXPECT_TRUE(db->addSynth(600, "ABCD", "Synth", 0, 2, {}));
    EXPECT_TRUE(log.matching("***").empty());
}
