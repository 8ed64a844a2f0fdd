// KelDBBase: the local preset database "keldb.s3db". It owns the one SQLite
// connection of the process, serialises every access through one recursive
// lock, runs every statement through _sqlite3_exec (which logs failures and
// slow statements), groups related writes into savepoints (WriteGroup), keeps
// a copy of KEL_CONFIG in memory and upgrades the core schema when opened.
//
// Threads: any. Lock order: a browse context's lock before this database's
// lock, never the reverse. Events of a write group fire after its savepoint
// has been released and its hold of the lock given up.
//
// Lifetime: one object per process (KelDB), deleted by the singleton registry
// in the plug-in and never in the updater. The destructor closes the
// connection; there is no other close.
#pragma once

#include "core/AssetInformation.h"
#include "core/KelEventHub.h"
#include "core/PresetData.h"
#include "core/Synth.h"
#include "core/SearchOrderingCriteria.h"

#include <Poco/Mutex.h>
#include <Poco/Types.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
struct KelSearchSnapshot;

class KelDBBase {
public:
    // SQLite's exec-callback form: argument, column count, texts, names.
    using RowCallback = int (*)(void*, int, char**, char**);
    // Microseconds on a monotonic clock; only the slow-statement log reads it.
    using Clock = std::function<Poco::Int64()>;

    // The operating-system bit of the running build (64-bit Linux counts as
    // the 64-bit build the service and the database know).
    static constexpr int buildOsBit = 2;
    static constexpr Poco::UInt32 newTagId = 20001;
    static constexpr Poco::UInt32 uploadedTagId = 20003;   // my uploaded presets
    static constexpr Poco::UInt32 localTagId = 20004;      // my local presets
    // Presets and assets created here have ids from 2^31 up.
    static constexpr Poco::UInt32 firstLocalId = 2147483648u;
    // ATTRIBUTES.ENABLED of an attribute enabled on every system.
    static constexpr Poco::UInt32 enabledEverywhere = 4294967295u;
    // Tags the service assigns lie below the fixed tags; the user's own
    // attributes (tags, synths) start at firstUserAttributeId.
    static constexpr Poco::UInt32 firstFixedTagId = 20000;
    static constexpr Poco::UInt32 trashTagId = 20005;
    static constexpr Poco::UInt32 firstUserAttributeId = 30000;
    // Attribute types.
    static constexpr Poco::UInt32 instrumentType = 1;
    static constexpr Poco::UInt32 synthType = 2;
    static constexpr Poco::UInt32 bankType = 4;
    static constexpr Poco::UInt32 userTagType = 10000;
    // ITEMS.STATUS.
    static constexpr Poco::UInt32 statusNotDownloaded = 0;
    static constexpr Poco::UInt32 statusAvailable = 1;
    static constexpr Poco::UInt32 statusDownloading = 3;
    // ITEMS.UPLOADING_ID of a preset waiting for upload.
    static constexpr Poco::UInt32 uploadingMark = 4294967295u;

    // One attribute as the service describes it (input of addAttribute).
    struct AttributeRecord {
        Poco::UInt32 attributeId = 0;
        std::string name;
        Poco::UInt32 typeId = 0;
        Poco::Int32 level = 0;        // nesting depth in the tag lists
        bool system = false;          // the user cannot put it on presets
        Poco::UInt32 parentId = 0;    // 0, or the synth it belongs to
        double timestamp = 0;
        bool enabled = true;
    };
    // Cached description of one attribute; an id that is not cached reads as
    // the default value.
    struct AttributeInfo {
        std::string name;
        Poco::UInt32 typeId = 0;
        Poco::Int32 level = 0;
        bool system = false;
    };
    struct AttributeTypeInfo {
        std::string name;
        std::vector<Poco::UInt32> members;   // cached attributes of the type, each once
    };
    // One row of the download queue; itemId 0 when the queue is empty.
    struct QueuedDownload {
        Poco::UInt32 itemId = 0;
        std::string dlKey;
    };
    // One preset set: a bank the service sells as a bundle.
    struct SetRecord {
        Poco::UInt32 attributeId = 0;   // the bank attribute
        Poco::UInt32 setId = 0;         // the service's id of the set
        Poco::UInt32 synthId = 0;
        Poco::UInt32 designerId = 0;
        Poco::UInt32 price = 0;         // credits
        bool mine = false;
    };
    using IdListTarget = std::pair<unsigned*, std::vector<unsigned>*>;
    using UploadQueueRow = std::tuple<unsigned, int, int>;

