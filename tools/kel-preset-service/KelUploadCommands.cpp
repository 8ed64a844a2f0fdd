// The stand-in's commands through which a designer's work and the users' tags
// and ratings flow in: publishing a synth, creating an asset and receiving
// its chunks, receiving a preset (checked against its PROOF), attaching and
// removing tags, a user's new tag, and star ratings.
//
// Catalogue conventions: an uploaded preset joins the catalogue at once
// (enabled, its designer's, its plain FXP image, a data timestamp above every
// other so that clients asking for newer presets find it), with its assets
// in preset_assets and, when it names a known set, that set's bank tag. A
// published synth is a synths row and a tag of type 2 of the same id; a
// synth whose unique ID is known keeps its id. An asset of the same name and
// size as a known one is that asset, and "NCHUNKS" tells how many of its
// chunks (from 0, without a gap) the service holds. Every accepted upload is
// a row of uploads; ratings are kept per user, the anonymous user 0 here.
#include "kel-preset-service/KelCatalogueQuery.h"
#include "kel-preset-service/KelCommandHelpers.h"
#include "kel-preset-service/KelPresetService.h"

#include "core/PresetData.h"
#include "core/Synth.h"
#include "sync/KelChunkCodec.h"
#include "sync/KelEnvelope.h"

#include <Poco/Exception.h>

#include <cstdlib>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace {

using KelCommandHelpers::member;
using KelCommandHelpers::refuse;

// PROOF skips the FXP header of this many bytes.
constexpr std::size_t proofOffset = 60;
// 16777216 bytes, the bound handed to the decoder for the preset image of an upload.
constexpr std::size_t maxPresetSize = 16u * 1024u * 1024u;
// Equal to the chunk_size default of the assets table, which createNewAsset relies on by not
// setting that column; change the two together.
constexpr std::size_t chunkSize = 1048576;
// Tag ids from here up are refused by the presets commands, and new synth ids are computed without
// regard to them. The SQL in activateNewSynth repeats the number as a literal.
constexpr int firstFixedTagId = 20000;

using Query = KelCatalogueQuery;

// An unsigned decimal of at most 10 digits that fits 32 bits, nothing else.
bool decimal(const std::string& text, std::uint32_t& number)
{
    // Ten digits at most keep strtoull far from overflow, and the digit test shuts out signs and
    // blanks, which strtoull would accept. The range test then decides: 4294967295 passes,
    // 4294967296 doesn't. Leading zeros are allowed, and number is untouched on failure.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    if (value > 0xffffffffull)
        return false;
    number = static_cast<std::uint32_t>(value);
    return true;
}

// A member that must be an unsigned decimal; the reply is refused otherwise.
bool decimalMember(const KelPresetService::Request& request, const char* name, std::uint32_t& number,
                   picojson::object& reply)
{
    // On failure the refusal is already in the reply, so a caller only has to return.
    if (decimal(member(request, name), number))
        return true;
    refuse(reply, std::string("bad ") + name);
    return false;
}

// An array member of quoted decimals, such as ["5","9"].
bool idArrayMember(const KelPresetService::Request& request, const char* name, std::vector<std::uint32_t>& ids)
{
    // An empty array succeeds with no ids, so callers that need some check the count themselves.
    // On failure ids may already hold the items before the bad one and must not be used. Unquoted
    // numbers, as in [5], fail.
    const picojson::value& list = request.members.objectMember(name);
    if (!list.is<picojson::array>())
        return false;
    for (const picojson::value& item : list.get<picojson::array>()) {
        std::uint32_t id = 0;
        if (!item.is<std::string>() || !decimal(item.get<std::string>(), id))
            return false;
        ids.push_back(id);
    }
    return true;
}

std::int32_t scalarInt(sqlite3* database, const char* sql, std::initializer_list<std::string> parameters = {})
{
    Query query(database, sql, parameters);
    // 0 stands for "no row", which suits the callers: they look for ids, which the service numbers
    // from 1 up, or for a COUNT(*), where 0 means the same.
    return query.next() ? query.integer(0) : 0;
}

void run(sqlite3* database, const char* sql, std::initializer_list<std::string> parameters = {})
{
    // The statements passed here return no rows, so a single next() carries one out.
    Query query(database, sql, parameters);
    query.next();
}

void recordUpload(sqlite3* database, int user, const std::string& command, std::int64_t object,
                  const std::string& body)
{
    // Call this inside the transaction of the change it records, so that a rollback takes the
    // record away too.
    run(database,
        "INSERT INTO uploads (user, command, object, body, time) VALUES (?1, ?2, ?3, ?4, strftime('%s','now'))",
        {std::to_string(user), command, std::to_string(object), body});
}

