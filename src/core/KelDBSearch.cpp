// Search queries: every search of the user interface finds its matches in
// an in-memory snapshot of the searchable presets and their tags (read again
// whenever the file changed), reads only the rows of its page from the file,
// and (on the first page) counts the tags of the matches in memory.
//
// The user's search text never reaches SQLite's full-text parser as query
// syntax: it is cut into the words the full-text table's tokenizer would see,
// each word is quoted, the last one becomes a prefix, and the expression is
// bound as a parameter. Operators, column filters, brackets and stray quotes
// in the text are thus only separators between literal words.
#include "core/KelConfiguration.h"
#include "core/KelDBBase.h"

#include <Poco/Logger.h>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <unordered_map>

namespace {

Poco::Logger& log()
{
    return Poco::Logger::get("Kel");
}

const char* const tablePrefix = "KELTMP_";

// Numbers the temporary tables of the process; queries created on two
// threads at once still get two names.
std::atomic<unsigned> tableCounter{0};

// The simple tokenizer of the full-text table: ASCII letters and digits and
// every byte from 0x80 up make words, every other byte separates them.
bool isWordByte(unsigned char byte)
{
    return byte >= 0x80 || (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
           (byte >= 'A' && byte <= 'Z');
}

// The words of text as a full-text expression: "w1" "w2" ... "wn*" (every
// word required, the last one as a prefix), or empty when text has no word.
std::string fullTextExpression(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    for (const char character : text) {
        if (isWordByte(static_cast<unsigned char>(character))) {
            word += character;
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    if (!word.empty())
        words.push_back(word);

    std::string expression;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i)
            expression += ' ';
        expression += '"' + words[i] + (i + 1 == words.size() ? "*\"" : "\"");
    }
    return expression;
}

const char* textColumn(Poco::Int32 textField)
{
    switch (textField) {
    case 0:
        return "ITEM_NAME";
    case 1:
        return "COMMENTS";
    default:
        // The table's own name stands for every column.
        return "ITEMS_FTS";
    }
}

const char* orderClause(Kel::SearchOrderingCriteria ordering)
{
    switch (ordering) {
    case Kel::orderByName:
        return "order by lower(I.ITEM_NAME) ";
    case Kel::orderByDate:
        return "order by (I.TIMESTAMP_DATA) DESC ";
    case Kel::orderByRatingsThenName:
        return "order by IFNULL(UR.LOCAL_RATINGS, I.SERVER_RATINGS) DESC, lower(I.ITEM_NAME) ASC ";
    case Kel::orderByRatingsThenDate:
        return "order by IFNULL(UR.LOCAL_RATINGS, I.SERVER_RATINGS) DESC, I.TIMESTAMP_DATA DESC ";
    }
    return "";
}

bool ordersByRatings(Kel::SearchOrderingCriteria ordering)
{
    return ordering == Kel::orderByRatingsThenName || ordering == Kel::orderByRatingsThenDate;
}

// The required tags, each once: the grouped rows of a preset are counted
// against the number of distinct tags, so a repeated tag would match nothing.
std::vector<Poco::UInt32> distinctTags(const std::vector<Poco::UInt32>& tags)
{
    std::vector<Poco::UInt32> distinct;
    for (const Poco::UInt32 tag : tags)
        if (std::find(distinct.begin(), distinct.end(), tag) == distinct.end())
            distinct.push_back(tag);
    return distinct;
}

std::string columnText(sqlite3_stmt* statement, int column)
{
    const unsigned char* text = sqlite3_column_text(statement, column);
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
                : std::string();
}

// 32-bit columns are stored unsigned (an upload request is 4294967295):
// keep the low 32 bits, so that the signed fields read -1 for it.
Poco::UInt32 columnUInt(sqlite3_stmt* statement, int column)
{
    return static_cast<Poco::UInt32>(sqlite3_column_int64(statement, column));
}

Poco::Int32 columnInt(sqlite3_stmt* statement, int column)
{
    return static_cast<Poco::Int32>(columnUInt(statement, column));
}

// Page columns by their place in the page statement's select list.
enum PageColumn {
    pageItemId,
    pageName,
    pageSynthName,
    pagePrice,
    pagePricingPolicy,
    pagePaymentKey,
    pageUploadingId,
    pageMine,
    pageSynthId,
    pageStatus,
    pageUntagged,
    pageServerRating,
    pageLocalRating,
    pageComments
};

KelDBBase::PresetResult readPageRow(sqlite3_stmt* statement)
{
    KelDBBase::PresetResult row;
    row.itemId = columnUInt(statement, pageItemId);
    row.name = columnText(statement, pageName);
    row.synthName = columnText(statement, pageSynthName);
    row.price = columnInt(statement, pagePrice);
    row.pricingPolicy = columnInt(statement, pagePricingPolicy);
    row.paymentKey = columnText(statement, pagePaymentKey);
    row.uploadingId = columnInt(statement, pageUploadingId);
    row.mine = sqlite3_column_int64(statement, pageMine) != 0;
    row.synthId = columnUInt(statement, pageSynthId);
    row.status = columnInt(statement, pageStatus);
    row.untagged = columnText(statement, pageUntagged).compare(0, 1, "0") != 0;
    row.serverRating = static_cast<float>(sqlite3_column_double(statement, pageServerRating));
    row.localRating = static_cast<float>(sqlite3_column_double(statement, pageLocalRating));
    row.comments = columnText(statement, pageComments);
    return row;
}

int appendTagIdCallback(void* target, int columns, char** values, char**)
{
    if (columns < 1 || !values[0])
        return 0;
    const char* text = values[0];
    char* end = nullptr;
    const unsigned long long id = std::strtoull(text, &end, 10);
    if (end != text && *end == '\0' && *text != '-' && id <= 0xffffffffull)
        static_cast<std::vector<Poco::UInt32>*>(target)->push_back(static_cast<Poco::UInt32>(id));
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------
// The query object

KelDBBase::SearchQuery::SearchQuery(const std::string& name, KelDBBase* owner) : tableName(name), database(owner)
{
    if (const KelConfiguration* configuration = KelConfiguration::existing()) {
        pageSize = static_cast<Poco::UInt32>(std::max(0, configuration->database.itemsPerPage));
        ordering = static_cast<Kel::SearchOrderingCriteria>(configuration->database.defaultSortingMode);
    }
    reset();
}

void KelDBBase::SearchQuery::reset()
{
    includedTags.clear();
    excludedTags.clear();
    text.clear();
    excludedTags.push_back(trashTagId);
}

void KelDBBase::SearchQuery::removeIncludedTag(Poco::UInt32 attributeId)
{
    const auto found = std::find(includedTags.begin(), includedTags.end(), attributeId);
    if (found != includedTags.end())
        includedTags.erase(found);
}

void KelDBBase::SearchQuery::removeExcludedTag(Poco::UInt32 attributeId)
{
    const auto found = std::find(excludedTags.begin(), excludedTags.end(), attributeId);
    if (found != excludedTags.end())
        excludedTags.erase(found);
}

bool KelDBBase::SearchQuery::hasIncludedTag(Poco::UInt32 attributeId) const
{
    return std::find(includedTags.begin(), includedTags.end(), attributeId) != includedTags.end();
}

bool KelDBBase::SearchQuery::hasExcludedTag(Poco::UInt32 attributeId) const
{
    return std::find(excludedTags.begin(), excludedTags.end(), attributeId) != excludedTags.end();
}

void KelDBBase::SearchQuery::removeIncludedTagsOfType(Poco::UInt32 typeId)
{
    if (!database)
        return;
    includedTags.erase(std::remove_if(includedTags.begin(), includedTags.end(),
                                      [&](Poco::UInt32 id) { return database->attributeInfo(id).typeId == typeId; }),
                       includedTags.end());
}

void KelDBBase::SearchQuery::getIncludedSynths(std::vector<Poco::UInt32>& synths) const
{
    if (!database)
        return;
    for (const Poco::UInt32 id : includedTags)
        if (database->attributeInfo(id).typeId == synthType)
            synths.push_back(id);
}

// ---------------------------------------------------------------------------
// Creating and destroying queries

KelDBBase::SearchQuery* KelDBBase::createSearchQuery()
{
    const std::string name = tablePrefix + std::to_string(tableCounter.fetch_add(1));
    // A table that cannot be made leaves a query whose runs find nothing.
    _sqlite3_exec(format("create temporary table IF NOT EXISTS %s(ITEM_ID INTEGER NOT NULL PRIMARY KEY)", name.c_str()));
    return new SearchQuery(name, this);
}

void KelDBBase::destroySearchQuery(SearchQuery* query)
{
    if (!query)
        return;
    Poco::Mutex::ScopedLock lock(mutex);
    if (query->tableName.compare(0, std::char_traits<char>::length(tablePrefix), tablePrefix) == 0)
        _sqlite3_exec(format("drop table %s", query->tableName.c_str()));
    if (query->tagCountStatement)
        sqlite3_finalize(query->tagCountStatement);
    delete query;
}

bool KelDBBase::getPresetTags(Poco::UInt32 presetId, std::vector<Poco::UInt32>& tags)
{
    return _sqlite3_exec(format("SELECT ATTRIBUTE_ID FROM ATTRIBUTES_MAP where ITEM_ID=%u", presetId),
                         appendTagIdCallback, &tags) == SQLITE_OK;
}

// ---------------------------------------------------------------------------
// The searchable presets in memory
//
// Every run needs the same facts about every preset: whether it can be found
// at all, its tags, its place in each order. Reading them from the file at
// every run costs hundreds of milliseconds at 100,000 presets (most of it
// grouping half a million map rows for the tag counts), so a run reads them
// once into a snapshot and later runs reuse it for as long as the file's data
// version stays the same. SQLite changes that version at every commit of any
// connection, this one's or another process's (the updater writes the same
// file), so a snapshot is never older than what a run would read.
//
// After a commit the snapshot is brought up to date from the change log the
// file keeps itself: triggers on every table the snapshot reads from append
// the ids of the presets a write touched to KEL_SEARCH_CHANGES, under a
// number that only grows, whichever connection or process writes.
// A run reads the rows past the last one its snapshot has seen (inside its
// read transaction, so they match the state it reads), reads those presets
// again and merges them in. It reads everything again instead when the log
// cannot tell: rows it missed were trimmed, the schema changed (a trigger
// may be gone), a write marked everything changed (a synth's system or its
// name row), or so many presets changed that one pass is cheaper.

namespace {

// A value as SQLite's ORDER BY compares it (BINARY collation): NULL first,
// then numbers by value, then texts, then blobs, both bytewise.
struct SortValue {
    int storageClass = 0;   // 0 NULL, 1 number, 2 text, 3 blob
    bool integer = false;
    Poco::Int64 integerValue = 0;
    double realValue = 0;
    std::string bytes;

    SortValue() = default;
    SortValue(sqlite3_stmt* statement, int column)
    {
        switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER:
            storageClass = 1;
            integer = true;
            integerValue = sqlite3_column_int64(statement, column);
            realValue = static_cast<double>(integerValue);
            break;
        case SQLITE_FLOAT:
            storageClass = 1;
            realValue = sqlite3_column_double(statement, column);
            break;
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            storageClass = sqlite3_column_type(statement, column) == SQLITE_TEXT ? 2 : 3;
            const void* data = sqlite3_column_blob(statement, column);
            bytes.assign(data ? static_cast<const char*>(data) : "",
                         static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
            break;
        }
        default:
            break;
        }
    }

    // Negative, 0 or positive as this sorts before, with or after other.
    int compare(const SortValue& other) const
    {
        if (storageClass != other.storageClass)
            return storageClass < other.storageClass ? -1 : 1;
        if (storageClass == 1) {
            if (integer && other.integer)
                return integerValue < other.integerValue ? -1 : integerValue > other.integerValue ? 1 : 0;
            return realValue < other.realValue ? -1 : realValue > other.realValue ? 1 : 0;
        }
        return storageClass == 0 ? 0 : bytes.compare(other.bytes);
    }
};

// The values the orders sort by, each an expression over ITEMS I joined
// with USER_RATINGS UR; a full read and the read of one preset use the same.
enum SortKey { nameKey, dateKey, ratingKey, sortKeyCount };
const char* const sortKeyExpressions[sortKeyCount] = {"lower(I.ITEM_NAME)", "I.TIMESTAMP_DATA",
                                                      "IFNULL(UR.LOCAL_RATINGS, I.SERVER_RATINGS)"};

} // namespace

struct KelSearchSnapshot {
    sqlite3* connection = nullptr;
    unsigned version = 0;
    // The schema the snapshot was read with, and whether the change log was
    // complete then (its table and every trigger in place).
    Poco::Int64 schemaVersion = -1;
    bool logged = false;
    // The last change log row the snapshot includes.
    Poco::Int64 changeSequence = 0;
    // Presets that a query without filters finds (status, ENABLED, synth of
    // this system, at least one map row), ascending.
    std::vector<Poco::Int64> ids;
    // Per preset: its synth has an ATTRIBUTES row (the page's synth-name join
    // drops the others from the page, as an inner join does).
    std::vector<char> synthNamed;
    // Per preset i: its tags are tags[tagStart[i]] up to tags[tagStart[i + 1]],
    // as numbers into tagIds.
    std::vector<Poco::UInt32> tagStart;
    std::vector<Poco::UInt32> tags;
    std::vector<Poco::Int64> tagIds;
    std::unordered_map<Poco::Int64, Poco::UInt32> tagNumbers;
    // Per preset, each filled at the first use of an order that sorts by it.
    std::vector<SortValue> keys[sortKeyCount];
    bool keysRead[sortKeyCount] = {false, false, false};
    // Per order, filled at its first use: the presets in that order (ties of
    // the order's own terms broken by id), and each preset's place in it.
    struct Order {
        std::vector<Poco::UInt32> sequence;
        std::vector<Poco::UInt32> ranks;
    };
    std::map<int, Order> orders;

    // The index of a preset id, or ids.size() when it is not searchable.
    std::size_t indexOf(Poco::Int64 id) const
    {
        const auto found = std::lower_bound(ids.begin(), ids.end(), id);
        return found != ids.end() && *found == id ? static_cast<std::size_t>(found - ids.begin()) : ids.size();
    }

    // The number of a tag id, added when new.
    Poco::UInt32 tagNumber(Poco::Int64 tag)
    {
        const auto number = tagNumbers.emplace(tag, static_cast<Poco::UInt32>(tagIds.size()));
        if (number.second)
            tagIds.push_back(tag);
        return number.first->second;
    }
};

namespace {

const char* const tagCountTable = "KELSEARCH_TAGCOUNTS";
const char* const changeTable = "KEL_SEARCH_CHANGES";
// Rows the change log keeps; a snapshot further behind is read again.
constexpr int changeLogRows = 10000;

// The change log's triggers: name, then the text after "create trigger if
// not exists <name> ". A NULL ITEM_ID asks every snapshot to read everything
// again. Only the columns the snapshot reads are watched, and only changed
// values are logged, so that a sync rewriting unchanged rows logs nothing.
struct ChangeTrigger {
    const char* name;
    std::string body;
};

std::string logItem(const char* id)
{
    return std::string("insert into KEL_SEARCH_CHANGES(ITEM_ID) values (") + id + "); ";
}

std::string logRenumbering()
{
    return logItem("old.ITEM_ID") +
           "insert into KEL_SEARCH_CHANGES(ITEM_ID) select new.ITEM_ID where new.ITEM_ID is not old.ITEM_ID; ";
}

const std::vector<ChangeTrigger>& changeTriggers()
{
    static const std::vector<ChangeTrigger> triggers = {
        // Trimmed every 1,000 rows, never the newest: SQLite numbers a new
        // row one past the largest, so the numbers only ever grow (without
        // AUTOINCREMENT, whose bookkeeping more than doubles what a logged
        // row costs).
        // Nothing else may delete from the log.
        {"kel_search_changes_trim",
         KelDBBase::format("after insert on KEL_SEARCH_CHANGES when new.SEQ %% 1000 = 0 begin "
                           "delete from KEL_SEARCH_CHANGES where SEQ <= new.SEQ - %d; end",
                           changeLogRows)},
        {"kel_search_items_insert", "after insert on ITEMS begin " + logItem("new.ITEM_ID") + "end"},
        {"kel_search_items_delete", "after delete on ITEMS begin " + logItem("old.ITEM_ID") + "end"},
        {"kel_search_items_update",
         "after update of ITEM_ID, STATUS, ENABLED, SYNTH_ID, ITEM_NAME, TIMESTAMP_DATA, SERVER_RATINGS on ITEMS "
         "when old.ITEM_ID is not new.ITEM_ID or old.STATUS is not new.STATUS or old.ENABLED is not new.ENABLED "
         "or old.SYNTH_ID is not new.SYNTH_ID or old.ITEM_NAME is not new.ITEM_NAME "
         "or old.TIMESTAMP_DATA is not new.TIMESTAMP_DATA or old.SERVER_RATINGS is not new.SERVER_RATINGS "
         "begin " + logRenumbering() + "end"},
        {"kel_search_map_insert", "after insert on ATTRIBUTES_MAP begin " + logItem("new.ITEM_ID") + "end"},
        {"kel_search_map_delete", "after delete on ATTRIBUTES_MAP begin " + logItem("old.ITEM_ID") + "end"},
        {"kel_search_map_update",
         "after update on ATTRIBUTES_MAP when old.ITEM_ID is not new.ITEM_ID or "
         "old.ATTRIBUTE_ID is not new.ATTRIBUTE_ID begin " + logRenumbering() + "end"},
        {"kel_search_ratings_insert", "after insert on USER_RATINGS begin " + logItem("new.ITEM_ID") + "end"},
        {"kel_search_ratings_delete", "after delete on USER_RATINGS begin " + logItem("old.ITEM_ID") + "end"},
        {"kel_search_ratings_update",
         "after update of ITEM_ID, LOCAL_RATINGS on USER_RATINGS when old.ITEM_ID is not new.ITEM_ID or "
         "old.LOCAL_RATINGS is not new.LOCAL_RATINGS begin " + logRenumbering() + "end"},
        // Which presets a synth's rows let the search find: everything again,
        // but only for a synth that has presets.
        {"kel_search_synths_insert",
         "after insert on SYNTHS when exists (select 1 from ITEMS where SYNTH_ID = new.ATTRIBUTE_ID) begin " +
             logItem("null") + "end"},
        {"kel_search_synths_delete",
         "after delete on SYNTHS when exists (select 1 from ITEMS where SYNTH_ID = old.ATTRIBUTE_ID) begin " +
             logItem("null") + "end"},
        {"kel_search_synths_update",
         KelDBBase::format("after update of ATTRIBUTE_ID, SUPPORTED_OS on SYNTHS when "
                           "old.ATTRIBUTE_ID is not new.ATTRIBUTE_ID or "
                           "(old.SUPPORTED_OS & %d) is not (new.SUPPORTED_OS & %d) begin ",
                           KelDBBase::buildOsBit, KelDBBase::buildOsBit) +
             logItem("null") + "end"},
        // A synth's name row coming or going (before the insert, so that a
        // replaced row, which was there already, logs nothing).
        {"kel_search_attributes_insert",
         "before insert on ATTRIBUTES when not exists (select 1 from ATTRIBUTES where ATTRIBUTE_ID = "
         "new.ATTRIBUTE_ID) and exists (select 1 from ITEMS where SYNTH_ID = new.ATTRIBUTE_ID) begin " +
             logItem("null") + "end"},
        {"kel_search_attributes_delete",
         "after delete on ATTRIBUTES when exists (select 1 from ITEMS where SYNTH_ID = old.ATTRIBUTE_ID) begin " +
             logItem("null") + "end"},
        {"kel_search_attributes_update",
         "after update of ATTRIBUTE_ID on ATTRIBUTES when old.ATTRIBUTE_ID is not new.ATTRIBUTE_ID and exists "
         "(select 1 from ITEMS where SYNTH_ID = old.ATTRIBUTE_ID or SYNTH_ID = new.ATTRIBUTE_ID) begin " +
             logItem("null") + "end"},
    };
    return triggers;
}

// Steps statement to its end, handing every row to row; a failure is logged.
bool stepAll(sqlite3* connection, sqlite3_stmt* statement, const std::function<void(sqlite3_stmt*)>& row)
{
    int result = SQLITE_ROW;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW)
        row(statement);
    if (result == SQLITE_DONE)
        return true;
    log().error(std::string("*** KelDBBase::search: ") + sqlite3_errmsg(connection) + ":" + sqlite3_sql(statement));
    return false;
}

// Prepares sql, logging a failure; null when it failed.
sqlite3_stmt* prepare(sqlite3* connection, const std::string& sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        log().error(std::string("*** KelDBBase::search: ") + sqlite3_errmsg(connection) + ":" + sql);
        sqlite3_finalize(statement);
        return nullptr;
    }
    return statement;
}

// Runs sql (prepared, finalised here) to its end; false when it failed.
bool readRows(sqlite3* connection, const std::string& sql, const std::function<void(sqlite3_stmt*)>& row)
{
    sqlite3_stmt* statement = prepare(connection, sql);
    const bool done = statement && stepAll(connection, statement, row);
    sqlite3_finalize(statement);
    return done;
}

// The key of an order in KelSearchSnapshot::orders; every order without a
// clause shares one.
int orderKey(Kel::SearchOrderingCriteria ordering)
{
    return *orderClause(ordering) ? static_cast<int>(ordering) : -1;
}

// Negative, 0 or positive as preset a comes before, with or after preset b
// (indexes into the snapshot, which follow the ids) in ordering. Ties of the
// order's own terms fall to the id, in the direction that lets SQLite walk
// an index; ratings ties fall to the name or date order.
int compareInOrder(const KelSearchSnapshot& snapshot, Kel::SearchOrderingCriteria ordering, Poco::UInt32 a,
                   Poco::UInt32 b)
{
    const auto byKey = [&](SortKey key, bool descending) {
        const int order = snapshot.keys[key][a].compare(snapshot.keys[key][b]);
        return descending ? -order : order;
    };
    const int byId = a < b ? -1 : a > b ? 1 : 0;
    switch (ordering) {
    case Kel::orderByName: {
        const int order = byKey(nameKey, false);
        return order ? order : byId;
    }
    case Kel::orderByDate: {
        const int order = byKey(dateKey, true);
        return order ? order : -byId;
    }
    case Kel::orderByRatingsThenName:
    case Kel::orderByRatingsThenDate: {
        const int order = byKey(ratingKey, true);
        return order ? order
                     : compareInOrder(snapshot,
                                      ordering == Kel::orderByRatingsThenName ? Kel::orderByName : Kel::orderByDate,
                                      a, b);
    }
    }
    return byId;
}

// The keys an order sorts by.
std::vector<SortKey> keysOf(Kel::SearchOrderingCriteria ordering)
{
    switch (ordering) {
    case Kel::orderByName:
        return {nameKey};
    case Kel::orderByDate:
        return {dateKey};
    case Kel::orderByRatingsThenName:
        return {ratingKey, nameKey};
    case Kel::orderByRatingsThenDate:
        return {ratingKey, dateKey};
    }
    return {};
}

// The statement of one key for every preset: id, value.
std::string keySql(SortKey key)
{
    std::string sql = std::string("select I.ITEM_ID, ") + sortKeyExpressions[key] + " from ITEMS I";
    if (key == ratingKey)
        sql += " LEFT JOIN USER_RATINGS UR on (I.ITEM_ID = UR.ITEM_ID)";
    return sql;
}

// Every searchable preset's place in the order of ordering, sorted here at
// the order's first use (SQLite's own lower(), sorted here, takes a third of
// SQLite's sort time; SQLite would sort the whole table on the joined rating)
// and kept up to date with the snapshot afterwards.
const std::vector<Poco::UInt32>& ranksFor(sqlite3* connection, KelSearchSnapshot& snapshot,
                                          Kel::SearchOrderingCriteria ordering)
{
    const auto known = snapshot.orders.find(orderKey(ordering));
    if (known != snapshot.orders.end())
        return known->second.ranks;

    for (const SortKey key : keysOf(ordering)) {
        if (snapshot.keysRead[key])
            continue;
        std::vector<SortValue>& values = snapshot.keys[key];
        values.assign(snapshot.ids.size(), SortValue());
        // A failed read leaves NULL keys: the order is then only by id.
        readRows(connection, keySql(key), [&](sqlite3_stmt* row) {
            const std::size_t index = snapshot.indexOf(sqlite3_column_int64(row, 0));
            if (index < values.size())
                values[index] = SortValue(row, 1);
        });
        snapshot.keysRead[key] = true;
    }
    KelSearchSnapshot::Order order;
    order.sequence.resize(snapshot.ids.size());
    for (std::size_t index = 0; index < order.sequence.size(); ++index)
        order.sequence[index] = static_cast<Poco::UInt32>(index);
    if (orderKey(ordering) != -1)
        std::sort(order.sequence.begin(), order.sequence.end(), [&](Poco::UInt32 a, Poco::UInt32 b) {
            return compareInOrder(snapshot, ordering, a, b) < 0;
        });
    order.ranks.resize(order.sequence.size());
    for (std::size_t place = 0; place < order.sequence.size(); ++place)
        order.ranks[order.sequence[place]] = static_cast<Poco::UInt32>(place);
    return snapshot.orders.emplace(orderKey(ordering), std::move(order)).first->second.ranks;
}

// One preset as it is now, read for the change log.
struct PresetState {
    Poco::Int64 id = 0;
    bool searchable = false;
    bool synthNamed = false;
    SortValue keys[sortKeyCount];
    std::vector<Poco::Int64> tags;
};

// The change log's rows past the snapshot's, with the presets they name as
// they are now. False when the snapshot must be read again instead.
bool readChanges(sqlite3* connection, const KelSearchSnapshot& snapshot, Poco::Int64& lastSequence,
                 std::vector<PresetState>& states)
{
    std::vector<Poco::Int64> changed;
    bool everything = false;
    Poco::Int64 first = 0;
    lastSequence = snapshot.changeSequence;
    sqlite3_stmt* log = prepare(connection, "select SEQ, ITEM_ID from KEL_SEARCH_CHANGES where SEQ > ? order by SEQ");
    if (!log)
        return false;
    sqlite3_bind_int64(log, 1, snapshot.changeSequence);
    const bool read = stepAll(connection, log, [&](sqlite3_stmt* row) {
        lastSequence = sqlite3_column_int64(row, 0);
        if (!first)
            first = lastSequence;
        if (sqlite3_column_type(row, 1) == SQLITE_NULL)
            everything = true;
        else
            changed.push_back(sqlite3_column_int64(row, 1));
    });
    sqlite3_finalize(log);
    // The row after the snapshot's must be there: rows the trim took are
    // changes nobody can tell any more.
    if (!read || everything || (first && first != snapshot.changeSequence + 1))
        return false;
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    // Beyond this, one pass over everything costs less than reading each.
    if (changed.size() > snapshot.ids.size() / 16 + 256)
        return false;

    std::string sql = KelDBBase::format(
        "select (I.STATUS=%u or I.STATUS=%u) and (I.ENABLED!=0), SA.ATTRIBUTE_ID is not null",
        KelDBBase::statusAvailable, KelDBBase::statusDownloading);
    for (const char* expression : sortKeyExpressions)
        sql += std::string(", ") + expression;
    sql += KelDBBase::format(" from ITEMS I INNER JOIN SYNTHS S on (I.SYNTH_ID = S.ATTRIBUTE_ID) AND "
                             "(S.SUPPORTED_OS&'%u') LEFT JOIN ATTRIBUTES SA on (I.SYNTH_ID = SA.ATTRIBUTE_ID) "
                             "LEFT JOIN USER_RATINGS UR on (I.ITEM_ID = UR.ITEM_ID) where I.ITEM_ID = ?",
                             KelDBBase::buildOsBit);
    sqlite3_stmt* item = prepare(connection, sql);
    sqlite3_stmt* tags = prepare(connection, "select ATTRIBUTE_ID from ATTRIBUTES_MAP where ITEM_ID = ?");
    bool done = item && tags;
    states.reserve(changed.size());
    for (std::size_t i = 0; done && i < changed.size(); ++i) {
        PresetState state;
        state.id = changed[i];
        sqlite3_bind_int64(item, 1, state.id);
        done = stepAll(connection, item, [&](sqlite3_stmt* row) {
            state.searchable = sqlite3_column_int(row, 0) != 0;
            state.synthNamed = sqlite3_column_int(row, 1) != 0;
            for (int key = 0; key < sortKeyCount; ++key)
                state.keys[key] = SortValue(row, 2 + key);
        });
        sqlite3_reset(item);
        if (done && state.searchable) {
            sqlite3_bind_int64(tags, 1, state.id);
            done = stepAll(connection, tags,
                           [&](sqlite3_stmt* row) { state.tags.push_back(sqlite3_column_int64(row, 0)); });
            sqlite3_reset(tags);
            state.searchable = !state.tags.empty();
        }
        states.push_back(std::move(state));
    }
    sqlite3_finalize(item);
    sqlite3_finalize(tags);
    return done;
}

// What a change does to a preset's place in the snapshot.
enum Fate : char { unchanged, removed, updated };
constexpr Poco::UInt32 noIndex = 0xffffffffu;

// Rearranges one per-preset vector in place (no new buffer, so that a small
// change to a large snapshot moves memory instead of allocating it): drops
// the entries whose newIndexOf is noIndex, keeps the others in order, and
// puts take(state) at the new index of each arriving preset (ascending).
template <class T, class Take>
void relayout(std::vector<T>& values, const std::vector<Poco::UInt32>& newIndexOf, std::size_t newCount,
              const std::vector<std::pair<Poco::UInt32, std::size_t>>& arriving, Take take)
{
    std::size_t kept = 0;
    for (std::size_t index = 0; index < newIndexOf.size(); ++index) {
        if (newIndexOf[index] == noIndex)
            continue;
        if (kept != index)
            values[kept] = std::move(values[index]);
        ++kept;
    }
    values.resize(std::max(newCount, kept));
    // From the back, where every kept entry's place is at or after its
    // compacted one.
    auto next = arriving.rbegin();
    for (std::size_t place = newCount; place-- > 0;) {
        if (next != arriving.rend() && next->first == place) {
            values[place] = take(next->second);
            ++next;
        } else if (--kept != place) {
            values[place] = std::move(values[kept]);
        }
    }
    values.resize(newCount);
}

// Merges the presets read again into the snapshot: the ones no longer
// searchable leave it, the others take their new tags, keys and places.
void applyChanges(KelSearchSnapshot& snapshot, std::vector<PresetState>& states)
{
    if (states.empty())
        return;
    const std::size_t oldCount = snapshot.ids.size();
    std::vector<char> fate(oldCount, unchanged);
    std::vector<std::size_t> slot(states.size(), oldCount);   // per state: its index before
    for (std::size_t s = 0; s < states.size(); ++s) {
        slot[s] = snapshot.indexOf(states[s].id);
        if (slot[s] < oldCount)
            fate[slot[s]] = states[s].searchable ? updated : removed;
    }

    // The new places: presets that stay keep their order, arriving ones
    // (searchable now, not before) go between them by id. Both ascend.
    std::vector<Poco::UInt32> newIndexOf(oldCount, noIndex);
    std::vector<std::pair<Poco::UInt32, std::size_t>> arriving;   // new index, state
    std::vector<std::pair<Poco::UInt32, std::size_t>> staying;    // updated in their slot
    {
        Poco::UInt32 place = 0;
        std::size_t s = 0;
        const auto arrive = [&](std::size_t state) {
            if (slot[state] == oldCount && states[state].searchable)
                arriving.emplace_back(place++, state);
        };
        for (std::size_t index = 0; index < oldCount; ++index) {
            while (s < states.size() && states[s].id < snapshot.ids[index])
                arrive(s++);
            if (s < states.size() && states[s].id == snapshot.ids[index])
                ++s;
            if (fate[index] != removed)
                newIndexOf[index] = place++;
        }
        while (s < states.size())
            arrive(s++);
    }
    const std::size_t newCount = oldCount - static_cast<std::size_t>(std::count(fate.begin(), fate.end(), removed)) +
                                 arriving.size();
    for (std::size_t s = 0; s < states.size(); ++s)
        if (slot[s] < oldCount && fate[slot[s]] == updated)
            staying.emplace_back(newIndexOf[slot[s]], s);
    // Every preset whose values come from its state, by new index.
    std::vector<std::pair<Poco::UInt32, std::size_t>> fromState = staying;
    fromState.insert(fromState.end(), arriving.begin(), arriving.end());
    std::sort(fromState.begin(), fromState.end());

    // The per-preset values; an updated preset keeps its slot and takes its
    // new values there.
    const auto relayoutWithUpdates = [&](auto& values, auto take) {
        relayout(values, newIndexOf, newCount, arriving, take);
        for (const auto& entry : staying)
            values[entry.first] = take(entry.second);
    };
    relayoutWithUpdates(snapshot.ids, [&](std::size_t s) { return states[s].id; });
    relayoutWithUpdates(snapshot.synthNamed, [&](std::size_t s) { return static_cast<char>(states[s].synthNamed); });
    for (int key = 0; key < sortKeyCount; ++key)
        if (snapshot.keysRead[key])
            relayoutWithUpdates(snapshot.keys[key], [&](std::size_t s) { return std::move(states[s].keys[key]); });

    // The tags: the unchanged presets' runs packed to the front, the starts
    // turned into lengths and laid out like the rest, then every run put at
    // its new start from the back (a packed run only ever moves up).
    std::vector<Poco::UInt32>& start = snapshot.tagStart;
    std::vector<Poco::UInt32>& tags = snapshot.tags;
    std::size_t packed = 0;
    for (std::size_t index = 0; index < oldCount; ++index) {
        if (fate[index] != unchanged)
            continue;
        const std::size_t length = start[index + 1] - start[index];
        if (packed != start[index])
            std::copy(tags.begin() + start[index], tags.begin() + start[index + 1], tags.begin() + packed);
        packed += length;
    }
    for (std::size_t index = 0; index < oldCount; ++index)
        start[index] = start[index + 1] - start[index];
    start.pop_back();
    relayoutWithUpdates(start, [&](std::size_t s) { return static_cast<Poco::UInt32>(states[s].tags.size()); });
    Poco::UInt32 total = 0;
    for (Poco::UInt32& entry : start) {
        const Poco::UInt32 length = entry;
        entry = total;
        total += length;
    }
    start.push_back(total);
    tags.resize(std::max<std::size_t>(total, packed));
    auto next = fromState.rbegin();
    for (std::size_t place = newCount; place-- > 0;) {
        if (next != fromState.rend() && next->first == place) {
            Poco::UInt32 at = start[place];
            for (const Poco::Int64 tag : states[next->second].tags)
                tags[at++] = snapshot.tagNumber(tag);
            ++next;
        } else {
            const std::size_t length = start[place + 1] - start[place];
            packed -= length;
            if (packed != start[place])
                std::copy_backward(tags.begin() + packed, tags.begin() + packed + length,
                                   tags.begin() + start[place] + length);
        }
    }
    tags.resize(total);

    // Each order: the unchanged presets keep their order among each other;
    // the ones read again go in at the places a binary search finds.
    for (auto& entry : snapshot.orders) {
        const auto ordering = static_cast<Kel::SearchOrderingCriteria>(entry.first);
        KelSearchSnapshot::Order& order = entry.second;
        const auto before = [&](Poco::UInt32 a, Poco::UInt32 b) {
            return entry.first == -1 ? a < b : compareInOrder(snapshot, ordering, a, b) < 0;
        };
        std::vector<Poco::UInt32>& sequence = order.sequence;
        std::size_t kept = 0;
        for (const Poco::UInt32 index : sequence)
            if (fate[index] == unchanged)
                sequence[kept++] = newIndexOf[index];
        std::vector<Poco::UInt32> incoming;
        incoming.reserve(fromState.size());
        for (const auto& arrived : fromState)
            incoming.push_back(arrived.first);
        std::sort(incoming.begin(), incoming.end(), before);
        std::vector<std::size_t> places(incoming.size());
        for (std::size_t i = 0; i < incoming.size(); ++i)
            places[i] = static_cast<std::size_t>(
                std::lower_bound(sequence.begin(), sequence.begin() + static_cast<std::ptrdiff_t>(kept), incoming[i],
                                 before) -
                sequence.begin());
        sequence.resize(kept + incoming.size());
        std::size_t end = kept;
        for (std::size_t i = incoming.size(); i-- > 0;) {
            std::copy_backward(sequence.begin() + static_cast<std::ptrdiff_t>(places[i]),
                               sequence.begin() + static_cast<std::ptrdiff_t>(end),
                               sequence.begin() + static_cast<std::ptrdiff_t>(end + i + 1));
            sequence[places[i] + i] = incoming[i];
            end = places[i];
        }
        order.ranks.resize(sequence.size());
        for (std::size_t place = 0; place < sequence.size(); ++place)
            order.ranks[sequence[place]] = static_cast<Poco::UInt32>(place);
    }
}

// Whether the change log is complete in the file: its table and every one
// of its triggers. Sets lastSequence to the log's newest row.
bool changeLogComplete(sqlite3* connection, Poco::Int64& lastSequence)
{
    std::string names;
    for (const auto& trigger : changeTriggers())
        names += std::string(names.empty() ? "'" : ", '") + trigger.name + "'";
    Poco::Int64 triggers = 0;
    const bool counted =
        readRows(connection,
                 "select count(*) from sqlite_master where type = 'trigger' and name in (" + names + ")",
                 [&](sqlite3_stmt* row) { triggers = sqlite3_column_int64(row, 0); });
    if (!counted || triggers != static_cast<Poco::Int64>(changeTriggers().size()))
        return false;
    lastSequence = 0;
    return readRows(connection, "select max(SEQ) from KEL_SEARCH_CHANGES",
                    [&](sqlite3_stmt* row) { lastSequence = sqlite3_column_int64(row, 0); });
}

} // namespace