    // One value for a "?" of a statement run through execPrepared: an
    // integer, a real, a text, or (decimal) the text "%f" would write, which
    // the column's affinity turns into the same number a formatted statement
    // stored.
    class SqlValue {
    public:
        enum class Kind { integer, real, text };
        SqlValue(int number) : kind(Kind::integer), integer(number) {}
        SqlValue(unsigned number) : kind(Kind::integer), integer(number) {}
        SqlValue(long long number) : kind(Kind::integer), integer(number) {}
        SqlValue(double number) : kind(Kind::real), real(number) {}
        SqlValue(const char* value) : kind(Kind::text), text(value ? value : "") {}
        SqlValue(const std::string& value) : kind(Kind::text), text(value) {}
        static SqlValue decimal(double number);

        Kind kind;
        long long integer = 0;
        double real = 0;
        std::string text;
    };
    using SqlValues = std::initializer_list<SqlValue>;

    // One group of writes inside one savepoint under the database lock. The
    // constructor takes the lock and opens the savepoint; the first failing
    // statement (exec) rolls the savepoint back, releases it and gives up the
    // lock at once; commit releases the savepoint, gives up the lock and then
    // fires the events queued with afterCommit. Destroying a group that was
    // neither committed nor failed rolls it back. A group nested inside
    // another one on the same thread hands its events to the outer group, so
    // nothing fires before the outermost release has committed.
    class WriteGroup {
    public:
        explicit WriteGroup(KelDBBase& database);
        ~WriteGroup();
        WriteGroup(const WriteGroup&) = delete;
        WriteGroup& operator=(const WriteGroup&) = delete;

        // Runs one statement of the group. A result other than 0 (and other
        // than 19 when toleratesConstraint) rolls the group back; the result
        // code is returned either way. After a failure nothing more runs and
        // the failing code is returned again.
        int exec(const char* sql, bool toleratesConstraint = false,
                 RowCallback callback = nullptr, void* argument = nullptr);
        // Same with a statement built by the caller (see KelDBBase::format).
        int exec(const std::string& sql, bool toleratesConstraint = false,
                 RowCallback callback = nullptr, void* argument = nullptr);
        // Same through the connection's prepared statement of sql, with
        // values bound to its parameters (see KelDBBase::execPrepared).
        int execPrepared(const char* sql, SqlValues values, bool toleratesConstraint = false,
                         RowCallback callback = nullptr, void* argument = nullptr);

        // Releases the savepoint, gives up the lock, then fires the queued
        // events. False when the group had failed (nothing fires then).
        bool commit();
        // Undoes the group now; queued events are dropped.
        void rollback();
        // Queues an action (usually an event notification) for after commit.
        void afterCommit(std::function<void()> action);
        // Queues a cache change: it runs after the outermost release has
        // committed, still under the lock and before any afterCommit action,
        // so that a cache never shows what a rollback has undone.
        void whenCommitted(std::function<void()> change);

        // The innermost open group of the calling thread on database, or null.
        // Operations that join their caller's group run their statements in it,
        // so that their failure undoes the caller's statements too.
        static WriteGroup* current(KelDBBase& database);

        bool failed() const { return state == State::failed; }
        bool isOpen() const { return state == State::open; }
        Poco::UInt32 number() const { return savepointNumber; }
        // The savepoint name: "save", the thread id, "_" and the number.
        std::string savepointName() const;

    private:
        enum class State { open, committed, failed };
        void undo();
        // The result of a statement of the group: a failure undoes the group.
        int settle(int result, bool toleratesConstraint);

        KelDBBase* database;
        bool rollbackPending = true;
        // The outermost group of the connection began the transaction itself
        // (BEGIN IMMEDIATE) and ends it after its release or rollback.
        bool ownsTransaction = false;
        Poco::UInt32 savepointNumber = 0;
        int failureCode = 0;
        unsigned threadId = 0;
        State state = State::open;
        WriteGroup* outer = nullptr;
        std::vector<std::function<void()>> pendingEvents;
        std::vector<std::function<void()>> pendingCacheChanges;
    };

