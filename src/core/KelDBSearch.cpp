// Search queries: every search of the user interface gathers the ids of its
// matching presets once in a temporary table of its own, removes the excluded
// ones, then reads one page and (on the first page) the tag counts from that
// table instead of repeating the filter.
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

namespace {

Poco::Logger& log()
{
    return Poco::Logger::get("Kel");
}

constexpr Poco::UInt32 trashTagId = 20005;
constexpr Poco::UInt32 synthType = 2;
constexpr unsigned statusAvailable = 1;
constexpr unsigned statusDownloading = 3;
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

std::string idList(const std::vector<Poco::UInt32>& ids)
{
    std::string list;
    for (const Poco::UInt32 id : ids) {
        if (!list.empty())
            list += ",";
        list += std::to_string(id);
    }
    return list;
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
// Running a query

int KelDBBase::stepSearchStatement(sqlite3_stmt* statement, const std::string& sql, Poco::Int64 start,
                                   const std::function<void(sqlite3_stmt*)>& row)
{
    int result = SQLITE_ROW;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW)
        if (row)
            row(statement);
    if (result != SQLITE_DONE) {
        log().error(std::string("*** KelDBBase::search: ") + sqlite3_errmsg(connection) + ":" + sql);
        return result;
    }
    const Poco::Int64 elapsed = now() - start;
    if (elapsed > 300000) {
        log().information(sql);
        log().information(format("Slow Query: %u ms\n", static_cast<unsigned>(elapsed / 1000)));
    }
    return SQLITE_OK;
}

void KelDBBase::search(SearchQuery& query, SearchResults& results)
{
    const std::string& table = query.tableName;
    const std::vector<Poco::UInt32> required = distinctTags(query.includedTags);

    // Step 1: the filter, from the tables to the grouping.
    std::string filter =
        format("INNER JOIN SYNTHS S on (I.SYNTH_ID = S.ATTRIBUTE_ID) AND (S.SUPPORTED_OS&'%u') ", buildOsBit);
    filter += format("INNER JOIN ATTRIBUTES_MAP AM on (I.STATUS=%u or I.STATUS=%u) and (I.ENABLED!=0) and "
                     "(AM.ITEM_ID=I.ITEM_ID) ",
                     statusAvailable, statusDownloading);
    if (required.size() == 1)
        filter += format("and (AM.ATTRIBUTE_ID=%u) ", required.front());
    else if (required.size() > 1)
        filter += "and AM.ATTRIBUTE_ID in (" + idList(required) + ")";

    const bool idSearch = !query.text.empty() && query.text[0] == '#';
    const bool textSearch = !query.text.empty() && !idSearch;
    const std::string match = textSearch ? fullTextExpression(query.text) : std::string();
    if (textSearch)
        filter += format("INNER JOIN ITEMS_FTS FTS on (I.ITEM_ID=FTS.DOCID) and (FTS.%s match ?) ",
                         textColumn(query.textField));
    else if (idSearch && query.text.size() > 1)
        filter += format(" WHERE substr(I.ITEM_ID, 1, %u) = '%q' ", static_cast<unsigned>(query.text.size() - 1),
                         query.text.c_str() + 1);
    filter += " group by I.ITEM_ID ";
    if (required.size() > 1)
        filter += format(" having count(AM.ATTRIBUTE_ID)=%u ", static_cast<unsigned>(required.size()));

    // Step 2: one hold of the lock for the whole run, so that no write group
    // of another thread lands between the gathering and the reads.
    Poco::Mutex::ScopedLock lock(mutex);

    // Step 3: gather the matches. A text without a single word matches
    // nothing, as a full-text query of only separators would.
    results.total = 0;
    if (_sqlite3_exec("delete from " + table) == SQLITE_OK && !(textSearch && match.empty()) && connection) {
        const std::string sql = "insert into " + table + "(ITEM_ID) select I.ITEM_ID from ITEMS I " + filter;
        const Poco::Int64 start = now();
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(connection, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            log().error(std::string("*** KelDBBase::search: ") + sqlite3_errmsg(connection) + ":" + sql);
        } else {
            if (textSearch)
                sqlite3_bind_text(statement, 1, match.c_str(), -1, SQLITE_TRANSIENT);
            if (stepSearchStatement(statement, sql, start, nullptr) == SQLITE_OK)
                results.total = static_cast<Poco::UInt32>(sqlite3_changes(connection));
        }
        sqlite3_finalize(statement);
    }

    // Step 4: drop the matches that carry an excluded tag.
    if (!query.excludedTags.empty()) {
        std::string sql = "DELETE FROM " + table + " where ITEM_ID in (SELECT ITEM_ID from ATTRIBUTES_MAP AM where ";
        if (query.excludedTags.size() == 1)
            sql += format(" (AM.ATTRIBUTE_ID =%u) ", query.excludedTags.front());
        else
            sql += " AM.ATTRIBUTE_ID in (" + idList(query.excludedTags) + ")";
        sql += ")";
        if (_sqlite3_exec(sql) == SQLITE_OK && connection) {
            const auto removed = static_cast<Poco::UInt32>(sqlite3_changes(connection));
            results.total = removed < results.total ? results.total - removed : 0;
        }
    }

    // Step 5: the page.
    if (query.flags & SearchQuery::page) {
        results.results.clear();
        const bool synthNames = query.flags & SearchQuery::synthNames;
        const bool ratings = (query.flags & SearchQuery::ratings) || ordersByRatings(query.ordering);
        std::string sql = "select I.ITEM_ID, I.ITEM_NAME,";
        sql += synthNames ? " A.ATTRIBUTE_NAME, " : "'', ";
        sql += "I.ITEM_PRICE, I.PRICING_POLICY, I.ITEM_PAYMENT_KEY, I.UPLOADING_ID, I.MINE, I.SYNTH_ID, I.STATUS, "
               "I.UNTAGGED";
        sql += ratings ? ", I.SERVER_RATINGS, IFNULL(UR.LOCAL_RATINGS, 0)" : ", 0, 0";
        sql += ", ''";
        sql += " from ITEMS I INNER JOIN " + table + " TMP on I.ITEM_ID=TMP.ITEM_ID ";
        if (synthNames)
            sql += " INNER JOIN ATTRIBUTES A on I.SYNTH_ID = A.ATTRIBUTE_ID ";
        if (ratings)
            sql += "LEFT JOIN USER_RATINGS UR on (I.ITEM_ID = UR.ITEM_ID) ";
        sql += orderClause(query.ordering);
        if (query.pageSize != 0)
            sql += format("limit %u offset %u", query.pageSize, query.offset);

        const Poco::Int64 start = now();
        sqlite3_stmt* statement = nullptr;
        if (!connection || sqlite3_prepare_v2(connection, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            log().error(std::string("*** KelDBBase::search: ") +
                        (connection ? sqlite3_errmsg(connection) : "no database") + ":" + sql);
        else
            stepSearchStatement(statement, sql, start,
                                [&](sqlite3_stmt* row) { results.results.push_back(readPageRow(row)); });
        sqlite3_finalize(statement);
    }

    // Step 6: the tag counts, through the query's own statement.
    if (query.flags & SearchQuery::tagCounts) {
        results.tagCounts.clear();
        std::string sql = "select A.ATTRIBUTE_TYPE_ID, A.ATTRIBUTE_ID, IFNULL(NMATCHES, 0), A.ENABLED "
                          "from ATTRIBUTES A left join "
                          "(select AM.ATTRIBUTE_ID as ATID, count(*) as NMATCHES from ATTRIBUTES_MAP AM, " +
                          table +
                          " TMP where AM.ITEM_ID = TMP.ITEM_ID group by AM.ATTRIBUTE_ID) "
                          "on A.ATTRIBUTE_ID = ATID ";
        const KelConfiguration* configuration = KelConfiguration::existing();
        if (!configuration || configuration->database.autoSort)
            sql += " order by (A.ATTRIBUTE_LEVEL + (case when IFNULL(NMATCHES, 0) = 0 then 10 else 0 end)) ASC, "
                   "IFNULL(NMATCHES, 0) DESC ";
        else
            sql += " order by A.ATTRIBUTE_LEVEL ASC, lower(A.ATTRIBUTE_NAME) ASC ";

        const Poco::Int64 start = now();
        if (!query.tagCountStatement && connection &&
            sqlite3_prepare_v2(connection, sql.c_str(), -1, &query.tagCountStatement, nullptr) != SQLITE_OK) {
            log().error(std::string("*** KelDBBase::search: ") + sqlite3_errmsg(connection) + ":" + sql);
            sqlite3_finalize(query.tagCountStatement);
            query.tagCountStatement = nullptr;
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
    // Step 7: the lock goes with the scope.
}

void KelDBBase::createSearchIndexes()
{
    // Tags lead: the exclusions, a required tag and the tag counts all look
    // presets up by tag, which the map's own key (preset first) cannot do.
    _sqlite3_exec("create index if not exists attributes_map_attribute_id on ATTRIBUTES_MAP(ATTRIBUTE_ID, ITEM_ID)");
}
