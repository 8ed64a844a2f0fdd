// The stand-in's commands over its catalogue: the synths, attribute types and
// tags the tags poller loads, and the store (credits, buying a preset or a
// set). Replies are typed as the client reads them: ids, prices, counts and
// credits as integers, tag timestamps as decimal text.
//
// Catalogue conventions: a tag of type 2 stands for the synth of the same
// id; a set is sold for the bank tag in sets.bank, and its presets are the
// enabled presets carrying that tag; every purchase is a row of credits
// (amount spent, payment key), so buying a bought preset again returns its
// key at no cost. A synth's minimum version and user-control mapping live in
// synth_plugins (controls as comma-separated parameter numbers).
#include "kel-preset-service/KelCatalogueQuery.h"
#include "kel-preset-service/KelCommandHelpers.h"
#include "kel-preset-service/KelPresetService.h"

#include "core/Synth.h"

#include <Poco/Exception.h>

#include <cstdlib>
#include <initializer_list>
#include <sqlite3.h>
#include <sstream>
#include <vector>

namespace {

using KelCommandHelpers::integer;
using KelCommandHelpers::member;
using KelCommandHelpers::refuse;

// Registers the request handlers that read the catalogue and sell from it. Each handler takes text
// members from the request, does its SQL inside a store->transact callback and fills the reply
// object. The listing commands turn rows into an array and put it under "results" once the
// callback is done. The two buying commands share the helpers below for price, balance, earlier
// keys and new keys; a callback that must refuse sets a problem text and returns false, and the
// refusal is written after transact has returned.
const char* const pluginSchema = "CREATE TABLE IF NOT EXISTS synth_plugins (synth INTEGER PRIMARY KEY, "
                                 "min_version INTEGER NOT NULL DEFAULT 0, controls TEXT NOT NULL DEFAULT '')";

using Query = KelCatalogueQuery;

// One step is enough because the statements passed here are an UPDATE or an INSERT, which give no
// rows. The parameters are text and fill ?1, ?2 and so on in list order; SQLite turns them into
// numbers where the SQL does arithmetic on them, as in "credits - ?2".
void run(sqlite3* database, const char* sql, std::initializer_list<std::string> parameters = {})
{
    Query query(database, sql, parameters);
    query.next();
}

// The request's price as sent ("%u" text); -1 when it is not a number.
long long sentPrice(const KelPresetService::Request& request)
{
    const std::string text = member(request, "price");
    char* end = nullptr;
    // end shows where the digits stopped: "120" leaves it on the terminator and gives 120, "12a"
    // leaves it on the "a" and gives -1. Empty text also leaves it on the terminator, hence the
    // separate test for it. The callers only compare the result with the current price, so -1
    // against a price of 50 is answered as a changed price.
    const long long price = std::strtoll(text.c_str(), &end, 10);
    return text.empty() || *end ? -1 : price;
}

// The payment key of a preset the user bought before, or "".
std::string earlierPurchase(sqlite3* database, const std::string& user, const std::string& preset)
{
    // The lowest id wins, so a preset with several keyed rows still gives the same key each time.
    Query query(database,
                "SELECT payment_key FROM credits WHERE user = ?1 AND preset = ?2 AND payment_key IS NOT NULL "
                "ORDER BY id LIMIT 1",
                {user, preset});
    return query.next() ? query.text(0) : std::string();
}

// The key is "PK-" and 24 hexadecimal digits, from 12 random bytes drawn by SQLite. The SELECT has
// no table, so it gives exactly one row, but next() must still be called before the text can be
// read.
std::string newPaymentKey(sqlite3* database)
{
    Query query(database, "SELECT 'PK-' || lower(hex(randomblob(12)))");
    query.next();
    return query.text(0);
}

// The balance as text, "0" for a user without a row; callers convert it. It is read afresh on
// every call, so a call after the UPDATE of a purchase gives the reduced balance.
std::string userCredits(sqlite3* database, const std::string& user)
{
    Query query(database, "SELECT credits FROM users WHERE id = ?1", {user});
    return query.next() ? query.text(0) : "0";
}

} // namespace