    // A read through one prepared statement: takes the lock, prepares sql
    // (a failure is logged and leaves statement() null); destroying it
    // finalises the statement and gives up the lock.
    class StatementGuard {
    public:
        StatementGuard(KelDBBase& database, const char* sql);
        ~StatementGuard();
        StatementGuard(const StatementGuard&) = delete;
        StatementGuard& operator=(const StatementGuard&) = delete;

        sqlite3_stmt* statement() const { return prepared; }
        explicit operator bool() const { return prepared != nullptr; }

    private:
        sqlite3_stmt* prepared = nullptr;
        Poco::Mutex* lock;
    };

    KelDBBase();
    virtual ~KelDBBase() = 0;
    KelDBBase(const KelDBBase&) = delete;
    KelDBBase& operator=(const KelDBBase&) = delete;

    // Opens the existing file at path read-write (never creates it), then
    // upgrades the schema, runs the maintenance, loads the caches and queues
    // again the downloads that were not finished. A failure logs a notice and
    // leaves connection null. Call only while no connection is held.
    virtual void open(const std::string& path);

    // Runs one SQL text under the lock. Returns SQLite's result code (0, 19
    // for a constraint violation, else a failure, logged with the message and
    // the text), 5 when a row callback threw Poco::TimeoutException, and 4
    // when it threw anything else (the statement is aborted, never unwound
    // through SQLite). Statements slower than 300 ms are logged.
    int _sqlite3_exec(const char* sql, RowCallback callback = nullptr, void* argument = nullptr);
    int _sqlite3_exec(const std::string& sql, RowCallback callback = nullptr, void* argument = nullptr)
    {
        return _sqlite3_exec(sql.c_str(), callback, argument);
    }

    // _sqlite3_exec for one statement whose values are bound to its "?"
    // parameters in order. The statement is prepared once per connection and
    // kept by its text, so sql must be a fixed text of the caller, never one
    // built from values; a text that is not a single statement fails with
    // SQLITE_MISUSE. Results, row callbacks, failure and slow-statement logs
    // (with the values written into the text) are those of _sqlite3_exec.
    int execPrepared(const char* sql, SqlValues values = {}, RowCallback callback = nullptr,
                     void* argument = nullptr);

    // A value that differs from the one returned before whenever a change
    // was committed meanwhile, by this connection or another (the updater's).
    Poco::UInt64 changeStamp();

    // SQLite's printf ("%q" doubles single quotes) into a std::string.
    static std::string format(const char* pattern, ...);

    // Whether a downloaded preset gets tag 20001 and played presets lose it.
    virtual bool tagNewPresets();

    // The cached value of key as a decimal integer (leading blanks allowed,
    // anything after the number ignored). False when absent or not a number.
    bool getConfigInt(const std::string& key, int& value);
    // Writes the value to the cache and to KEL_CONFIG; the result is not
    // reported.
    void setConfigValue(const std::string& key, const std::string& value);
    static int readConfigValueCallback(void* database, int columns, char** values, char** names);

    // Appends a preset the user has played to the "new"-tag removal list.
    void addPendingNewTagRemoval(Poco::UInt32 presetId);
    // Removes tag 20001 from every pending preset in one statement and
    // empties the list, whatever the statement's result.
    void flushNewTagRemovals();

    // Handler of KelEventHub::globalTerminationRequested (priority 20).
    void onGlobalTerminationRequested(const void* sender, const Poco::UInt64& unused);

    // The clock of the slow-statement measure; tests inject their own.
    void setClock(Clock clock);

    // ---- Synths (any thread; results true on success) ----------------------