// A tag that may be put on presets: known, and not a synth (whose presets
// carry it as their synth, never as a tag).
bool taggable(sqlite3* database, std::uint32_t tag, std::string& why)
{
    // why must be empty on entry, since the result is read from it: a reason left over from
    // earlier would make a good tag fail.
    Query query(database, "SELECT type FROM tags WHERE id = ?1", {std::to_string(tag)});
    if (!query.next())
        why = "unknown tag";
    else if (query.integer(0) == 2)
        why = "a synth is not a tag";
    return why.empty();
}

void touchTags(sqlite3* database, const std::string& preset)
{
    run(database,
        "UPDATE presets SET tag_timestamp = max(strftime('%s','now'), 1 + (SELECT max(tag_timestamp) FROM presets)) "
        "WHERE id = ?1",
        {preset});
}

} // namespace

void KelPresetService::registerUploadCommands()
{
    registerCommand("activateNewSynth", [this](const Request& request, picojson::object& reply) {
        // The key is looked up before transact() because the lookup takes the catalogue's lock,
        // which transact() holds while its work runs. The other commands keep the same order.
        const int designer = store->designerForKey(member(request, "designerKey"));
        if (designer == 0)
            return refuse(reply, "unknown designer");
        std::string name;
        if (!KelEnvelope::base64Decode(member(request, "SYNTH_NAME"), name) || name.empty())
            return refuse(reply, "bad SYNTH_NAME");
        const std::string fxId = member(request, "VSTID");
        // One to four bytes are accepted; the text is turned into the number that identifies the
        // plug-in in synths.unique_id.
        if (fxId.empty() || fxId.size() > 4)
            return refuse(reply, "bad VSTID");
        std::vector<std::uint32_t> controls;
        // The count must match exactly; a shorter or longer list is refused, not padded or cut.
        if (!idArrayMember(request, "controls", controls) || controls.size() != Kel::Synth::userControlCount)
            return refuse(reply, "bad controls");
        // Joined with commas for one text column: "5" and "9" become "5,9".
        std::string list;
        for (std::uint32_t control : controls)
            list += (list.empty() ? "" : ",") + std::to_string(control);
        const std::string uniqueId = std::to_string(Kel::fxIdFromText(fxId.data(), fxId.size()));
        std::int32_t synth = 0;
        // Lookup, choice of id and inserts share one transaction, so two requests publishing the
        // same plug-in at once can't both find it missing.
        store->transact([&](sqlite3* database) {
            synth = scalarInt(database, "SELECT id FROM synths WHERE unique_id = ?1", {uniqueId});
            // A known plug-in gets its present id back; its stored name and controls stay as they
            // are, and no uploads row is added.
            if (synth != 0)
                return true;
            // A synth and its tag share one id, so the next id must be free in both tables. With
            // nothing stored the inner maximum is NULL, taken as 0, and the result is 100; with
            // 250 as the highest id it is 251. Tags from 20000 up are left out, or a single one
            // would push synth ids past them.
            synth = scalarInt(database, "SELECT max(100, 1 + IFNULL(max(id), 0)) FROM (SELECT id FROM synths "
                                        "UNION SELECT id FROM tags WHERE id < 20000)");
            const std::string id = std::to_string(synth);
            run(database,
                "INSERT INTO synths (id, name, unique_id, public, timestamp) VALUES (?1, ?2, ?3, 1, "
                "strftime('%s','now'))",
                {id, name, uniqueId});
            // Type 2 marks the tag as a synth; taggable() reads it to keep the tag off presets.
            run(database,
                "INSERT INTO tags (id, name, type, level, system, synth, timestamp) VALUES (?1, ?2, 2, 0, 1, ?1, "
                "strftime('%s','now'))",
                {id, name});
            run(database, "INSERT OR REPLACE INTO synth_plugins (synth, controls) VALUES (?1, ?2)", {id, list});
            recordUpload(database, designer, request.command, synth, name);
            return true;
        });
        reply["SYNTH_ID"] = picojson::value(synth);
    });

    registerCommand("createNewAsset", [this](const Request& request, picojson::object& reply) {
        const int designer = store->designerForKey(member(request, "designerKey"));
        if (designer == 0)
            return refuse(reply, "unknown designer");
        std::string name;
        std::uint32_t size = 0;
        if (!KelEnvelope::base64Decode(member(request, "assetName"), name) || name.empty())
            return refuse(reply, "bad assetName");
        if (!decimalMember(request, "assetSize", size, reply))
            return;
        // Both live outside the transaction so that the reply can use them; for a new asset held
        // stays 0.
        std::int32_t asset = 0;
        std::int32_t held = 0;
        store->transact([&](sqlite3* database) {
            // Name and size together identify an asset, so a client whose upload broke off gets
            // the same id again, while the same name with another size becomes a new asset.
            asset = scalarInt(database, "SELECT id FROM assets WHERE name = ?1 AND size = ?2",
                              {name, std::to_string(size)});
            if (asset == 0) {
                run(database, "INSERT INTO assets (name, size) VALUES (?1, ?2)", {name, std::to_string(size)});
                // Must be read before recordUpload(), whose own insert would change the last row
                // id. The lock held by transact() keeps other threads from inserting in between.
                asset = static_cast<std::int32_t>(sqlite3_last_insert_rowid(database));
                recordUpload(database, designer, request.command, asset, name);
                return true;
            }
            // The chunks held from 0 on, up to the first gap.
            Query chunks(database, "SELECT number FROM asset_chunks WHERE asset = ?1 ORDER BY number",
                         {std::to_string(asset)});
            // The rows come in ascending order, so held is also the next number expected: chunks
            // 0, 1 and 3 stop the loop at 3 with held at 2, and without a chunk 0 it stays 0.
            while (chunks.next() && chunks.integer(0) == held)
                ++held;
            return true;
        });
        reply["ASSET_ID"] = picojson::value(asset);
        reply["NCHUNKS"] = picojson::value(held);
    });

    registerCommand("uploadAssetChunk", [this](const Request& request, picojson::object& reply) {
        const int designer = store->designerForKey(member(request, "designerKey"));
        if (designer == 0)
            return refuse(reply, "unknown designer");
        std::uint32_t asset = 0;
        std::uint32_t chunk = 0;
        if (!decimalMember(request, "assetID", asset, reply) || !decimalMember(request, "chunk", chunk, reply))
            return;
        std::string data;
        // Decoding is done before the transaction, so other requests aren't kept waiting on the
        // lock by it.
        if (!KelChunkCodec::decode(member(request, "DATA"), data, nullptr, chunkSize))
            return refuse(reply, "DATA is not one gzip chunk in Base64");
        // The work can only return true or false to transact(), so the reason for a rollback
        // travels out in this text and becomes the refusal afterwards. The commands below do the
        // same.
        std::string problem;
        store->transact([&](sqlite3* database) {
            // The tables declare no foreign keys, so without this test chunks could be stored for
            // an asset that doesn't exist.
            if (scalarInt(database, "SELECT COUNT(*) FROM assets WHERE id = ?1", {std::to_string(asset)}) == 0) {
                problem = "unknown asset";
                return false;
            }
            // Asset and number form the primary key, so a chunk sent again replaces the earlier
            // data and chunks may come in any order.
            Query insert(database, "INSERT OR REPLACE INTO asset_chunks (asset, number, data) VALUES (?1, ?2, ?3)",
                        {std::to_string(asset), std::to_string(chunk), ""});
            // Sets the third parameter to the real bytes; it has to come before next(), which
            // executes the insert.
            insert.bindBlob(3, data);
            insert.next();
            return true;
        });
        if (!problem.empty())
            refuse(reply, problem);
    });

    registerCommand("uploadPreset", [this](const Request& request, picojson::object& reply) {
        const int designer = store->designerForKey(member(request, "designerKey"));
        if (designer == 0)
            return refuse(reply, "unknown designer");
        std::string image;
        if (!KelChunkCodec::decode(member(request, "CHUNK"), image, nullptr, maxPresetSize))
            return refuse(reply, "CHUNK is not gzip in Base64");
        // The size test comes first because substr throws when its start lies past the end. An
        // image of 1000 bytes is hashed over its last 940, so a change in the first 60 goes
        // unnoticed by PROOF. The digests are compared as text, letter case included.
        if (image.size() < proofOffset || KelEnvelope::md5Hex(image.substr(proofOffset)) != member(request, "PROOF"))
            return refuse(reply, "PROOF does not match the preset data");
        std::string name;
        // An empty name is accepted here, unlike in activateNewSynth and createNewAsset.
        if (!KelEnvelope::base64Decode(member(request, "ITEM_NAME"), name))
            return refuse(reply, "bad ITEM_NAME");
        const int pricing = Kel::parsePricingPolicy(member(request, "PRICING_POLICY"));
        if (pricing < 0)
            return refuse(reply, "bad PRICING_POLICY");
        std::uint32_t synth = 0;
        std::uint32_t price = 0;
        std::uint32_t crc = 0;
        std::uint32_t localId = 0;
        // The chain stops at the first bad member, so the reply names that one.
        if (!decimalMember(request, "SYNTH_ID", synth, reply) || !decimalMember(request, "ITEM_PRICE", price, reply)
            || !decimalMember(request, "CRC", crc, reply) || !decimalMember(request, "ITEM_ID", localId, reply))
            return;
        // "-1" means no set and is tested first because decimalMember() refuses a sign. set then
        // stays 0, which skips the bank tag below.
        const std::string setText = member(request, "SET_ID");
        std::uint32_t set = 0;
        if (setText != "-1" && !decimalMember(request, "SET_ID", set, reply))
            return;
        std::vector<std::uint32_t> assets;
        // A null ASSETS counts as no assets; anything else must be an array of quoted ids.
        if (!request.members.objectMember("ASSETS").is<picojson::null>() && !idArrayMember(request, "ASSETS", assets))
            return refuse(reply, "bad ASSETS");

        std::string problem;
        std::int32_t preset = 0;
        store->transact([&](sqlite3* database) {
            if (scalarInt(database, "SELECT COUNT(*) FROM synths WHERE id = ?1", {std::to_string(synth)}) == 0) {
                problem = "unknown synth";
                return false;
            }
            // Each upload adds a row: nothing compares it with earlier presets, so sending the
            // same one twice gives two ids. The subquery yields one time t that goes into both
            // timestamp columns.
            Query insert(database,
                         "INSERT INTO presets (synth, name, designer, pricing, price, crc, image, tag_timestamp, "
                         "data_timestamp) SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7, t, t FROM (SELECT max(strftime('%s',"
                         "'now'), 1 + IFNULL((SELECT max(data_timestamp) FROM presets), 0)) AS t)",
                         {std::to_string(synth), name, std::to_string(designer), std::to_string(pricing),
                          std::to_string(price), std::to_string(crc), ""});
            insert.bindBlob(7, image);
            insert.next();
            // Read before the inserts below, which would change the last row id.
            preset = static_cast<std::int32_t>(sqlite3_last_insert_rowid(database));
            const std::string id = std::to_string(preset);
            // Ids the service never gave (an asset whose creation failed) are left out.
            for (std::uint32_t asset : assets)
                run(database, "INSERT OR IGNORE INTO preset_assets (preset, asset) SELECT ?1, id FROM assets WHERE id = ?2",
                    {id, std::to_string(asset)});
            // The bank is selected from the set's row, so a set id the service doesn't know
            // selects nothing and the preset is stored without a bank tag.
            if (set != 0)
                run(database, "INSERT OR IGNORE INTO preset_tags (preset, tag) SELECT ?1, bank FROM sets WHERE id = ?2",
                    {id, std::to_string(set)});
            // The object column gets the new service id and the body the client's own ITEM_ID, so
            // the row ties the two together.
            recordUpload(database, designer, request.command, preset, std::to_string(localId));
            return true;
        });
        if (!problem.empty())
            return refuse(reply, problem);
        // ITEM_ID changes meaning here: in the request it was the client's local id, in the reply
        // it is the service's.
        reply["ITEM_ID"] = picojson::value(preset);
    });

    registerCommand("addPresetProperty", [this](const Request& request, picojson::object& reply) {
        const int designer = store->designerForKey(member(request, "designerKey"));
        if (designer == 0)
            return refuse(reply, "unknown designer");
        std::uint32_t preset = 0;
        std::uint32_t tag = 0;
        if (!decimalMember(request, "presetID", preset, reply) || !decimalMember(request, "attributeID", tag, reply))
            return;
        std::string problem;
        store->transact([&](sqlite3* database) {
            const std::string id = std::to_string(preset);
            // A preset that doesn't exist and one of another designer both count 0 and get the
            // same refusal.
            if (scalarInt(database, "SELECT COUNT(*) FROM presets WHERE id = ?1 AND designer = ?2",
                          {id, std::to_string(designer)}) == 0) {
                problem = "not a preset of this designer";
                return false;
            }
            if (!taggable(database, tag, problem))
                return false;
            // A tag already on the preset is ignored and not an error; the tag timestamp is
            // updated all the same.
            run(database, "INSERT OR IGNORE INTO preset_tags (preset, tag) VALUES (?1, ?2)", {id, std::to_string(tag)});
            touchTags(database, id);
            return true;
        });
        if (!problem.empty())
            refuse(reply, problem);
    });

    // A user's tag edits on service presets; removals need a designer.
    auto presetsProperty = [this](const Request& request, picojson::object& reply) {
        // One handler serves both commands and tells them apart by the command text, so this name
        // must match the one registered below. Any other name counts as adding.
        const bool removal = request.command == "removePresetsProperty";
        const int designer = store->designerForKey(member(request, "designerKey"));
        // Only a removal is refused for an unknown designer key; adding goes on with designer 0.
        if (removal && designer == 0)
            return refuse(reply, "unknown designer");
        std::uint32_t tag = 0;
        std::vector<std::uint32_t> presets;
        if (!decimalMember(request, "attributeID", tag, reply))
            return;
        if (!idArrayMember(request, "presets", presets) || presets.empty())
            return refuse(reply, "bad presets");
        if (tag >= firstFixedTagId)
            return refuse(reply, "not a service tag");
        std::string problem;
        store->transact([&](sqlite3* database) {
            // One tag serves the whole list, so it is checked once, before any preset is changed.
            if (!taggable(database, tag, problem))
                return false;
            for (std::uint32_t preset : presets) {
                const std::string id = std::to_string(preset);
                // Both statements number their parameters alike, preset ?1 and tag ?2, so one list
                // fits either. Adding selects from presets, so an unknown id in the list adds
                // nothing and the rest still go through; removing a tag that isn't there does
                // nothing.
                run(database,
                    removal ? "DELETE FROM preset_tags WHERE preset = ?1 AND tag = ?2"
                            : "INSERT OR IGNORE INTO preset_tags (preset, tag) SELECT id, ?2 FROM presets WHERE id = ?1",
                    {id, std::to_string(tag)});
                touchTags(database, id);
            }
            return true;
        });
        if (!problem.empty())
            refuse(reply, problem);
    };
    // Each registration keeps its own copy of the handler, so wrapping one command leaves the
    // other as it was.
    registerCommand("addPresetsProperty", presetsProperty);
    registerCommand("removePresetsProperty", presetsProperty);

    registerCommand("notifyUserAttributeChanged", [this](const Request& request, picojson::object& reply) {
        std::uint32_t tag = 0;
        std::uint32_t type = 0;
        std::uint32_t level = 0;
        // The type and level are only checked for their form; the uploads row keeps just the tag
        // id and the name.
        if (!decimalMember(request, "attributeID", tag, reply) || !decimalMember(request, "attributeTypeID", type, reply)
            || !decimalMember(request, "attributeLevel", level, reply))
            return;
        // Only the JSON type is tested, so an empty name passes.
        if (!request.members.objectMember("attributeName").is<std::string>())
            return refuse(reply, "bad attributeName");
        // The tag goes into the uploads record under user 0 and not into the tags table, so this
        // command doesn't make it a tag that taggable() would know.
        store->transact([&](sqlite3* database) {
            recordUpload(database, 0, request.command, tag, member(request, "attributeName"));
            return true;
        });
    });

    registerCommand("setStarRatings", [this](const Request& request, picojson::object& reply) {
        std::uint32_t preset = 0;
        std::uint32_t stars = 0;
        std::uint32_t previous = 0;
        if (!decimalMember(request, "presetID", preset, reply) || !decimalMember(request, "newRatings", stars, reply)
            || !decimalMember(request, "oldRatings", previous, reply))
            return;
        // The lower end needs no test because the values are unsigned. previous is checked but
        // neither stored nor compared with the rating on file.
        if (stars > 5 || previous > 5)
            return refuse(reply, "ratings run from 0 to 5");
        std::string problem;
        store->transact([&](sqlite3* database) {
            const std::string id = std::to_string(preset);
            if (scalarInt(database, "SELECT COUNT(*) FROM presets WHERE id = ?1", {id}) == 0) {
                problem = "unknown preset";
                return false;
            }
            // User and preset form the primary key, so a new rating replaces the last one for that
            // preset. 0 stars is stored as a row like any other value and doesn't delete the
            // rating.
            run(database, "INSERT OR REPLACE INTO ratings (user, preset, stars) VALUES (0, ?1, ?2)",
                {id, std::to_string(stars)});
            return true;
        });
        if (!problem.empty())
            refuse(reply, problem);
    });
}
