// Credits and purchases against the stand-in's store: a user with 20
// credits, two presets at 5 and 3 credits, and their bank sold as a set at 8.
#include "core/KelConfiguration.h"
#include "platform/os/DialogService.h"
#include "support/SyncHome.h"
#include "sync/KelServerInterface.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class KelStore : public ::testing::Test {
protected:
    KelStore() : dialogs(std::make_shared<Vantor::os::RecordingDialogService>())
    {
        // Installing returns the service that was there before; it is kept so that the destructor
        // can put it back for later tests.
        previousDialogs = Vantor::os::installDialogService(dialogs);
        home.addSetting("server.userKey", "user-key");
        // The service's side: presets 1001 and 1002 both carry the bank tag 500, which is how set
        // 900 comes to contain them.
        home.catalogue("INSERT INTO users (id, user_key, credits) VALUES (1, 'user-key', 20);"
                       "INSERT INTO synths (id, name, unique_id) VALUES (101, 'Alpha', 1095520328);"
                       "INSERT INTO tags (id, name, type, synth) VALUES (500, 'Alpha Bank', 4, 101);"
                       "INSERT INTO presets (id, synth, name, pricing, price) VALUES "
                       "  (1001, 101, 'one', 1, 5), (1002, 101, 'two', 1, 3);"
                       "INSERT INTO preset_tags (preset, tag) VALUES (1001, 500), (1002, 500);"
                       "INSERT INTO sets (id, bank, synth, price) VALUES (900, 500, 101, 8)");
        server = &home.start();
        // The client's side, at the same prices. These stored prices are what a purchase sends, so
        // they must match the catalogue for it to go through.
        home.exec("INSERT INTO ITEMS (ITEM_ID, ITEM_NAME, SYNTH_ID, PRICING_POLICY, ITEM_PRICE) VALUES "
                  "(1001, 'one', 101, 1, 5), (1002, 'two', 101, 1, 3);"
                  "INSERT INTO SETS (ATTRIBUTE_ID, SET_ID, SYNTH_ID, DESIGNER_ID, MINE, PRICE) "
                  "VALUES (500, 900, 101, 0, 0, 8)");
        home.onlineWithoutTasks();
    }
    ~KelStore() override { Vantor::os::installDialogService(previousDialogs); }

    // Empty both for a preset not bought and for an id without a row, so a test that expects no
    // key should know that the row exists.
    std::string paymentKey(int presetId)
    {
        return home.scalar("select ITEM_PAYMENT_KEY from ITEMS where ITEM_ID = " + std::to_string(presetId));
    }

    SyncHome home;
    std::shared_ptr<Vantor::os::RecordingDialogService> dialogs;
    std::shared_ptr<Vantor::os::DialogService> previousDialogs;
    // Not owned: it points to the interface that home started.
    KelServerInterface* server = nullptr;
};

TEST_F(KelStore, BuyingAPresetStoresItsPaymentKeyAndPublishesTheCredits)
{
    SyncJournal journal;
    const Poco::UInt32 presetId = 1001;
    KelPluginEventHub::buyPresetRequested.notify(nullptr, presetId);
    const std::string key = paymentKey(1001);
    EXPECT_FALSE(key.empty());
    // The 20 credits less the price of 5 leave 15. For a single preset the credits are announced
    // before the purchase, the reverse of a set.
    EXPECT_EQ((std::vector<std::string>{"creditsChanged:15", "presetBought:1001"}), journal.entries());
    EXPECT_TRUE(dialogs->calls().empty());
    // The request carried the stored price.
    const auto requests = home.service().requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_TRUE(requests[0].sealed);
    EXPECT_EQ("5", requests[0].members.objectMember("price").toText());
    EXPECT_EQ("1001", requests[0].members.objectMember("presetID").toText());
}

TEST_F(KelStore, APriceChangedByTheServiceIsStoredAndTheUserToldOnce)
{
    // Changes the catalogue only. The client still sends its stored 5, which the service no longer
    // accepts.
    home.catalogue("UPDATE presets SET price = 0 WHERE id = 1001");
    SyncJournal journal;
    const Poco::UInt32 presetId = 1001;
    KelPluginEventHub::buyPresetRequested.notify(nullptr, presetId);

    // Price and policy are both rewritten to 0, and nothing follows the last colon because no key
    // was stored. Joining a NULL would make the whole text NULL, so the key is an empty string.
    EXPECT_EQ("0:0:", home.scalar("select ITEM_PRICE || ':' || PRICING_POLICY || ':' || ITEM_PAYMENT_KEY "
                                  "from ITEMS where ITEM_ID = 1001"));
    EXPECT_EQ(std::vector<std::string>{"presetDataUpdated:1001:0:FREE"}, journal.entries())
        << "no purchase announced, no credits";
    const auto calls = dialogs->calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("Warning", calls[0].title);
    EXPECT_EQ("The preset was not purchased because its price has changed. Please re-send your confirmation if "
              "you want to buy it at the new price.",
              calls[0].text);
    EXPECT_EQ(Vantor::os::DialogButtons::Ok, calls[0].buttons);
    EXPECT_EQ(Vantor::os::DialogIcon::Warning, calls[0].icon);
}