    // Records a synth as the service describes it: the synth row (disabled),
    // its attribute when not cached yet, its user-control mappings (existing
    // rows keep their value), then its cache entry. Fires no event.
    virtual bool addSynth(unsigned synthId, const char* fxId, const char* name, int minVersion, unsigned osMask,
                          const std::vector<unsigned>& userControls);
    // Enables or disables a synth with its attributes, presets and queue rows;
    // resetPath (disabling only) marks its plug-in path "reset". Fires
    // synthEnabled or synthDisabled after commit.
    bool toggleSynth(unsigned synthId, bool enable, bool resetPath);
    // Takes the service's unique ID, minimum version and systems of a synth.
    bool updateSynthPlugin(unsigned synthId, const char* fxId, int minVersion, unsigned osMask);
    // Stores the plug-in file of a cached synth on this system; false for a
    // synth that is not cached.
    bool setSynthPluginPath(unsigned synthId, const std::string& path);
    // Maps user control index (0 to 31) of a cached synth to a hosted
    // parameter. False, with nothing changed, when the synth is not cached,
    // the index is out of range or the row could not be stored.
    bool setUserControlMapping(unsigned synthId, int index, int parameter);
    // The synth id whose stored FXID is the four bytes of fxId, or 0.
    unsigned findSynthByFxId(int fxId);
    // False when the synth is not cached; out (when given) receives the entry.
    bool getSynth(unsigned synthId, Kel::Synth** out);
    // A copy of the cached synth taken under the lock, for readers on any
    // thread while background tasks change the cache; false when not cached.
    bool copySynth(unsigned synthId, Kel::Synth& out);
    // Copies of every cached synth in synth-id order, taken under the lock.
    std::vector<Kel::Synth> copySynths();
    // The cached synth of a preset; false unless exactly one synth is mapped.
    bool getPresetSynth(unsigned presetId, Kel::Synth** out);
    // Number of cached synths that are enabled.
    unsigned countEnabledSynths();
    // The enabled cached synth of lowest id whose unique ID is fxId, or null.
    Kel::Synth* findEnabledSynthByFxId(int fxId);
    // Rebuilds the synth cache from the tables (pointers into it go stale).
    void loadSynths();
    // Takes into the cache the synths another process (sharing the home)
    // enabled or disabled, and fires synthEnabled or synthDisabled for each,
    // as toggleSynth does in the process that made the change. Nothing
    // changes when the table cannot be read whole.
    void refreshSynths();

    // ---- Attributes ----------------------------------------------------------

    // Inserts a new attribute type; false (no event) when it exists.
    bool addAttributeType(unsigned typeId, const std::string& name);
    // Inserts or replaces one attribute and its cache entry. Inside a caller's
    // write group it is part of that group. With notify: attributeAdded for
    // a new id, attributeIdChanged (id, id) for a cached one.
    bool addAttribute(const AttributeRecord& record, bool notify);
    // addAttribute for every record under one hold of the lock; the events
    // fire afterwards in list order. True only when every record succeeded.
    bool addAttributes(const std::vector<AttributeRecord>& records, bool notify);
    // Moves a locally created attribute (and the synth it may be) to the id
    // the service gave it, in one write group; fires attributeIdChanged.
    bool setAttributePublicID(unsigned localId, unsigned publicId);
    void loadAttributeTypes();
    void loadAttributes();
    // A copy of the cached attribute, or the default value when not cached.
    AttributeInfo attributeInfo(unsigned attributeId);

    // ---- Presets and the download queue --------------------------------------

    // Adds a service preset (an existing one keeps name and status and gets
    // its data rewritten) or, with itemId 0, a new local preset whose id is
    // written back to itemId. False for an unknown pricing policy.
    bool addToPresetsList(Kel::PresetData& preset);
    // Writes the service-side data of a preset; with notify fires
    // presetDataUpdated. False for an unknown pricing policy.
    bool updatePresetData(const Kel::PresetData& preset, bool notify);
    // Reads the preset whose id is in itemId; itemId reads 0 when there is
    // none. The result tells whether the statement ran.
    bool getPreset(Kel::PresetData& preset);
    // Disables the listed presets (ascending ids), one statement per run.
    bool setOfflinePresets(const std::vector<unsigned>& ids);
    bool setPaymentKey(unsigned presetId, const std::string& key);
    // UNTAGGED is 1 while no instrument attribute is mapped to the preset.
    bool updateUntagged(unsigned presetId);
    // Another available, enabled copy of a preset of the same synth (same CRC,
    // or uploading as presetId); duplicateId is 0 when there is none.
    bool findDuplicatePreset(unsigned presetId, unsigned synthId, unsigned crc, unsigned& duplicateId);
    // Merges a local preset into targetId: drops the local row (dropLocal) or
    // renumbers it, and moves ratings, tags and asset mappings.
    bool removeDuplicate(unsigned localId, unsigned targetId, bool dropLocal);
    // The first (lowest id) available, enabled preset of the synth whose CRC
    // is crc; presetId is 0 when there is none.
    bool findPresetByContent(unsigned synthId, unsigned crc, unsigned& presetId);
    // The number of enabled presets of the synth named exactly name.
    bool countPresetsNamed(unsigned synthId, const std::string& name, unsigned& count);

