// The stand-in's commands through which presets and assets flow to the
// client: the next new preset of a synth, the presets taken offline or
// changed, a preset's properties, its data (sealed for the client), the
// assets in chunks, and a designer's recall.
//
// Catalogue conventions: a preset's image is its plain FXP image; a preset
// needs the assets listed for it in preset_assets; an asset's chunks are the
// rows of asset_chunks, numbered from 0. A preset's download key is "dl-"
// and its id; a preset the user bought carries the payment key of that
// purchase, any other "*". A recall disables the preset and moves its tag
// timestamp to now.
#include "kel-preset-service/KelCatalogueQuery.h"
#include "kel-preset-service/KelCommandHelpers.h"
#include "kel-preset-service/KelPresetService.h"

#include "core/PresetData.h"
#include "sync/KelChunkCodec.h"
#include "sync/KelEnvelope.h"

#include <Poco/Exception.h>

#include <initializer_list>
#include <sqlite3.h>
#include <sstream>

namespace {

using KelCommandHelpers::integer;
using KelCommandHelpers::member;
using KelCommandHelpers::refuse;

const char* const downloadSchema =
    "CREATE TABLE IF NOT EXISTS preset_assets (preset INTEGER NOT NULL, asset INTEGER NOT NULL, "
    "PRIMARY KEY (preset, asset))";

using Query = KelCatalogueQuery;

// Timestamps and ratings travel as decimal text.
picojson::value decimal(const std::string& text)
{
    return picojson::value(text.empty() ? std::string("0") : text);
}

std::string packed(const std::string& bytes)
{
    std::ostringstream text;
    KelChunkCodec::compress(bytes, text);
    return text.str();
}

// The preset's tags: its synth first (a tag of type 2 of the synth's id),
// then its other tags with their types.
picojson::array presetTags(sqlite3* database, const std::string& preset, std::int32_t synth)
{
    picojson::array tags;
    picojson::object synthTag;
    synthTag["ATTRIBUTE_ID"] = integer(synth);
    synthTag["ATTRIBUTE_TYPE_ID"] = integer(2);
    tags.push_back(picojson::value(std::move(synthTag)));
    Query query(database,
                "SELECT m.tag, IFNULL(t.type, 0) FROM preset_tags m LEFT JOIN tags t ON t.id = m.tag "
                "WHERE m.preset = ?1 AND m.tag != ?2 ORDER BY m.tag",
                {preset, std::to_string(synth)});
    while (query.next()) {
        picojson::object tag;
        tag["ATTRIBUTE_ID"] = integer(query.integer(0));
        tag["ATTRIBUTE_TYPE_ID"] = integer(query.integer(1));
        tags.push_back(picojson::value(std::move(tag)));
    }
    return tags;
}

// The columns every description of a preset reads, in this order.
const char* const presetColumns = "p.id, p.synth, p.name, p.pricing, p.price, p.crc, p.data_timestamp, "
                                  "p.tag_timestamp, p.rating, p.designer, p.enabled";

// The members of a preset's description that both property commands send.
void describePreset(sqlite3* database, const Query& row, int designer, bool withDesigner, picojson::object& reply)
{
    reply["tags"] = picojson::value(presetTags(database, row.text(0), row.integer(1)));
    reply["ITEM_NAME"] = picojson::value(row.text(2));
    reply["PRICING_POLICY"] = picojson::value(Kel::pricingPolicyName(row.integer(3)));
    reply["ITEM_PRICE"] = integer(row.integer(4));
    reply["CRC"] = integer(row.integer(5));
    reply["TIMESTAMP_DATA"] = decimal(row.text(6));
    reply["TIMESTAMP_TAGS"] = decimal(row.text(7));
    reply["SERVER_RATINGS"] = decimal(row.text(8));
    if (withDesigner)
        reply["MINE"] = integer(designer != 0 && row.integer(9) == designer ? 1 : 0);
}

} // namespace

