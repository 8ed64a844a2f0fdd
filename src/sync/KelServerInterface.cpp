// The plug-in's server interface: hooks and store commands (see
// KelServerInterface.h).
#include "sync/KelServerInterface.h"

#include "core/KelConfiguration.h"
#include "core/KelDB.h"
#include "core/KelEventHub.h"
#include "sync/KelCreditsRequest.h"
#include "platform/os/DialogService.h"

#include <Poco/Logger.h>

namespace {

Poco::Logger& logger()
{
    return Poco::Logger::get("Kel");
}

std::string userKey()
{
    return KelConfiguration::instance()->server.getUserKey();
}

// An UPDATE changes nothing when ITEMS has no row for presetId, so a key for an unknown preset is
// not kept. %q doubles single quotes, so a key containing one stays inside the SQL literal.
void storePaymentKey(KelDB& db, Poco::UInt32 presetId, const std::string& paymentKey)
{
    db._sqlite3_exec(
        KelDBBase::format("UPDATE ITEMS set ITEM_PAYMENT_KEY='%q' where ITEM_ID='%u'", paymentKey.c_str(), presetId));
}

// what completes the sentence "The ... was not purchased", so callers pass a bare noun: "preset"
// or "bundle".
void priceChangedBox(const char* what)
{
    Vantor::os::messageBox(std::string("The ") + what
                               + " was not purchased because its price has changed. Please re-send your "
                                 "confirmation if you want to buy it at the new price.",
                           "Warning", Vantor::os::DialogButtons::Ok, Vantor::os::DialogIcon::Warning);
}

} // namespace

KelServerInterface::KelServerInterface()
{
    KelPluginEventHub::buyPresetRequested += Poco::delegate(this, &KelServerInterface::onBuyPresetRequested);
    KelPluginEventHub::buySetRequested += Poco::delegate(this, &KelServerInterface::onBuySetRequested);
}

KelServerInterface::~KelServerInterface()
{
    KelPluginEventHub::buyPresetRequested -= Poco::delegate(this, &KelServerInterface::onBuyPresetRequested);
    KelPluginEventHub::buySetRequested -= Poco::delegate(this, &KelServerInterface::onBuySetRequested);
}

void KelServerInterface::setOnline(bool isOnline)
{
    // The switch comes first because it must run in both directions, and its false result for an
    // unchanged value keeps a repeated setOnline(true) from asking for the credits twice.
    if (switchOnline(isOnline) && isOnline && !userKey().empty())
        startTask(new KelCreditsRequest(*this));
}

void KelServerInterface::startTasks()
{
    KelServerInterfaceBase::startTasks();
}

bool KelServerInterface::canUploadTags(Poco::UInt32, Poco::UInt32)
{
    return true;
}

bool KelServerInterface::canUpload()
{
    return hasDesignerKey();
}

bool KelServerInterface::canSetStarRatings(Poco::UInt32, Poco::UInt32, Poco::UInt32)
{
    return true;
}

bool KelServerInterface::reservedHook()
{
    return false;
}

bool KelServerInterface::canPublishSynths(Poco::UInt32)
{
    return hasDesignerKey();
}

bool KelServerInterface::hasDesignerKey()
{
    // Reading the key afresh matters because ping clears it when the service reports no designer
    // id; uploads are then refused from the next question on.
    return !KelConfiguration::instance()->server.getDesignerKey().empty();
}

bool KelServerInterface::getCredits()
{
    // One copy is both tested and sent, so a ping on a task thread that clears the key in between
    // cannot turn this into a request with an empty key.
    const std::string key = userKey();
    if (key.empty())
        return false;
    picojson::value reply;
    if (!sendCommand("cmd=getCredits, userKey=" + key, reply, true, true) || !reply.is<picojson::object>())
        return false;
    announceCredits(reply);
    return true;
}

bool KelServerInterface::requestCredits(std::function<void(bool)> done)
{
    if (!isOnline())
        return false;
    return startTask(new KelCreditsRequest(*this, std::move(done)));
}

void KelServerInterface::announceCredits(const picojson::value& reply)
{
    const Poco::Int32 credits = KelHttpClient::jsonToInt(reply, "CREDITS", 0);
    // The mutex is recursive so that a creditsChanged handler may call announceStoredCredits on
    // the same thread without deadlocking.
    std::lock_guard<std::recursive_mutex> guard(creditsLock);
    KelPluginEventHub::creditsChanged.notify(nullptr, credits);
}

void KelServerInterface::announceStoredCredits(const void* sender)
{
    // Reading and firing under the lock: a reply cannot slip between the two
    // and then be replaced by the value read before it.
    std::lock_guard<std::recursive_mutex> guard(creditsLock);
    const Poco::Int32 credits = KelConfiguration::instance()->credits;
    KelPluginEventHub::creditsChanged.notify(sender, credits);
}