    // Records a new service preset (addToPresetsList), its tags
    // (setPresetTags) and its queued download with dlKey in one write group,
    // after the maintenance when one is due; fires presetDownloadQueued after
    // the commit. False, with nothing written, when any part failed.
    bool addServicePreset(Kel::PresetData& preset, const std::vector<unsigned>& tags, const std::string& dlKey);
    // Queues a download; fires presetDownloadQueued. False when queued already.
    bool queuePresetDownload(unsigned presetId, const std::string& dlKey);
    // Marks a preset as downloading; fires presetDownloadStarted.
    bool setPresetDownloading(unsigned presetId);
    // Takes the lowest waiting preset (0 and an empty key when none).
    unsigned getNextFromDownloadQueue(std::string& dlKey);
    // Whether presets wait in the download queue; true as well when the
    // question could not be answered (the database was busy), so that a
    // caller tries again rather than going idle with work left.
    bool hasQueuedDownloads();
    // Gives every queue row this process took and did not finish back to
    // the queue, so that the other process sharing the home (the updater
    // beside the plug-in) may download it; the downloader calls it when it
    // stops (going offline, or the end). The ids given back.
    std::vector<Poco::UInt32> giveBackDownloads();
    // Fires presetDownloadQueued when presets wait in the queue: rows another
    // process queued or gave back wake this process's idle downloader (a busy
    // one only looks once more before it sleeps).
    void refreshDownloadQueue();
    // Ends a stored download: queue row gone, status 1 or 2, tag "new";
    // fires presetAdded. With takeNext (the downloader's own downloads) the
    // same commit takes the next waiting row, which the next call of
    // getNextFromDownloadQueue hands out.
    bool finalizePresetDownload(unsigned presetId, bool takeNext = false);

    // ---- Assets and sets (no events) -----------------------------------------

    // Reads an asset by (synthId, assetId), or by (synthId, name) when
    // assetId is 0; an asset that is not stored leaves zeroed fields.
    bool getAsset(Kel::AssetInformation& asset);
    // Writes an asset; assetId 0 creates a local one and writes its id back.
    bool saveAsset(Kel::AssetInformation& asset);
    // Moves an asset of one synth, and that synth's preset mappings, to a new id.
    bool changeAssetId(unsigned synthId, unsigned oldAssetId, unsigned newAssetId);
    bool mapPresetAsset(unsigned presetId, unsigned assetId);
    // The names of the synth's complete assets (status 1) that at least one
    // available, enabled preset of the synth uses, each once, in name order.
    bool getUsedAssetNames(unsigned synthId, std::vector<std::string>& names);
    // Every asset of the synth, in id order.
    bool getSynthAssets(unsigned synthId, std::vector<Kel::AssetInformation>& assets);
    // The ids of the assets a preset uses, in id order.
    bool getPresetAssetIds(unsigned presetId, std::vector<unsigned>& assetIds);
    // Inserts or replaces the sets in list order under one hold of the lock;
    // a failing row is logged and skipped.
    void saveSets(const std::vector<SetRecord>& sets);

    // ---- Tag mapping (joins the caller's write group when there is one) -------

    // Maps the tag to the preset (mapped already counts as success); with
    // queueUpload records the change for the tag uploader; with notify fires
    // presetTagsChanged after commit.
    bool addPresetTag(unsigned presetId, unsigned attributeId, bool notify, bool queueUpload);
    bool removePresetTag(unsigned presetId, unsigned attributeId, bool queueUpload);

    // ---- Tags, ratings and the requests of the hub --------------------------

    // Replaces the service's tags of a preset (ids below 20000) with tags, in
    // one write group, while the user's uploaded additions stay mapped and
    // his uploaded removals stay unmapped; fixed and user tags are untouched.
    // With notify fires presetTagsChanged after commit. False, with nothing
    // changed, when any statement failed.
    bool setPresetTags(unsigned presetId, const std::vector<unsigned>& tags, bool notify);
    // Marks the queued changes of one attribute and REMOVE value for the
    // listed presets as sent. An empty list marks nothing and succeeds.
    bool markTagUploadsDone(unsigned attributeId, const std::vector<unsigned>& presetIds, bool removal);
    // Sets TIMESTAMP_DATA 0 on the synth's service presets that are not
    // downloaded or available, so that the new-presets poller fetches them
    // again.
    void resetSynthDownloadTimestamps(unsigned synthId);