void KelPresetService::registerCatalogueCommands()
{
    // This comes before the registrations because getSupportedSynths joins the table. IF NOT
    // EXISTS keeps the rows of a catalogue that already has it, and a failure throws before any
    // command here is registered.
    if (!store->exec(pluginSchema))
        throw Poco::IOException("cannot extend the service catalogue");

    registerCommand("getSupportedSynths", [this](const Request&, picojson::object& reply) {
        picojson::array synths;
        store->transact([&](sqlite3* database) {
            // The LEFT JOIN keeps public synths that have no synth_plugins row; IFNULL then gives
            // them minimum version 0 and no controls. Only enabled presets are counted, so a synth
            // may be listed with 0.
            Query query(database,
                        "SELECT s.id, s.name, s.systems, s.unique_id, IFNULL(p.min_version, 0), IFNULL(p.controls, ''), "
                        "(SELECT COUNT(*) FROM presets r WHERE r.synth = s.id AND r.enabled = 1) "
                        "FROM synths s LEFT JOIN synth_plugins p ON p.synth = s.id WHERE s.public = 1 ORDER BY s.id");
            while (query.next()) {
                picojson::object synth;
                synth["ATTRIBUTE_ID"] = integer(query.integer(0));
                synth["NAME"] = picojson::value(query.text(1));
                // A synth of unknown systems travels without the member: the
                // client then takes the 64-bit build's bit.
                if (!query.isNull(2) && query.integer(2) != 0)
                    synth["SUPPORTED_OS"] = integer(query.integer(2));
                synth["VSTID"] = picojson::value(Kel::fxIdText(query.integer(3)));
                synth["MIN_VERSION"] = integer(query.integer(4));
                picojson::array controls;
                std::istringstream list(query.text(5));
                std::string item;
                // Empty items are skipped: "12,,40" gives 12 and 40, and an empty text gives an
                // empty array, so CONTROLS is always present.
                while (std::getline(list, item, ','))
                    if (!item.empty())
                        controls.push_back(integer(static_cast<std::int32_t>(std::strtol(item.c_str(), nullptr, 10))));
                synth["CONTROLS"] = picojson::value(std::move(controls));
                synth["NPRESETS"] = integer(query.integer(6));
                synths.push_back(picojson::value(std::move(synth)));
            }
            return true;
        });
        reply["results"] = picojson::value(std::move(synths));
    });

    registerCommand("getAllTagsTypes", [this](const Request&, picojson::object& reply) {
        picojson::array types;
        store->transact([&](sqlite3* database) {
            Query query(database, "SELECT id, name FROM tag_types ORDER BY id");
            while (query.next()) {
                picojson::object type;
                type["ATTRIBUTE_TYPE_ID"] = integer(query.integer(0));
                type["ATTRIBUTE_TYPE_NAME"] = picojson::value(query.text(1));
                types.push_back(picojson::value(std::move(type)));
            }
            return true;
        });
        reply["results"] = picojson::value(std::move(types));
    });

    // Both tag commands: every enabled tag, or those changed after the
    // request's timestamp. MINE is sent when the request names a designer.
    auto tags = [this](const Request& request, picojson::object& reply) {
        // The key itself is kept besides the designer's number, because the two decide different
        // things: whether MINE is sent at all, and its value.
        const std::string designerKey = member(request, "designerKey");
        const int designer = store->designerForKey(designerKey);
        const bool updated = request.command == "getUpdatedTags";
        const std::string since = member(request, "timestamp");
        picojson::array results;
        store->transact([&](sqlite3* database) {
            // Tags without a set stay in the result with nulls in the last three columns, while a
            // bank tag sold by two sets comes once for each. The timestamp comparison is strict: a
            // tag changed exactly at the request's timestamp is not sent again.
            const std::string sql = std::string("SELECT t.id, t.name, t.type, t.level, t.system, t.synth, "
                                                "t.timestamp, s.id, s.price, s.designer FROM tags t "
                                                "LEFT JOIN sets s ON s.bank = t.id WHERE t.enabled = 1")
                                    + (updated ? " AND t.timestamp > ?1" : "") + " ORDER BY t.id";
            Query query(database, sql.c_str(), {since});
            while (query.next()) {
                picojson::object tag;
                tag["ATTRIBUTE_ID"] = integer(query.integer(0));
                tag["ATTRIBUTE_NAME"] = picojson::value(query.text(1));
                tag["ATTRIBUTE_TYPE_ID"] = integer(query.integer(2));
                tag["ATTRIBUTE_LEVEL"] = integer(query.integer(3));
                tag["SYSTEM"] = integer(query.integer(4));
                tag["PARENT_ID"] = integer(query.integer(5));
                tag["TIMESTAMP"] = picojson::value(query.text(6));
                // Column 7 is the set's id, null when no set is sold for this tag; the set members
                // are then left out rather than sent as zero.
                if (!query.isNull(7)) {
                    tag["SET_ID"] = integer(query.integer(7));
                    tag["SET_PRICE"] = integer(query.integer(8));
                    // Designer 0 stands for no designer, and the test for it keeps a set stored
                    // with designer 0 from being reported as the caller's own.
                    if (!designerKey.empty())
                        tag["MINE"] = integer(designer != 0 && query.integer(9) == designer ? 1 : 0);
                }
                results.push_back(picojson::value(std::move(tag)));
            }
            return true;
        });
        reply["results"] = picojson::value(std::move(results));
    };
    registerCommand("getAllTags", tags);
    registerCommand("getUpdatedTags", tags);

    registerCommand("getCredits", [this](const Request& request, picojson::object& reply) {
        const int user = store->userForKey(member(request, "userKey"));
        if (user == 0)
            return refuse(reply, "unknown user");
        store->transact([&](sqlite3* database) {
            reply["CREDITS"] = integer(std::atoi(userCredits(database, std::to_string(user)).c_str()));
            return true;
        });
    });

    // A price other than the current one buys nothing and tells the current
    // price; too few credits is a refusal.
    registerCommand("buyPreset", [this](const Request& request, picojson::object& reply) {
        const int userId = store->userForKey(member(request, "userKey"));
        if (userId == 0)
            return refuse(reply, "unknown user");
        const std::string user = std::to_string(userId);
        const std::string preset = member(request, "presetID");
        const long long price = sentPrice(request);
        std::string problem;
        store->transact([&](sqlite3* database) {
            // This comes before the search for an earlier key, so a disabled preset is refused
            // even to a user who bought it.
            Query found(database, "SELECT price FROM presets WHERE id = ?1 AND enabled = 1", {preset});
            if (!found.next()) {
                problem = "unknown preset";
                return false;
            }
            const std::int32_t current = found.integer(0);
            // Looked up before price and balance are judged: a user who owns the preset gets the
            // key back even with an outdated price or no credits left.
            std::string key = earlierPurchase(database, user, preset);
            if (key.empty() && price != current) {
                reply["ITEM_PAYMENT_KEY"] = picojson::value("");
                reply["PRICE"] = integer(current);
                reply["CREDITS"] = integer(std::atoi(userCredits(database, user).c_str()));
                return true;
            }
            if (key.empty()) {
                // A balance equal to the price is enough: 50 credits buy a preset at 50 and leave
                // 0, while 49 are refused.
                if (std::atoll(userCredits(database, user).c_str()) < current) {
                    problem = "not enough credits";
                    return false;
                }
                key = newPaymentKey(database);
                run(database, "UPDATE users SET credits = credits - ?2 WHERE id = ?1", {user, std::to_string(current)});
                // The amount is stored negated, so a preset at 50 adds a row of -50. The key in
                // this row is what earlierPurchase finds on the next request.
                run(database,
                    "INSERT INTO credits (user, amount, preset, payment_key, time) "
                    "VALUES (?1, -?2, ?3, ?4, strftime('%s','now'))",
                    {user, std::to_string(current), preset, key});
            }
            reply["ITEM_PAYMENT_KEY"] = picojson::value(key);
            // Read after the UPDATE, so it shows what is left after a new purchase and the
            // unchanged balance for an earlier one.
            reply["CREDITS"] = integer(std::atoi(userCredits(database, user).c_str()));
            return true;
        });
        if (!problem.empty())
            refuse(reply, problem);
    });

    registerCommand("buySet", [this](const Request& request, picojson::object& reply) {
        const int userId = store->userForKey(member(request, "userKey"));
        if (userId == 0)
            return refuse(reply, "unknown user");
        const std::string user = std::to_string(userId);
        const std::string set = member(request, "setID");
        const long long price = sentPrice(request);
        std::string problem;
        store->transact([&](sqlite3* database) {
            Query found(database, "SELECT price, bank FROM sets WHERE id = ?1", {set});
            if (!found.next()) {
                problem = "unknown set";
                return false;
            }
            const std::int32_t current = found.integer(0);
            const std::string bank = found.text(1);
            picojson::array keys;
            // Unlike buyPreset, the price is compared before any earlier keys are looked up, so a
            // wrong price always brings back an empty list and the current price.
            if (price != current) {
                reply["PAYMENT_KEYS"] = picojson::value(std::move(keys));
                reply["PRICE"] = integer(current);
                reply["CREDITS"] = integer(std::atoi(userCredits(database, user).c_str()));
                return true;
            }
            if (std::atoll(userCredits(database, user).c_str()) < current) {
                problem = "not enough credits";
                return false;
            }
            // The ids are gathered before anything is written, so that an empty set can be refused
            // before the charge and the loop below runs without an open query on the presets.
            std::vector<std::string> presetIds;
            {
                Query presets(database,
                              "SELECT p.id FROM presets p JOIN preset_tags t ON t.preset = p.id "
                              "WHERE t.tag = ?1 AND p.enabled = 1 ORDER BY p.id",
                              {bank});
                while (presets.next())
                    presetIds.push_back(presets.text(0));
            }
            // An empty answer means "price changed" to the client: a set
            // without presets is refused rather than charged for nothing.
            if (presetIds.empty()) {
                problem = "the set holds no presets";
                return false;
            }
            run(database, "UPDATE users SET credits = credits - ?2 WHERE id = ?1", {user, std::to_string(current)});
            // The whole price goes on this one row, which names the set but no preset or key. The
            // rows of the presets carry amount 0, so a set at 200 with three new presets adds
            // -200, 0, 0 and 0, and the amounts still sum to what was spent.
            run(database,
                "INSERT INTO credits (user, amount, set_id, time) VALUES (?1, -?2, ?3, strftime('%s','now'))",
                {user, std::to_string(current), set});
            for (const std::string& preset : presetIds) {
                // A preset the user already had keeps its key and gets no new row, but it is still
                // listed in the reply; the set's price is not lowered for it.
                std::string key = earlierPurchase(database, user, preset);
                if (key.empty()) {
                    key = newPaymentKey(database);
                    run(database,
                        "INSERT INTO credits (user, amount, preset, set_id, payment_key, time) "
                        "VALUES (?1, 0, ?2, ?3, ?4, strftime('%s','now'))",
                        {user, preset, set, key});
                }
                picojson::object bought;
                bought["PRESET_ID"] = integer(static_cast<std::int32_t>(std::atol(preset.c_str())));
                bought["ITEM_PAYMENT_KEY"] = picojson::value(key);
                keys.push_back(picojson::value(std::move(bought)));
            }
            reply["PAYMENT_KEYS"] = picojson::value(std::move(keys));
            reply["CREDITS"] = integer(std::atoi(userCredits(database, user).c_str()));
            return true;
        });
        if (!problem.empty())
            refuse(reply, problem);
    });
}