// The local price goes out with the order and the reply decides the outcome: a non-empty
// ITEM_PAYMENT_KEY means bought, no key with a different PRICE means the price has changed, and
// anything else is a failure. presetBought is not fired here but by onBuyPresetRequested, so a
// direct caller has to announce the purchase itself.
bool KelServerInterface::buyPreset(Poco::UInt32 presetId)
{
    const std::string key = userKey();
    if (key.empty())
        return false;
    KelDB* db = database();
    if (!db)
        return false;
    Kel::PresetData preset;
    preset.itemId = presetId;
    if (!db->getPreset(preset) || preset.itemId == 0)
        return false;

    FieldTable fields;
    fields["cmd"] = "buyPreset";
    fields["presetID"] = uintToString(presetId);
    fields["userKey"] = key;
    fields["price"] = uintToString(preset.price);
    picojson::value reply;
    if (!sendCommandFields(fields, reply, true) || !reply.is<picojson::object>())
        return false;

    const picojson::value& paymentKey = reply.objectMember("ITEM_PAYMENT_KEY");
    if (!paymentKey.is<std::string>() || paymentKey.get<std::string>().empty()) {
        // The local price is the default, so a reply without PRICE counts as unchanged. With 5
        // stored, PRICE 7 leads to the correction and the box, while PRICE 5 or none ends in the
        // logged error.
        const auto price = static_cast<Poco::UInt32>(jsonToInt(reply, "PRICE", static_cast<int>(preset.price)));
        if (price == preset.price) {
            logger().error("*** KelServerInterface::buyPreset: Error while purchasing preset");
            return false;
        }
        preset.price = price;
        if (price == 0)
            preset.pricingPolicy = "FREE";
        // The new price is saved before the box opens, so a confirmation sent again after it
        // carries the price the service now asks.
        db->updatePresetData(preset, true);
        priceChangedBox("preset");
        return false;
    }
    // The key is stored before the credits are announced, so a creditsChanged handler already
    // finds the purchase in the database.
    storePaymentKey(*db, presetId, paymentKey.get<std::string>());
    announceCredits(reply);
    return true;
}

bool KelServerInterface::buySet(Poco::UInt32 setId)
{
    const std::string key = userKey();
    if (key.empty())
        return false;
    KelDB* db = database();
    if (!db)
        return false;
    KelDBBase::SetRecord set;
    // Without a matching row the callback is not run and set keeps its initial values, which the
    // setId test below relies on.
    db->_sqlite3_exec(KelDBBase::format("select S.ATTRIBUTE_ID, S.SET_ID, S.SYNTH_ID, S.DESIGNER_ID, S.MINE, "
                                        "S.PRICE from sets S where S.%s=%u",
                                        "SET_ID", setId),
                      KelDBBase::readSetCallback, &set);
    // Unknown, it would go out at price 0 and a price change would then
    // write a row of zero ids.
    if (set.setId == 0) {
        logger().error("*** KelServerInterface::buySet: unknown set " + uintToString(setId));
        return false;
    }

    FieldTable fields;
    fields["cmd"] = "buySet";
    fields["setID"] = uintToString(setId);
    fields["userKey"] = key;
    fields["price"] = uintToString(set.price);
    picojson::value reply;
    if (!sendCommandFields(fields, reply, true) || !reply.is<picojson::object>())
        return false;

    const picojson::value& paymentKeys = reply.objectMember("PAYMENT_KEYS");
    // A missing list is a plain failure; an empty one is the service's way of selling nothing, and
    // there PRICE is compared as in buyPreset.
    if (!paymentKeys.is<picojson::array>())
        return false;
    const picojson::array& bought = paymentKeys.get<picojson::array>();
    if (bought.empty()) {
        const auto price = static_cast<Poco::UInt32>(jsonToInt(reply, "PRICE", static_cast<int>(set.price)));
        if (price == set.price) {
            logger().error("*** KelServerInterface::buySet: Error while purchasing bundle");
            return false;
        }
        // REPLACE drops the old row and writes a whole new one, so the columns read above are
        // written back unchanged beside the new price. Leaving one out would lose its value.
        db->_sqlite3_exec(KelDBBase::format("INSERT OR REPLACE INTO SETS (ATTRIBUTE_ID, SET_ID, SYNTH_ID, "
                                            "DESIGNER_ID, MINE, PRICE) VALUES('%u', '%u', '%u', '%u', '%u', '%u')",
                                            set.attributeId, setId, set.synthId, set.designerId,
                                            set.mine ? 1u : 0u, price));
        priceChangedBox("bundle");
        return false;
    }
    for (const picojson::value& purchase : bought) {
        const auto presetId = static_cast<Poco::UInt32>(jsonToInt(purchase, "PRESET_ID", 0));
        const picojson::value& paymentKey = purchase.objectMember("ITEM_PAYMENT_KEY");
        // A bad record costs just its own preset: the others are still stored and announced, and
        // buySet still returns true.
        if (presetId == 0 || !paymentKey.is<std::string>() || paymentKey.get<std::string>().empty()) {
            logger().error("KelServerInterface::buySet: purchase record without preset or key skipped");
            continue;
        }
        storePaymentKey(*db, presetId, paymentKey.get<std::string>());
        // This follows the store, so a handler that looks the preset up finds its payment key.
        KelPluginEventHub::presetBought.notify(this, presetId);
    }
    announceCredits(reply);
    return true;
}

void KelServerInterface::onBuyPresetRequested(const void*, const Poco::UInt32& presetId)
{
    if (online && buyPreset(presetId))
        KelPluginEventHub::presetBought.notify(this, presetId);
}

void KelServerInterface::onBuySetRequested(const void*, const Poco::UInt32& setId)
{
    // The result is not needed: buySet has already fired presetBought for the presets it stored,
    // unlike buyPreset, whose handler does it.
    if (online)
        buySet(setId);
}