    // Handlers of the hub's requests, subscribed by the constructor; each runs
    // on the firing thread and fires its own events after its commit.
    // Deletes a local preset (ids from 2^31; service presets are ignored).
    void onPresetRemoveRequested(const void* sender, const Poco::UInt32& presetId);
    // Creates a user attribute of the requested type from a name whose
    // leading dashes give its level; writes its id (0 on failure) into the
    // payload.
    void onPresetNewUserTagRequested(const void* sender, KelEventHub::NewUserTagRequest& request);
    // Deletes a user attribute (ids from 30000); a user synth goes with its
    // presets, assets, sets and controls, its plug-in paths stay.
    void onPresetRemoveUserTagRequested(const void* sender, const Poco::UInt32& attributeId);
    void onPresetRenameRequested(const void* sender, const KelEventHub::IdAndName& request);
    // Renames a user attribute (ids from 30000); no event.
    void onTagRenameRequested(const void* sender, const KelEventHub::IdAndName& request);
    // Merges an uploaded local preset into the id the service gave it.
    void onPresetIdChanged(const void* sender, const KelEventHub::PresetIdChange& change);
    void onPresetUploadRequested(const void* sender, const KelEventHub::PresetAndSynth& request);
    // Disables a recalled preset and lowers its synth's preset count.
    void onPresetRecallRequested(const void* sender, const Poco::UInt32& presetId);
    // Queues the missing downloads again and compares the synth's presets
    // with the service's count; a shortfall goes into the payload's found
    // count and, when the settings ask for it, resets the synth's timestamps.
    void onNoMorePresets(const void* sender, KelEventHub::PresetCount& count);
    // Records the user's rating for upload, keeping the one it replaces.
    void onPresetRatingRequested(const void* sender, KelEventHub::RatingRequest& rating);

    // ---- Search (any thread; a browse context holds its own lock around a
    // run, which takes this database's lock inside it) ------------------------

    // One row of a search result; copied by value into the editor's lists.
    struct PresetResult {
        Poco::UInt32 itemId = 0;
        std::string name;
        std::string synthName;         // empty unless the query asks for synth names
        Poco::UInt32 synthId = 0;
        Poco::Int32 price = 0;
        Poco::Int32 pricingPolicy = 0;
        std::string paymentKey;        // non-empty once the user owns the preset
        Poco::Int32 uploadingId = 0;   // -1 while an upload is requested
        bool mine = false;
        Poco::Int32 status = 0;
        bool untagged = false;         // the preset has no instrument tag
        float serverRating = 0;
        float localRating = 0;         // 0 when the user has not rated
        std::string comments;
    };
    // One tag, the number of matching presets carrying it, and whether the
    // browse context's current preset carries it.
    struct TagCount {
        Poco::UInt32 attributeId = 0;
        Poco::Int32 matches = 0;
        bool onCurrentPreset = false;
        bool created = false;   // made by the user since the last run: listed without matches
    };
    // What a run fills (the browse context knows it as its SearchResults):
    // the page, every listed tag with its count per attribute type, and the
    // number of matches over all pages.
    struct SearchResults {
        std::vector<PresetResult> results;
        std::map<Poco::UInt32, std::vector<TagCount>> tagCounts;
        Poco::UInt32 total = 0;
    };
    // The search state of one browse context; that context's lock guards it.
    // Callers edit the lists, text, offset and order directly; changes take
    // effect at the next run.
    struct SearchQuery {
        enum Flag : Poco::Int32 { page = 1, tagCounts = 2, synthNames = 4, ratings = 8 };

        // Page size and order come from the "presetDatabase." settings when
        // the configuration exists, else from their defaults. owner answers
        // the attribute-type questions below (none: no tag has a type).
        SearchQuery(const std::string& tableName, KelDBBase* owner);
        // Back to no text, no required tag and only the trash excluded.
        void reset();
        void removeIncludedTag(Poco::UInt32 attributeId);   // first occurrence
        void removeExcludedTag(Poco::UInt32 attributeId);   // first occurrence
        bool hasIncludedTag(Poco::UInt32 attributeId) const;
        bool hasExcludedTag(Poco::UInt32 attributeId) const;
        void removeIncludedTagsOfType(Poco::UInt32 typeId);
        // Appends the required synth tags in list order.
        void getIncludedSynths(std::vector<Poco::UInt32>& synths) const;