TEST_F(KelStore, ASetPurchaseAnnouncesEachPresetBeforeTheCredits)
{
    SyncJournal journal;
    const Poco::UInt32 setId = 900;
    KelPluginEventHub::buySetRequested.notify(nullptr, setId);
    // The set costs 8, so 12 of the 20 credits remain, announced once at the end and not after
    // each preset.
    EXPECT_EQ((std::vector<std::string>{"presetBought:1001", "presetBought:1002", "creditsChanged:12"}),
              journal.entries());
    EXPECT_FALSE(paymentKey(1001).empty());
    EXPECT_FALSE(paymentKey(1002).empty());
    // Each preset gets its own key, even when both come from one purchase.
    EXPECT_NE(paymentKey(1001), paymentKey(1002));
}

TEST_F(KelStore, ASetPriceChangeRewritesTheSetRow)
{
    home.catalogue("UPDATE sets SET price = 6 WHERE id = 900");
    SyncJournal journal;
    // Called directly and not through the event, because the return value matters here: a changed
    // price counts as not bought.
    EXPECT_FALSE(server->buySet(900));
    // Only the price moves, from 8 to 6. The other columns must survive the rewrite, and no second
    // row may appear.
    EXPECT_EQ("500:900:101:0:0:6",
              home.scalar("select ATTRIBUTE_ID || ':' || SET_ID || ':' || SYNTH_ID || ':' || DESIGNER_ID || ':' || "
                          "MINE || ':' || PRICE from SETS"));
    EXPECT_TRUE(journal.entries().empty());
    ASSERT_EQ(1u, dialogs->calls().size());
    // Position 0 means that the text starts with this sentence; what follows it is left open.
    EXPECT_EQ(0u, dialogs->calls()[0].text.find("The bundle was not purchased because its price has changed."));
}

TEST_F(KelStore, RefusalsSendNothing)
{
    SyncJournal journal;
    // An unknown set would go out at price 0.
    EXPECT_FALSE(server->buySet(901));
    // The refused set must not have left a row of its own behind.
    EXPECT_EQ("1", home.scalar("select count(*) from SETS"));
    EXPECT_FALSE(server->buyPreset(4242));

    KelConfiguration::instance()->server.setUserKey("");
    EXPECT_FALSE(server->getCredits());
    EXPECT_FALSE(server->buyPreset(1001));
    EXPECT_FALSE(server->buySet(900));
    // The key is put back so that being offline is the only reason left for the next requests to
    // do nothing.
    KelConfiguration::instance()->server.setUserKey("user-key");

    // Offline, the requests do nothing.
    server->KelHttpClient::setOnline(false);
    const Poco::UInt32 id = 1001;
    KelPluginEventHub::buyPresetRequested.notify(nullptr, id);
    const Poco::UInt32 setId = 900;
    KelPluginEventHub::buySetRequested.notify(nullptr, setId);

    // Checked once at the end, so it covers every refusal above: unknown ids, no user key, and
    // offline.
    EXPECT_TRUE(home.service().requests().empty());
    EXPECT_TRUE(journal.entries().empty());
    EXPECT_TRUE(dialogs->calls().empty());
    EXPECT_TRUE(paymentKey(1001).empty());
}

TEST_F(KelStore, NothingBoughtAtTheSamePriceIsAnErrorWithoutABox)
{
    // The service answers "nothing bought" at the price sent.
    home.service().registerCommand("buyPreset", [](const KelPresetService::Request&, picojson::object& reply) {
        reply["ITEM_PAYMENT_KEY"] = picojson::value("");
        // The same 5 that the client sends. An empty key with a different price would be a price
        // change with a warning box; with an equal price it is an error that goes to the log
        // alone.
        reply["PRICE"] = picojson::value(static_cast<std::int32_t>(5));
    });
    EXPECT_FALSE(server->buyPreset(1001));
    EXPECT_TRUE(dialogs->calls().empty());
    EXPECT_EQ(1u, SyncHome::count(home.logText(),
                                  "*** KelServerInterface::buyPreset: Error while purchasing preset"));
    // The stored price stays as it was.
    EXPECT_EQ("5", home.scalar("select ITEM_PRICE from ITEMS where ITEM_ID = 1001"));
}

} // namespace