std::shared_ptr<KelSearchSnapshot> KelDBBase::currentSearchSnapshot(bool cacheable)
{
    unsigned version = 0;
    // The pragma starts the read transaction, which is when the pager sees
    // other connections' commits and moves the version on. Inside this
    // connection's own transaction the version does not move with its
    // writes: the change log then tells.
    const bool versioned = cacheable && _sqlite3_exec("PRAGMA data_version") == SQLITE_OK &&
                           sqlite3_file_control(connection, "main", SQLITE_FCNTL_DATA_VERSION, &version) == SQLITE_OK;
    const std::shared_ptr<KelSearchSnapshot> kept =
        searchSnapshot && searchSnapshot->connection == connection ? searchSnapshot : nullptr;
    if (versioned && kept && kept->version == version)
        return kept;

    unsigned schemaVersion = 0;
    const bool schemaRead = _sqlite3_exec("PRAGMA schema_version", readUIntCallback, &schemaVersion) == SQLITE_OK;
    if (schemaRead && kept && kept->logged && kept->schemaVersion == schemaVersion) {
        Poco::Int64 lastSequence = 0;
        std::vector<PresetState> states;
        if (readChanges(connection, *kept, lastSequence, states)) {
            // Rows of an open transaction of this thread may never be
            // committed: those go into a copy used for this run only.
            const std::shared_ptr<KelSearchSnapshot> snapshot =
                versioned ? kept : std::make_shared<KelSearchSnapshot>(*kept);
            applyChanges(*snapshot, states);
            snapshot->changeSequence = lastSequence;
            snapshot->version = version;
            return snapshot;
        }
    }

    auto snapshot = std::make_shared<KelSearchSnapshot>();
    snapshot->connection = connection;
    snapshot->version = version;
    snapshot->schemaVersion = schemaRead ? static_cast<Poco::Int64>(schemaVersion) : -1;
    snapshot->logged = schemaRead && changeLogComplete(connection, snapshot->changeSequence);
    // The presets an unfiltered search finds, less the map-row rule, as the
    // intersection of three reads that each stay within one of the upgrade's
    // indexes (items_status, items_enabled, items_synthid): a third of the
    // time of one pass over the wide rows of ITEMS.
    std::vector<Poco::Int64> available;
    std::vector<Poco::Int64> enabled;
    std::vector<std::pair<Poco::Int64, char>> candidates;   // id, synth named
    const std::string sqlAvailable =
        format("select ITEM_ID from ITEMS I where (I.STATUS=%u or I.STATUS=%u)", statusAvailable, statusDownloading);
    const std::string sqlEnabled = "select ITEM_ID from ITEMS I where (I.ENABLED!=0)";
    const std::string sqlSynth =
        format("select I.ITEM_ID, SA.ATTRIBUTE_ID is not null from ITEMS I "
               "INNER JOIN SYNTHS S on (I.SYNTH_ID = S.ATTRIBUTE_ID) AND (S.SUPPORTED_OS&'%u') "
               "LEFT JOIN ATTRIBUTES SA on (I.SYNTH_ID = SA.ATTRIBUTE_ID)",
               buildOsBit);
    const auto read = [&](const std::string& sql, const std::function<void(sqlite3_stmt*)>& row) {
        sqlite3_stmt* statement = prepare(connection, sql);
        const bool done = statement && stepSearchStatement(statement, sql, now(), row) == SQLITE_OK;
        sqlite3_finalize(statement);
        return done;
    };
    if (!read(sqlAvailable, [&](sqlite3_stmt* row) { available.push_back(sqlite3_column_int64(row, 0)); }) ||
        !read(sqlEnabled, [&](sqlite3_stmt* row) { enabled.push_back(sqlite3_column_int64(row, 0)); }) ||
        !read(sqlSynth, [&](sqlite3_stmt* row) {
            candidates.emplace_back(sqlite3_column_int64(row, 0), static_cast<char>(sqlite3_column_int(row, 1) != 0));
        }))
        return nullptr;
    std::sort(available.begin(), available.end());
    std::sort(enabled.begin(), enabled.end());
    std::sort(candidates.begin(), candidates.end());
    const auto among = [](const std::vector<Poco::Int64>& ids, Poco::Int64 id) {
        return std::binary_search(ids.begin(), ids.end(), id);
    };
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                    [&](const std::pair<Poco::Int64, char>& candidate) {
                                        return !among(available, candidate.first) || !among(enabled, candidate.first);
                                    }),
                     candidates.end());

    // Then the map in preset order, which drops the presets without rows.
    std::size_t next = 0;   // the first candidate whose id is not below the row's
    const bool mapped = read("select ITEM_ID, ATTRIBUTE_ID from ATTRIBUTES_MAP order by ITEM_ID", [&](sqlite3_stmt* row) {
        const Poco::Int64 id = sqlite3_column_int64(row, 0);
        while (next < candidates.size() && candidates[next].first < id)
            ++next;
        if (next == candidates.size() || candidates[next].first != id)
            return;
        if (snapshot->ids.empty() || snapshot->ids.back() != id) {
            snapshot->ids.push_back(id);
            snapshot->synthNamed.push_back(candidates[next].second);
            snapshot->tagStart.push_back(static_cast<Poco::UInt32>(snapshot->tags.size()));
        }
        snapshot->tags.push_back(snapshot->tagNumber(sqlite3_column_int64(row, 1)));
    });
    if (!mapped)
        return nullptr;
    snapshot->tagStart.push_back(static_cast<Poco::UInt32>(snapshot->tags.size()));
    log().information(format("KelDBBase::search: read the %u searchable presets in full%s",
                             static_cast<unsigned>(snapshot->ids.size()),
                             snapshot->logged ? "" : " (the file keeps no change log)"));
    // Read inside a transaction this connection has open (cacheable false),
    // it may hold rows that are never committed: use it for this run only.
    if (versioned)
        searchSnapshot = snapshot;
    return snapshot;
}