        std::string tableName;                  // "KELTMP_" and a number
        std::vector<Poco::UInt32> includedTags; // every one required
        std::vector<Poco::UInt32> excludedTags; // none allowed
        std::string text;                       // "#digits": id prefix
        Poco::Int32 textField = 2;              // 0 name, 1 comments, 2 both
        Poco::UInt32 offset = 0;
        Poco::UInt32 pageSize = 20;             // 0: no limit
        Kel::SearchOrderingCriteria ordering = Kel::orderByName;
        Poco::Int32 flags = page | tagCounts | synthNames | ratings;
        // Prepared at the first run with tag counts, finalised by
        // destroySearchQuery; its order follows "presetDatabase.autoSort" as
        // it was then (tagCountsSorted), and a run that finds the setting
        // changed prepares it anew.
        sqlite3_stmt* tagCountStatement = nullptr;
        bool tagCountsSorted = true;
        KelDBBase* database = nullptr;
    };

    // A new query on a temporary table of its own; the caller owns it and
    // gives it back through destroySearchQuery.
    SearchQuery* createSearchQuery();
    // Drops the query's table (only a "KELTMP_" one), finalises its statement
    // and deletes it. Null is ignored.
    void destroySearchQuery(SearchQuery* query);
    // Runs the query into results: the page when the page flag is set, the
    // tag counts when that flag is set, and always total. Failures are logged
    // and leave an empty page; a search text is matched as literal words.
    void search(SearchQuery& query, SearchResults& results);
    // Appends the preset's tag ids to tags (not emptied first); false when
    // the statement failed.
    bool getPresetTags(Poco::UInt32 presetId, std::vector<Poco::UInt32>& tags);
    // Creates the indexes and the change log the search relies on where they
    // are missing (run at every open, so that they reach databases of every
    // schema version, whichever program opens them first).
    void createSearchIndexes();
    // The change log (KelDBSearch.cpp): table KEL_SEARCH_CHANGES and the
    // triggers that fill it, created together or not at all.
    void createSearchChangeLog();
    // Creates the indexes that keep the per-preset lookups of a download
    // (newest service timestamp of a synth, duplicate by CRC) from scanning
    // the synth's presets; run at every open.
    void createSyncIndexes();

private:
    // Steps a prepared statement to its end, handing every row to row;
    // failures and slow statements are logged as _sqlite3_exec logs them.
    int stepSearchStatement(sqlite3_stmt* statement, const std::string& sql, Poco::Int64 start,
                            const std::function<void(sqlite3_stmt*)>& row);
    // The searchable presets with their tags as of the file's current data
    // version (KelDBSearch.cpp): kept while the version stays, brought up to
    // date from the change log after a commit of any connection, read anew
    // when the log cannot tell. Null when it cannot be read. Caller holds
    // mutex inside a read transaction; with cacheable false (a transaction of
    // this connection is open) the result is not kept.
    std::shared_ptr<KelSearchSnapshot> currentSearchSnapshot(bool cacheable);
    // Guarded by mutex; dropped by open.
    std::shared_ptr<KelSearchSnapshot> searchSnapshot;

public:
    // ---- Row readers for _sqlite3_exec (each returns 0) ----------------------

    // An unsigned decimal column text; NULL or no number reads as 0.
    static unsigned columnToUInt(const char* text);
    static int readUIntCallback(void* target, int columns, char** values, char** names);
    static int readOptionalUIntCallback(void* target, int columns, char** values, char** names);
    static int readDoubleCallback(void* target, int columns, char** values, char** names);
    static int appendUIntCallback(void* target, int columns, char** values, char** names);
    static int appendStringCallback(void* target, int columns, char** values, char** names);
    // Argument: IdListTarget; the key takes the second column of the first row.
    static int readIdListCallback(void* target, int columns, char** values, char** names);
    // Argument: std::vector<UploadQueueRow>.
    static int readUploadQueueCallback(void* target, int columns, char** values, char** names);
    static int readPresetCallback(void* preset, int columns, char** values, char** names);
    static int readDownloadQueueCallback(void* download, int columns, char** values, char** names);
    static int readAssetCallback(void* asset, int columns, char** values, char** names);
    static int readSetCallback(void* set, int columns, char** values, char** names);

