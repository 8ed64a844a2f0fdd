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

struct KelSearchSnapshot {
    sqlite3* connection = nullptr;
    unsigned version = 0;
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
    // Per order, filled at its first use: each preset's place in that order
    // (ties of the order's own terms broken by id).
    std::map<int, std::vector<Poco::UInt32>> ranks;

    // The index of a preset id, or ids.size() when it is not searchable.
    std::size_t indexOf(Poco::Int64 id) const
    {
        const auto found = std::lower_bound(ids.begin(), ids.end(), id);
        return found != ids.end() && *found == id ? static_cast<std::size_t>(found - ids.begin()) : ids.size();
    }
};

namespace {

const char* const tagCountTable = "KELSEARCH_TAGCOUNTS";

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

// The key of an order in KelSearchSnapshot::ranks; every order without a
// clause shares one.
int orderKey(Kel::SearchOrderingCriteria ordering)
{
    return *orderClause(ordering) ? static_cast<int>(ordering) : -1;
}

// A value as SQLite's ORDER BY compares it (BINARY collation): NULL first,
// then numbers by value, then texts, then blobs, both bytewise.
struct SortValue {
    int storageClass = 0;   // 0 NULL, 1 number, 2 text, 3 blob
    bool integer = false;
    Poco::Int64 integerValue = 0;
    double realValue = 0;
    std::string bytes;

    explicit SortValue(sqlite3_stmt* statement, int column)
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

// Fills ranks with the places of ids in the rows of sql (one id column).
void rankRows(sqlite3* connection, const KelSearchSnapshot& snapshot, const std::string& sql,
              std::vector<Poco::UInt32>& ranks)
{
    sqlite3_stmt* statement = prepare(connection, sql);
    if (!statement)
        return;
    Poco::UInt32 place = 0;
    stepAll(connection, statement, [&](sqlite3_stmt* row) {
        const std::size_t index = snapshot.indexOf(sqlite3_column_int64(row, 0));
        if (index < ranks.size())
            ranks[index] = place++;
    });
    sqlite3_finalize(statement);
}

// Fills ranks by the second column of sql (id, value), compared as SQLite's
// ORDER BY compares, descending or ascending; ties go to their place in then,
// or to the id when then is null.
void rankByValue(sqlite3* connection, const KelSearchSnapshot& snapshot, const char* sql, bool descending,
                 const std::vector<Poco::UInt32>* then, std::vector<Poco::UInt32>& ranks)
{
    std::vector<SortValue> values;
    std::vector<std::size_t> valueOf(snapshot.ids.size(), 0);
    std::vector<Poco::UInt32> indexes;
    values.reserve(snapshot.ids.size());
    if (sqlite3_stmt* statement = prepare(connection, sql)) {
        stepAll(connection, statement, [&](sqlite3_stmt* row) {
            const std::size_t index = snapshot.indexOf(sqlite3_column_int64(row, 0));
            if (index < snapshot.ids.size()) {
                valueOf[index] = values.size();
                values.emplace_back(row, 1);
                indexes.push_back(static_cast<Poco::UInt32>(index));
            }
        });
        sqlite3_finalize(statement);
    }
    // Indexes follow the ids, so the index breaks a tie by id.
    std::sort(indexes.begin(), indexes.end(), [&](Poco::UInt32 left, Poco::UInt32 right) {
        const int order = values[valueOf[left]].compare(values[valueOf[right]]);
        if (order != 0)
            return descending ? order > 0 : order < 0;
        return then ? (*then)[left] < (*then)[right] : left < right;
    });
    for (std::size_t place = 0; place < indexes.size(); ++place)
        ranks[indexes[place]] = static_cast<Poco::UInt32>(place);
}

// Every searchable preset's place in the order of ordering, read at the
// order's first use after the snapshot was taken. Ties of the order's own
// terms fall to the id, in the direction that lets SQLite walk an index.
const std::vector<Poco::UInt32>& ranksFor(sqlite3* connection, KelSearchSnapshot& snapshot,
                                          Kel::SearchOrderingCriteria ordering)
{
    const auto known = snapshot.ranks.find(orderKey(ordering));
    if (known != snapshot.ranks.end())
        return known->second;

    std::vector<Poco::UInt32> ranks(snapshot.ids.size(), 0xffffffffu);
    if (ordering == Kel::orderByName) {
        // SQLite's own lower(), sorted here: a third of SQLite's sort time.
        rankByValue(connection, snapshot, "select I.ITEM_ID, lower(I.ITEM_NAME) from ITEMS I", false, nullptr, ranks);
    } else if (ordering == Kel::orderByDate) {
        rankRows(connection, snapshot, "select I.ITEM_ID from ITEMS I order by (I.TIMESTAMP_DATA) DESC, I.ITEM_ID DESC",
                 ranks);
    } else if (ordersByRatings(ordering)) {
        // SQLite would sort the whole table on the joined rating (a quarter
        // of a second at 100,000 presets); the rating, then the place in the
        // name or date order, is the same order.
        const std::vector<Poco::UInt32>& then =
            ranksFor(connection, snapshot,
                     ordering == Kel::orderByRatingsThenName ? Kel::orderByName : Kel::orderByDate);
        rankByValue(connection, snapshot,
                    "select I.ITEM_ID, IFNULL(UR.LOCAL_RATINGS, I.SERVER_RATINGS) "
                    "from ITEMS I LEFT JOIN USER_RATINGS UR on (I.ITEM_ID = UR.ITEM_ID)",
                    true, &then, ranks);
    } else {
        // No order clause: the id order in which SQLite reads ITEMS.
        for (std::size_t index = 0; index < ranks.size(); ++index)
            ranks[index] = static_cast<Poco::UInt32>(index);
    }
    return snapshot.ranks.emplace(orderKey(ordering), std::move(ranks)).first->second;
}

} // namespace

std::shared_ptr<KelSearchSnapshot> KelDBBase::currentSearchSnapshot(bool cacheable)
{
    unsigned version = 0;
    // The pragma starts the read transaction, which is when the pager sees
    // other connections' commits and moves the version on.
    const bool versioned = cacheable && _sqlite3_exec("PRAGMA data_version") == SQLITE_OK &&
                           sqlite3_file_control(connection, "main", SQLITE_FCNTL_DATA_VERSION, &version) == SQLITE_OK;
    if (versioned && searchSnapshot && searchSnapshot->connection == connection && searchSnapshot->version == version)
        return searchSnapshot;

    auto snapshot = std::make_shared<KelSearchSnapshot>();
    snapshot->connection = connection;
    snapshot->version = version;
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
        const Poco::Int64 tag = sqlite3_column_int64(row, 1);
        const auto number = snapshot->tagNumbers.emplace(tag, static_cast<Poco::UInt32>(snapshot->tagIds.size()));
        if (number.second)
            snapshot->tagIds.push_back(tag);
        snapshot->tags.push_back(number.first->second);
    });
    if (!mapped)
        return nullptr;
    snapshot->tagStart.push_back(static_cast<Poco::UInt32>(snapshot->tags.size()));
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
        if (!configuration || configuration->database.autoSort)
            sql += " order by (A.ATTRIBUTE_LEVEL + (case when IFNULL(NMATCHES, 0) = 0 then 10 else 0 end)) ASC, "
                   "IFNULL(NMATCHES, 0) DESC ";
        else
            sql += " order by A.ATTRIBUTE_LEVEL ASC, lower(A.ATTRIBUTE_NAME) ASC ";

        const Poco::Int64 start = now();
        if (!query.tagCountStatement)
            query.tagCountStatement = prepare(connection, sql);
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

}