// ---------------------------------------------------------------------------
// Running a query

int KelDBBase::stepSearchStatement(sqlite3_stmt* statement, const std::string& sql, Poco::Int64 start,
                                   const std::function<void(sqlite3_stmt*)>& row)
{
    if (!stepAll(connection, statement, row))
        return SQLITE_ERROR;
    const Poco::Int64 elapsed = now() - start;
    if (elapsed > 300000) {
        log().information(sql);
        log().information(format("Slow Query: %u ms\n", static_cast<unsigned>(elapsed / 1000)));
    }
    return SQLITE_OK;
}

void KelDBBase::search(SearchQuery& query, SearchResults& results)
{
    const std::vector<Poco::UInt32> required = distinctTags(query.includedTags);
    const bool idSearch = !query.text.empty() && query.text[0] == '#';
    const bool textSearch = !query.text.empty() && !idSearch;
    const std::string match = textSearch ? fullTextExpression(query.text) : std::string();
    const std::string idPrefix = idSearch ? query.text.substr(1) : std::string();

    // One hold of the lock for the whole run, so that no write group of
    // another thread lands between the gathering and the reads.
    Poco::Mutex::ScopedLock lock(mutex);
    results.total = 0;

    // The query's table is no longer filled (the matches live in memory),
    // but a query whose table could not be made still finds nothing.
    if (_sqlite3_exec("delete from " + query.tableName) != SQLITE_OK || !connection) {
        if (query.flags & SearchQuery::page)
            results.results.clear();
        if (query.flags & SearchQuery::tagCounts)
            results.tagCounts.clear();
        return;
    }

    // One read transaction, so that the snapshot's version, the full-text
    // matches and the page rows all see the same state of the file. Inside a
    // transaction of this thread the snapshot is not kept (see there).
    const bool ownTransaction = sqlite3_get_autocommit(connection) && _sqlite3_exec("BEGIN") == SQLITE_OK;
    const std::shared_ptr<KelSearchSnapshot> snapshot = currentSearchSnapshot(ownTransaction);

    // Gather the matches as indexes into the snapshot. A text without a
    // single word matches nothing, as a full-text query of only separators
    // would; a tag no preset carries matches nothing when required.
    std::vector<Poco::UInt32> matches;
    bool possible = snapshot && !(textSearch && match.empty());
    std::vector<Poco::UInt32> requiredNumbers;
    std::vector<Poco::UInt32> excludedNumbers;
    if (possible) {
        for (const Poco::UInt32 tag : required) {
            const auto found = snapshot->tagNumbers.find(tag);
            if (found == snapshot->tagNumbers.end())
                possible = false;
            else
                requiredNumbers.push_back(found->second);
        }
        for (const Poco::UInt32 tag : query.excludedTags) {
            const auto found = snapshot->tagNumbers.find(tag);
            if (found != snapshot->tagNumbers.end())
                excludedNumbers.push_back(found->second);
        }
    }
    std::vector<char> textHits;
    if (possible && textSearch) {
        textHits.assign(snapshot->ids.size(), 0);
        sqlite3_stmt* statement = prepare(
            connection, format("select DOCID from ITEMS_FTS where %s match ?", textColumn(query.textField)));
        possible = statement && sqlite3_bind_text(statement, 1, match.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
                   stepAll(connection, statement, [&](sqlite3_stmt* row) {
                       const std::size_t index = snapshot->indexOf(sqlite3_column_int64(row, 0));
                       if (index < textHits.size())
                           textHits[index] = 1;
                   });
        sqlite3_finalize(statement);
    }
    if (possible) {
        for (std::size_t i = 0; i < snapshot->ids.size(); ++i) {
            if (textSearch && !textHits[i])
                continue;
            // SQLite's substr of the id's decimal text, compared bytewise.
            if (!idPrefix.empty() && std::to_string(snapshot->ids[i]).compare(0, idPrefix.size(), idPrefix) != 0)
                continue;
            const auto first = snapshot->tags.begin() + snapshot->tagStart[i];
            const auto last = snapshot->tags.begin() + snapshot->tagStart[i + 1];
            const auto carries = [&](Poco::UInt32 number) { return std::find(first, last, number) != last; };
            if (std::all_of(requiredNumbers.begin(), requiredNumbers.end(), carries) &&
                std::none_of(excludedNumbers.begin(), excludedNumbers.end(), carries))
                matches.push_back(static_cast<Poco::UInt32>(i));
        }
    }
    results.total = static_cast<Poco::UInt32>(matches.size());

    // The page: the matches' places in the order, the window chosen here,
    // then only the window's rows read from the file.
    if (query.flags & SearchQuery::page) {
        results.results.clear();
        const bool synthNames = query.flags & SearchQuery::synthNames;
        const bool ratings = (query.flags & SearchQuery::ratings) || ordersByRatings(query.ordering);
        std::vector<std::pair<Poco::UInt32, Poco::UInt32>> window;   // place, index
        if (snapshot && !matches.empty()) {
            const std::vector<Poco::UInt32>& ranks = ranksFor(connection, *snapshot, query.ordering);
            for (const Poco::UInt32 index : matches)
                if (!synthNames || snapshot->synthNamed[index])
                    window.emplace_back(ranks[index], index);
        }
        // In 64 bits: offset and page size may each be near the 32-bit top.
        const std::size_t first = query.offset;
        const std::size_t last =
            query.pageSize == 0 ? window.size() : std::min<std::size_t>(window.size(), first + query.pageSize);
        if (first < last) {
            std::partial_sort(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(last), window.end());
            std::string sql = "select I.ITEM_ID, I.ITEM_NAME,";
            sql += synthNames ? " A.ATTRIBUTE_NAME, " : "'', ";
            sql += "I.ITEM_PRICE, I.PRICING_POLICY, I.ITEM_PAYMENT_KEY, I.UPLOADING_ID, I.MINE, I.SYNTH_ID, I.STATUS, "
                   "I.UNTAGGED";
            sql += ratings ? ", I.SERVER_RATINGS, IFNULL(UR.LOCAL_RATINGS, 0)" : ", 0, 0";
            sql += ", '' from ITEMS I ";
            if (synthNames)
                sql += " INNER JOIN ATTRIBUTES A on I.SYNTH_ID = A.ATTRIBUTE_ID ";
            if (ratings)
                sql += "LEFT JOIN USER_RATINGS UR on (I.ITEM_ID = UR.ITEM_ID) ";
            sql += "where I.ITEM_ID = ?";
            if (sqlite3_stmt* statement = prepare(connection, sql)) {
                for (std::size_t k = first; k < last; ++k) {
                    sqlite3_bind_int64(statement, 1, snapshot->ids[window[k].second]);
                    if (!stepAll(connection, statement,
                                 [&](sqlite3_stmt* row) { results.results.push_back(readPageRow(row)); }))
                        break;
                    sqlite3_reset(statement);
                }
                sqlite3_finalize(statement);
            }
        }
    }

    // The tag counts: counted here, then handed to the query's own statement
    // through a temporary table, so that SQLite still orders the list.
    if (query.flags & SearchQuery::tagCounts) {
        results.tagCounts.clear();
        std::vector<Poco::Int32> counts(snapshot ? snapshot->tagIds.size() : 0, 0);
        for (const Poco::UInt32 index : matches)
            for (Poco::UInt32 t = snapshot->tagStart[index]; t < snapshot->tagStart[index + 1]; ++t)
                ++counts[snapshot->tags[t]];
        _sqlite3_exec(format("create temporary table if not exists %s(ATID INTEGER PRIMARY KEY, NMATCHES INTEGER)",
                             tagCountTable));
        _sqlite3_exec(format("delete from %s", tagCountTable));
        if (sqlite3_stmt* insert =
                counts.empty() ? nullptr
                               : prepare(connection, format("insert into %s(ATID, NMATCHES) values (?, ?)", tagCountTable))) {
            for (std::size_t number = 0; number < counts.size(); ++number) {
                if (counts[number] == 0)
                    continue;
                sqlite3_bind_int64(insert, 1, snapshot->tagIds[number]);
                sqlite3_bind_int(insert, 2, counts[number]);
                if (!stepAll(connection, insert, [](sqlite3_stmt*) {}))
                    break;
                sqlite3_reset(insert);
            }
            sqlite3_finalize(insert);
        }

        std::string sql = format("select A.ATTRIBUTE_TYPE_ID, A.ATTRIBUTE_ID, IFNULL(NMATCHES, 0), A.ENABLED "
                                 "from ATTRIBUTES A left join %s C on A.ATTRIBUTE_ID = C.ATID ",
                                 tagCountTable);
        const KelConfiguration* configuration = KelConfiguration::existing();
        const bool sorted = !configuration || configuration->database.autoSort;
        if (sorted)
            sql += " order by (A.ATTRIBUTE_LEVEL + (case when IFNULL(NMATCHES, 0) = 0 then 10 else 0 end)) ASC, "
                   "IFNULL(NMATCHES, 0) DESC ";
        else
            sql += " order by A.ATTRIBUTE_LEVEL ASC, lower(A.ATTRIBUTE_NAME) ASC ";

        const Poco::Int64 start = now();
        // The options window's check box changes the order at the next run.
        if (query.tagCountStatement && query.tagCountsSorted != sorted) {
            sqlite3_finalize(query.tagCountStatement);
            query.tagCountStatement = nullptr;
        }
        if (!query.tagCountStatement) {
            query.tagCountStatement = prepare(connection, sql);
            query.tagCountsSorted = sorted;
        }
        if (query.tagCountStatement) {
            stepSearchStatement(query.tagCountStatement, sqlite3_sql(query.tagCountStatement), start,
                                [&](sqlite3_stmt* row) {
                                    if ((sqlite3_column_int64(row, 3) & 2) == 0)
                                        return;
                                    TagCount count;
                                    count.attributeId = columnUInt(row, 1);
                                    count.matches = columnInt(row, 2);
                                    results.tagCounts[columnUInt(row, 0)].push_back(count);
                                });
            sqlite3_reset(query.tagCountStatement);
        }
    }

    if (ownTransaction)
        _sqlite3_exec("COMMIT");
    // The lock goes with the scope.
}

void KelDBBase::createSearchIndexes()
{
    // Tags lead: renumbering a tag and the requests that act on one tag find
    // its map rows by tag, which the map's own key (preset first) cannot do.
    // The search itself reads the map in preset order and needs no index of
    // its own: every statement it runs rides the upgrade's indexes (the bench
    // prints their plans with --plan).
    _sqlite3_exec("create index if not exists attributes_map_attribute_id on ATTRIBUTES_MAP(ATTRIBUTE_ID, ITEM_ID)");
    createSearchChangeLog();
}

void KelDBBase::createSearchChangeLog()
{
    Poco::Mutex::ScopedLock lock(mutex);
    if (!connection)
        return;
    // Triggers name their columns only when a statement runs: on a file whose
    // upgrade stopped short of a watched column they would fail every write
    // of their table. Such a file gets no log; its searches read everything
    // again after each commit.
    const char* const watched[] = {
        "select ITEM_ID, STATUS, ENABLED, SYNTH_ID, ITEM_NAME, TIMESTAMP_DATA, SERVER_RATINGS from ITEMS",
        "select ITEM_ID, ATTRIBUTE_ID from ATTRIBUTES_MAP", "select ITEM_ID, LOCAL_RATINGS from USER_RATINGS",
        "select ATTRIBUTE_ID, SUPPORTED_OS from SYNTHS", "select ATTRIBUTE_ID from ATTRIBUTES"};
    for (const char* sql : watched) {
        sqlite3_stmt* statement = nullptr;
        const bool present = sqlite3_prepare_v2(connection, sql, -1, &statement, nullptr) == SQLITE_OK;
        sqlite3_finalize(statement);
        if (!present) {
            log().information(std::string("KelDBBase: no search change log, the schema lacks: ") + sql);
            return;
        }
    }
    // All or nothing: a log with a trigger missing would leave changes out.
    WriteGroup group(*this);
    group.exec(format("create table if not exists %s (SEQ INTEGER PRIMARY KEY, ITEM_ID INTEGER)",
                      changeTable));
    for (const auto& trigger : changeTriggers())
        group.exec(format("create trigger if not exists %s ", trigger.name) + trigger.body);
    group.commit();
}