void KelPresetService::registerDownloadCommands()
{
    if (!store->exec(downloadSchema))
        throw Poco::IOException("cannot extend the service catalogue");

    // The oldest enabled preset of the synth newer than the timestamp; when
    // none is left, the number of the synth's enabled presets as "total".
    registerCommand("getNextPresetProperties", [this](const Request& request, picojson::object& reply) {
        const std::string synth = member(request, "synthID");
        const std::string designerKey = member(request, "designerKey");
        const int designer = store->designerForKey(designerKey);
        const int user = store->userForKey(member(request, "userKey"));
        store->transact([&](sqlite3* database) {
            Query next(database,
                       (std::string("SELECT ") + presetColumns
                        + " FROM presets p WHERE p.synth = ?1 AND p.enabled = 1 AND p.data_timestamp > ?2 "
                          "ORDER BY p.data_timestamp, p.id LIMIT 1")
                           .c_str(),
                       {synth, member(request, "timestamp")});
            if (!next.next()) {
                Query total(database, "SELECT COUNT(*) FROM presets WHERE synth = ?1 AND enabled = 1", {synth});
                total.next();
                reply["total"] = integer(total.integer(0));
                return true;
            }
            const std::string preset = next.text(0);
            reply["ITEM_ID"] = picojson::value(preset);
            describePreset(database, next, designer, !designerKey.empty(), reply);
            reply["DLKEY"] = picojson::value("dl-" + preset);
            std::string paymentKey = "*";
            if (user != 0) {
                Query bought(database,
                             "SELECT payment_key FROM credits WHERE user = ?1 AND preset = ?2 AND payment_key IS NOT "
                             "NULL ORDER BY id LIMIT 1",
                             {std::to_string(user), preset});
                if (bought.next())
                    paymentKey = bought.text(0);
            }
            reply["PAYMENT_KEY"] = picojson::value(paymentKey);
            picojson::array assets;
            Query needed(database, "SELECT asset FROM preset_assets WHERE preset = ?1 ORDER BY asset", {preset});
            while (needed.next()) {
                picojson::object asset;
                asset["ASSET_ID"] = integer(needed.integer(0));
                assets.push_back(picojson::value(std::move(asset)));
            }
            reply["ASSETS"] = picojson::value(std::move(assets));
            return true;
        });
    });

    registerCommand("getPresetProperties", [this](const Request& request, picojson::object& reply) {
        const std::string designerKey = member(request, "designerKey");
        const int designer = store->designerForKey(designerKey);
        bool found = false;
        store->transact([&](sqlite3* database) {
            Query row(database, (std::string("SELECT ") + presetColumns + " FROM presets p WHERE p.id = ?1").c_str(),
                      {member(request, "presetID")});
            found = row.next();
            if (found) {
                describePreset(database, row, designer, !designerKey.empty(), reply);
                reply["IS_ONLINE"] = integer(row.integer(10));
            }
            return true;
        });
        if (!found)
            refuse(reply, "unknown preset");
    });

    registerCommand("getOfflinePresets", [this](const Request&, picojson::object& reply) {
        picojson::array list;
        store->transact([&](sqlite3* database) {
            Query offline(database, "SELECT id FROM presets WHERE enabled = 0 ORDER BY id");
            while (offline.next()) {
                picojson::object item;
                item["ITEM_ID"] = integer(offline.integer(0));
                list.push_back(picojson::value(std::move(item)));
            }
            return true;
        });
        reply["list"] = picojson::value(std::move(list));
    });

    registerCommand("getUpdatedPresetsList", [this](const Request& request, picojson::object& reply) {
        picojson::array list;
        store->transact([&](sqlite3* database) {
            Query changed(database, "SELECT id FROM presets WHERE synth = ?1 AND tag_timestamp > ?2 ORDER BY id",
                          {member(request, "synthID"), member(request, "timestamp")});
            while (changed.next()) {
                picojson::object item;
                item["ITEM_ID"] = integer(changed.integer(0));
                list.push_back(picojson::value(std::move(item)));
            }
            return true;
        });
        reply["list"] = picojson::value(std::move(list));
    });

    // The reply is sealed for the client like every reply to a sealed
    // request; the download key is not checked.
    registerCommand("getPresetData", [this](const Request& request, picojson::object& reply) {
        bool found = false;
        store->transact([&](sqlite3* database) {
            Query row(database, "SELECT pricing, price, image FROM presets WHERE id = ?1 AND enabled = 1",
                      {member(request, "presetID")});
            found = row.next();
            if (found) {
                reply["PRICING_POLICY"] = picojson::value(Kel::pricingPolicyName(row.integer(0)));
                reply["ITEM_PRICE"] = integer(row.integer(1));
                reply["CHUNK"] = picojson::value(packed(row.blob(2)));
            }
            return true;
        });
        if (!found)
            refuse(reply, "unknown preset");
    });

    registerCommand("getAssetInformation", [this](const Request& request, picojson::object& reply) {
        bool found = false;
        store->transact([&](sqlite3* database) {
            Query row(database,
                      "SELECT a.name, a.size, (SELECT COUNT(*) FROM asset_chunks c WHERE c.asset = a.id) "
                      "FROM assets a WHERE a.id = ?1",
                      {member(request, "assetID")});
            found = row.next();
            if (found) {
                reply["ASSET_NAME"] = picojson::value(KelEnvelope::base64Encode(row.text(0)));
                reply["ASSET_SIZE"] = integer(row.integer(1));
                reply["NCHUNKS"] = integer(row.integer(2));
            }
            return true;
        });
        if (!found)
            refuse(reply, "unknown asset");
    });

    registerCommand("downloadAssetChunk", [this](const Request& request, picojson::object& reply) {
        bool found = false;
        store->transact([&](sqlite3* database) {
            Query row(database, "SELECT data FROM asset_chunks WHERE asset = ?1 AND number = ?2",
                      {member(request, "assetID"), member(request, "chunk")});
            found = row.next();
            if (found)
                reply["DATA"] = picojson::value(packed(row.blob(0)));
            return true;
        });
        if (!found)
            refuse(reply, "unknown asset chunk");
    });

    registerCommand("recallPreset", [this](const Request& request, picojson::object& reply) {
        const int designer = store->designerForKey(member(request, "designerKey"));
        if (designer == 0)
            return refuse(reply, "unknown designer");
        bool recalled = false;
        store->transact([&](sqlite3* database) {
            Query update(database,
                         "UPDATE presets SET enabled = 0, tag_timestamp = strftime('%s','now') "
                         "WHERE id = ?1 AND designer = ?2",
                         {member(request, "presetID"), std::to_string(designer)});
            update.next();
            recalled = sqlite3_changes(database) == 1;
            return recalled;
        });
        if (!recalled)
            refuse(reply, "not a preset of this designer");
    });
}