    sqlite3* connection = nullptr;
    Poco::Mutex mutex;
    std::deque<Poco::UInt32> pendingNewTagRemovals;
    // Caches beside the tables, read and changed under the lock only.
    std::unordered_map<Poco::UInt32, AttributeTypeInfo> attributeTypeCache;
    std::unordered_map<Poco::UInt32, AttributeInfo> attributeCache;
    std::map<Poco::UInt32, Kel::Synth> synthCache;
    std::unordered_map<std::string, std::string> configValues;

    static Poco::UInt32 savepointCounter;

protected:
    // What a failing statement of an upgrade step may leave behind without
    // stopping the upgrade.
    // Copies and the statements that drop or rename their source stop on
    // any failure, since going on would lose the rows that were not copied.
    enum class Tolerance {
        none,      // any failure rolls the step back and stops the upgrade
        existing,  // harmless: the row, column, table or index exists already
        any        // known to fail on some delivered files; only logged
    };
    struct UpgradeStatement {
        std::string sql;
        Tolerance tolerance = Tolerance::existing;
    };

    virtual void cleanupDatabase() = 0;
    // Creates and loads KEL_CONFIG, then brings the core schema to version 8.
    virtual void databaseVersionUpdate();

    // Runs the statements of one upgrade step and the write of key = version
    // in one savepoint. A failure that the statement does not tolerate undoes
    // the step, logs it and returns false; the version is then not advanced.
    bool runUpgradeStep(const char* key, int version, const std::vector<UpgradeStatement>& statements);
    // The stored version of key; writes 1 first when it is missing.
    int startVersion(const char* key, bool& wasMissing);

    // Set when an upgrade step had to be undone; later steps do not run.
    bool upgradeStopped = false;

private:
    friend class WriteGroup;

    // Reads the synths of this system (all, or only synthId) with their
    // plug-in paths and user controls into target.
    void readSynths(std::map<Poco::UInt32, Kel::Synth>& target, unsigned synthId);
    // One attribute row; cache change and events go to group when given.
    bool recordAttribute(const AttributeRecord& record, WriteGroup* group, bool& wasNew);
    void cacheAttribute(Poco::UInt32 attributeId, const AttributeInfo& info);
    void uncacheAttribute(Poco::UInt32 attributeId);

    void subscribe();
    void unsubscribe();
    void useWriteAheadLog();
    // DLQUEUE.STATUS of a row a download has taken.
    static constexpr Poco::UInt32 queueTaken = 1;
    // Takes the lowest waiting row of the queue inside group; next stays
    // empty when none waits.
    void takeNextDownload(WriteGroup& group, QueuedDownload& next);
    // A row taken for the downloader of this process by a commit that ran
    // anyway (a finished download, or a new preset while the downloader
    // found the queue empty), handed out by the next getNextFromDownloadQueue.
    // This spares a commit and its disk sync per preset. Guarded by mutex.
    QueuedDownload takenDownload;
    bool downloaderWaiting = false;
    // Every row this process took and has not finished. Guarded by mutex.
    std::set<Poco::UInt32> takenHere;
    // A row taken by a new preset's commit is handed out only once its
    // presetDownloadQueued has fired, so that observers see it queued before
    // they see it downloading. Guarded by announceLock.
    std::mutex announceLock;
    std::condition_variable announcedChanged;
    bool takenAnnounced = true;
    // Takes the next row in group when the downloader waits for one.
    void takeForWaitingDownloader(WriteGroup& group);
    void requeueDownloads();
    // Bounded, lock-friendly upkeep every hundredth service preset (see
    // addToPresetsList); never inside a write group.
    void runMaintenance();
    Poco::Int64 now() const;
    // The logging half of _sqlite3_exec and execPrepared, after the lock.
    // timedOut and threw tell how a row callback ended (exceptionText: why).
    int reportStatement(int result, const std::string& message, bool timedOut, bool threw,
                        const std::string& exceptionText, const char* sql, Poco::Int64 start);

    // Prepared statements of the connection by their text, each with whether
    // a run of it is under way (a row callback that runs the same text again
    // gets a statement of its own). Guarded by mutex; finalised before the
    // connection closes. Bounded: texts past the bound run uncached.
    struct CachedStatement {
        sqlite3_stmt* statement = nullptr;
        bool running = false;
    };
    static constexpr std::size_t statementCacheLimit = 128;
    std::unordered_map<std::string, CachedStatement> statementCache;
    void clearStatementCache();

    Clock clock;
};
