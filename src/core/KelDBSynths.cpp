// Synths and attributes: recording, enabling and renumbering them, and the
// three caches (synths, attributes, attribute types) that readers everywhere
// use instead of SQL. A cache changes only once the write that it mirrors has
// been committed, so that a rollback never leaves cache and table apart.
#include "core/KelDBBase.h"

#include "core/KelEventHub.h"

#include <Poco/Logger.h>

#include <sqlite3.h>

#include <algorithm>

namespace {

Poco::Logger& log()
{
    return Poco::Logger::get("Kel");
}

// A NULL column reads as an empty string. sqlite3_column_text comes before sqlite3_column_bytes
// because the byte count then refers to the UTF-8 form just fetched; using that count instead of a
// terminator keeps any zero byte inside the value.
std::string columnText(sqlite3_stmt* statement, int column)
{
    const unsigned char* text = sqlite3_column_text(statement, column);
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
                : std::string();
}

// The order of the remaining members is kept, and an id that is not in the list changes nothing.
void removeMember(std::vector<Poco::UInt32>& members, Poco::UInt32 id)
{
    members.erase(std::remove(members.begin(), members.end(), id), members.end());
}

} // namespace

// Reads the id as four characters from the highest byte down and stops at the first zero byte, so
// short ids come out without padding. For example 0x41420000 gives "AB". Bytes after a zero are
// dropped: 0x41420043 also gives "AB".
std::string Kel::fxIdText(Poco::Int32 fxId)
{
    const auto id = static_cast<Poco::UInt32>(fxId);
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char byte = static_cast<char>((id >> shift) & 0xffu);
        if (byte == 0)
            break;
        text += byte;
    }
    return text;
}

// The inverse of fxIdText for ids whose zero bytes are all at the end. It makes four rounds
// whatever the length, so short text is padded with zeros: "AB" goes 0x41, 0x4142, 0x414200,
// 0x41420000. Characters after the fourth are ignored, and null or empty text gives 0.
Poco::Int32 Kel::fxIdFromText(const char* text, std::size_t length)
{
    Poco::UInt32 id = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // The cast to unsigned char matters for characters above 0x7F. A signed 0xE9 would widen
        // to 0xFFFFFFE9, and the OR below would then overwrite the bytes already collected.
        const Poco::UInt32 byte = text && i < length ? static_cast<unsigned char>(text[i]) : 0u;
        id = (id << 8) | byte;
    }
    return static_cast<Poco::Int32>(id);
}

// ---------------------------------------------------------------------------
// Synths

bool KelDBBase::addSynth(unsigned synthId, const char* fxId, const char* name, int minVersion, unsigned osMask,
                         const std::vector<unsigned>& userControls)
{
    // Null pointers become empty strings here. The copies also outlive the caller's buffers, which
    // the commit callback below needs because it captures them by value.
    const std::string fx = fxId ? fxId : "";
    const std::string synthName = name ? name : "";
    log().information(format("KelDBBase::addSynth %d (%s)", static_cast<int>(synthId), synthName.c_str()));

    WriteGroup group(*this);
    // The replace drops an existing SYNTHS row, so columns that are not listed fall back to their
    // defaults. The next statement therefore adds osMask to that default and not to the mask the
    // row had before.
    group.exec(format("insert or replace into SYNTHS (ATTRIBUTE_ID, FXID, ENABLED, MIN_VERSION) "
                      "VALUES('%u', '%q', 0, '%d')",
                      synthId, fx.c_str(), minVersion));
    group.exec(format("update SYNTHS set SUPPORTED_OS=SUPPORTED_OS|%u where ATTRIBUTE_ID='%u'", osMask, synthId));
    if (!group.isOpen())
        return false;
    // The synth needs an ATTRIBUTES row under the same id, since readSynths joins the two tables
    // and takes the name from there. Type 2 is also the type that getPresetSynth looks for.
    // Passing the group makes this row commit or roll back together with the SYNTHS row.
    if (attributeCache.find(synthId) == attributeCache.end()) {
        AttributeRecord attribute;
        attribute.attributeId = synthId;
        attribute.name = synthName;
        attribute.typeId = 2;
        attribute.system = true;
        attribute.enabled = true;
        bool wasNew = false;
        recordAttribute(attribute, &group, wasNew);
    } else {
        group.exec(format("update ATTRIBUTES set ENABLED=0 where ATTRIBUTE_ID='%u'", synthId));
    }
    // The position in userControls becomes IDX. The loop ends as soon as the group is no longer
    // open, but a constraint hit on a single row is tolerated and does not end it.
    for (std::size_t i = 0; i < userControls.size() && group.isOpen(); ++i) {
        // A mapping the user has learned already stays as it is.
        group.exec(format("insert into SYNTHS_USERCONTROLS (ATTRIBUTE_ID, IDX, VSTCONTROL) VALUES('%u','%d','%d')",
                          synthId, static_cast<int>(i), static_cast<int>(userControls[i])),
                   true);
    }

    group.whenCommitted([this, synthId, fx, synthName, minVersion, osMask, userControls] {
        // The stored rows are the truth: mappings and a plug-in path that
        // existed before stay, and a cached attribute keeps its name.
        std::map<Poco::UInt32, Kel::Synth> stored;
        // Reads into a local map rather than synthCache, so the entry can be adjusted below before
        // readers see it.
        readSynths(stored, synthId);
        Kel::Synth entry;
        const auto found = stored.find(synthId);
        if (found != stored.end()) {
            entry = found->second;
        } else {
            // Reached when readSynths returns no row, for instance because SUPPORTED_OS lacks this
            // build's bit. The entry is then made from the arguments, and controls beyond the size
            // of the fixed array are left out.
            entry.supportedOs = static_cast<Poco::UInt32>(buildOsBit) | osMask;
            entry.fxId = Kel::fxIdFromText(fx.data(), fx.size());
            entry.synthId = synthId;
            entry.minVersion = minVersion;
            entry.name = synthName;
            for (std::size_t i = 0; i < userControls.size() && i < entry.userControls.size(); ++i)
                entry.userControls[i] = static_cast<Poco::Int32>(userControls[i]);
        }
        // Matches the ENABLED value of 0 inserted above. A newly added synth stays off until
        // toggleSynth enables it, and the preset count restarts at zero.
        entry.enabled = false;
        entry.nPresets = 0;
        synthCache[synthId] = entry;
    });
    return group.commit();
}

// Switches a synth together with its own attribute, its child attributes, its items and their
// queue rows in one group. In ATTRIBUTES only the two lowest bits of ENABLED change: 4 becomes 4 |
// 3 = 7 when enabling, and 7 & 4294967292 = 4 when disabling, so the higher bits survive.
// resetPath has an effect only when disabling.
bool KelDBBase::toggleSynth(unsigned synthId, bool enable, bool resetPath)
{
    log().information("KelDBBase::toggleSynth");
    WriteGroup group(*this);
    group.exec(format("update SYNTHS set ENABLED=%d where ATTRIBUTE_ID='%u'", enable ? 1 : 0, synthId));
    if (enable)
        group.exec(format("update SYNTHS set SUPPORTED_OS=SUPPORTED_OS|%u where ATTRIBUTE_ID='%u'",
                          static_cast<unsigned>(buildOsBit), synthId));
    else if (resetPath)
        group.exec(format("update SYNTHS_PLUGIN_PATH set PLUGIN_PATH='reset' where ATTRIBUTE_ID='%u' and OS='%d'",
                          synthId, buildOsBit));
    // Both Windows bits: the two builds of one system share the state.
    if (enable)
        group.exec(format("update ATTRIBUTES set ENABLED=(ENABLED | %u) where ATTRIBUTE_ID='%u' or PARENT_ID='%u'",
                          3u, synthId, synthId));
    else
        group.exec(format("update ATTRIBUTES set ENABLED=(ENABLED & %u) where ATTRIBUTE_ID='%u' or PARENT_ID='%u'",
                          4294967292u, synthId, synthId));
    // The first number is the new status and the second the old one. Statuses 1 and 2 swap back
    // and forth: an item with 1 goes to 2 on disabling and returns to 1 on enabling.
    const char* setStatus = "update ITEMS set STATUS=%u where STATUS=%u and SYNTH_ID='%u'";
    if (enable) {
        group.exec(format(setStatus, 1u, 2u, synthId));
        // Gives each item of this synth with status 0 a queue row with an empty key. SQLite table
        // names ignore case, so this is the same DLQUEUE that the other branch deletes from.
        group.exec(format("insert or replace into dlqueue (ITEM_ID, DLKEY, STATUS) select ITEM_ID, '', %u from ITEMS "
                          "where STATUS=%u and SYNTH_ID='%u'",
                          0u, 0u, synthId));
    } else {
        group.exec(format(setStatus, 2u, 1u, synthId));
        // Status 3 does not come back on enabling. The item stays at 0 and is queued again by the
        // insert in the enabling branch.
        group.exec(format(setStatus, 0u, 3u, synthId));
        group.exec(format("delete from DLQUEUE where ITEM_ID in (select ITEM_ID from ITEMS where SYNTH_ID='%u')",
                          synthId));
    }

    group.whenCommitted([this, synthId, enable] {
        const auto cached = synthCache.find(synthId);
        if (cached == synthCache.end()) {
            // A synth can be missing from the cache because its row did not support this system.
            // Enabling has just added that bit, so a full reload picks it up with its path and
            // mappings.
            loadSynths();
            return;
        }
        Kel::Synth& entry = cached->second;
        entry.enabled = enable;
        if (enable) {
            entry.supportedOs |= static_cast<Poco::UInt32>(buildOsBit);
        } else {
            // Read the path back rather than guess it: the cache then shows
            // "reset" exactly when the table holds it, as a reload would.
            std::map<Poco::UInt32, Kel::Synth> stored;
            readSynths(stored, synthId);
            const auto found = stored.find(synthId);
            if (found != stored.end())
                entry.pluginPath = found->second.pluginPath;
        }
    });
    // The event is registered apart from the cache update so that listeners are told only about a
    // change that was committed.
    group.afterCommit([this, synthId, enable] {
        if (enable)
            KelEventHub::synthEnabled.notify(this, synthId);
        else
            KelEventHub::synthDisabled.notify(this, synthId);
    });
    return group.commit();
}

// Changes the id, minimum version and supported systems of a synth but leaves its enabled state,
// path and mappings alone. Systems are only ever added here: a mask of 1 combined with an osMask
// of 2 gives 3.
bool KelDBBase::updateSynthPlugin(unsigned synthId, const char* fxId, int minVersion, unsigned osMask)
{
    const std::string fx = fxId ? fxId : "";
    WriteGroup group(*this);
    // The quoted mask is text to SQLite, but the | operator converts both sides to integers, so
    // the result is still a bitwise OR.
    group.exec(format("update SYNTHS set FXID='%q', MIN_VERSION='%d', SUPPORTED_OS=SUPPORTED_OS|'%d' "
                      "where ATTRIBUTE_ID='%d'",
                      fx.c_str(), minVersion, static_cast<int>(osMask), static_cast<int>(synthId)));
    group.exec(format("update ITEMS set ENABLED = ENABLED | %u where SYNTH_ID=%u", osMask, synthId));
    group.whenCommitted([this, synthId, fx, minVersion, osMask] {
        const auto cached = synthCache.find(synthId);
        if (cached != synthCache.end()) {
            cached->second.fxId = Kel::fxIdFromText(fx.data(), fx.size());
            cached->second.minVersion = minVersion;
            cached->second.supportedOs |= osMask;
            return;
        }
        // The synth may exist on this system only from now on.
        std::map<Poco::UInt32, Kel::Synth> stored;
        // readSynths filters by this build's system bit, so a synth that still does not support
        // this system is not found and stays out of the cache.
        readSynths(stored, synthId);
        const auto found = stored.find(synthId);
        if (found != stored.end())
            synthCache[synthId] = found->second;
    });
    return group.commit();
}

// Works only for synths in the cache and stores the path for this build's system alone. The lock
// is held from the lookup to the cache update, so the iterator stays valid and no reader that
// takes the lock sees the table and cache differ.
bool KelDBBase::setSynthPluginPath(unsigned synthId, const std::string& path)
{
    Poco::Mutex::ScopedLock lock(mutex);
    const auto cached = synthCache.find(synthId);
    if (cached == synthCache.end())
        return false;
    const int result = _sqlite3_exec(format("insert or replace into SYNTHS_PLUGIN_PATH(ATTRIBUTE_ID, OS, PLUGIN_PATH) "
                                            "VALUES('%u', '%d', '%q')",
                                            synthId, buildOsBit, path.c_str()));
    if (result != SQLITE_OK)
        return false;
    cached->second.pluginPath = path;
    return true;
}

bool KelDBBase::setUserControlMapping(unsigned synthId, int index, int parameter)
{
    Poco::Mutex::ScopedLock lock(mutex);
    const auto cached = synthCache.find(synthId);
    // The index is checked before the write because it later subscripts a fixed array. The
    // parameter is stored as given.
    if (cached == synthCache.end() || index < 0 || index >= Kel::Synth::userControlCount)
        return false;
    // One statement whatever the cache says, so a mapping is never shown
    // without being stored.
    const int result = _sqlite3_exec(format("insert or replace into SYNTHS_USERCONTROLS (ATTRIBUTE_ID, IDX, VSTCONTROL) "
                                            "VALUES('%u','%d','%d')",
                                            synthId, index, parameter));
    if (result != SQLITE_OK)
        return false;
    cached->second.userControls[static_cast<std::size_t>(index)] = parameter;
    return true;
}

// Asks the table and not the cache, so disabled synths and those for other systems are found too.
// synthId starts at 0, which is what the caller gets when no row matches.
unsigned KelDBBase::findSynthByFxId(int fxId)
{
    unsigned synthId = 0;
    _sqlite3_exec(format("select ATTRIBUTE_ID from SYNTHS where FXID='%q'", Kel::fxIdText(fxId).c_str()),
                  readUIntCallback, &synthId);
    return synthId;
}

bool KelDBBase::getSynth(unsigned synthId, Kel::Synth** out)
{
    Poco::Mutex::ScopedLock lock(mutex);
    const auto cached = synthCache.find(synthId);
    if (cached == synthCache.end())
        return false;
    // A null out turns the call into a plain test of whether the synth is cached.
    if (out)
        *out = &cached->second;
    return true;
}

// Copies the entry while the lock is held, so the caller's value is not affected by later cache
// updates or reloads. out is left untouched when the result is false.
bool KelDBBase::copySynth(unsigned synthId, Kel::Synth& out)
{
    Poco::Mutex::ScopedLock lock(mutex);
    const auto cached = synthCache.find(synthId);
    if (cached == synthCache.end())
        return false;
    out = cached->second;
    return true;
}

std::vector<Kel::Synth> KelDBBase::copySynths()
{
    Poco::Mutex::ScopedLock lock(mutex);
    std::vector<Kel::Synth> synths;
    synths.reserve(synthCache.size());
    for (const auto& entry : synthCache)
        synths.push_back(entry.second);
    return synths;
}

// Finds the synth through the preset's attributes of type 2. The preset must have exactly one:
// with none, or with two or more, the synth is ambiguous and the result is false. A synth that is
// in the table but not cached also gives false.
bool KelDBBase::getPresetSynth(unsigned presetId, Kel::Synth** out)
{
    std::vector<unsigned> synthIds;
    _sqlite3_exec(format("SELECT AM.ATTRIBUTE_ID FROM ATTRIBUTES_MAP AM, ATTRIBUTES A where AM.ITEM_ID=%u and "
                         "AM.ATTRIBUTE_ID=A.ATTRIBUTE_ID and A.ATTRIBUTE_TYPE_ID=%u",
                         presetId, 2u),
                  appendUIntCallback, &synthIds);
    if (synthIds.size() != 1)
        return false;
    return getSynth(synthIds.front(), out);
}

unsigned KelDBBase::countEnabledSynths()
{
    Poco::Mutex::ScopedLock lock(mutex);
    return static_cast<unsigned>(std::count_if(synthCache.begin(), synthCache.end(),
                                               [](const auto& entry) { return entry.second.enabled; }));
}

// Unlike findSynthByFxId this searches the cache and skips disabled synths. The map is ordered by
// synth id, so when two enabled synths share an fxId the one with the lower id is returned.
Kel::Synth* KelDBBase::findEnabledSynthByFxId(int fxId)
{
    Poco::Mutex::ScopedLock lock(mutex);
    for (auto& entry : synthCache)
        if (entry.second.enabled && entry.second.fxId == fxId)
            return &entry.second;
    return nullptr;
}

// Clearing and refilling happen under one lock, so no reader that takes the lock meets an empty
// cache in between. nPresets is not read from the table and goes back to its default.
void KelDBBase::loadSynths()
{
    Poco::Mutex::ScopedLock lock(mutex);
    synthCache.clear();
    readSynths(synthCache, 0);
}

// Brings the cache in line with changes another process made to SYNTHS and reports each switch.
// With 1 on, 2 off and 3 on in the cache, and 1 off and 4 on in the table, the events are 1
// disabled, 4 enabled and 3 disabled; 2 disappears silently because it was already off.
void KelDBBase::refreshSynths()
{
    std::vector<std::pair<Poco::UInt32, bool>> changes;
    {
        Poco::Mutex::ScopedLock lock(mutex);
        if (!connection)
            return;
        std::map<Poco::UInt32, bool> stored;
        {
            // The inner block ends the statement before readSynths runs its own queries on the
            // same connection.
            StatementGuard rows(*this, format("SELECT ATTRIBUTE_ID, ENABLED from SYNTHS where (SUPPORTED_OS & '%u')",
                                              static_cast<unsigned>(buildOsBit))
                                           .c_str());
            if (!rows)
                return;
            int step = SQLITE_ROW;
            while ((step = sqlite3_step(rows.statement())) == SQLITE_ROW)
                stored[static_cast<Poco::UInt32>(sqlite3_column_int64(rows.statement(), 0))] =
                    sqlite3_column_int64(rows.statement(), 1) == 1;
            // Anything but SQLITE_DONE means the list is incomplete. Going on would make the rows
            // not yet read look deleted and would report their synths as disabled.
            if (step != SQLITE_DONE)
                return;
        }
        for (const auto& entry : stored) {
            const auto cached = synthCache.find(entry.first);
            if (cached == synthCache.end()) {
                // A synth new to the cache is read in full, because the query above fetched only
                // its id and state. An event follows only if it is enabled.
                readSynths(synthCache, entry.first);
                if (entry.second)
                    changes.emplace_back(entry.first, true);
            } else if (cached->second.enabled != entry.second) {
                cached->second.enabled = entry.second;
                changes.emplace_back(entry.first, entry.second);
            }
        }
        for (auto cached = synthCache.begin(); cached != synthCache.end();) {
            if (stored.count(cached->first) != 0) {
                ++cached;
                continue;
            }
            if (cached->second.enabled)
                changes.emplace_back(cached->first, false);
            // erase returns the next iterator. The loop header has no increment for this reason,
            // since advancing an erased iterator is undefined.
            cached = synthCache.erase(cached);
        }
    }
    // Events go out after this function has released its lock, from the collected list, so
    // listeners do not run inside the comparison and may change the cache without disturbing the
    // loops above.
    for (const auto& change : changes) {
        log().information(format("KelDBBase::refreshSynths: synth %u %s by another process", change.first,
                                 change.second ? "enabled" : "disabled"));
        if (change.second)
            KelEventHub::synthEnabled.notify(this, change.first);
        else
            KelEventHub::synthDisabled.notify(this, change.first);
    }
}

// Merges rows into target without clearing it. A synthId of 0 means all synths. The lock may
// already be held by the caller, as in loadSynths, which works because Poco::Mutex is recursive.
void KelDBBase::readSynths(std::map<Poco::UInt32, Kel::Synth>& target, unsigned synthId)
{
    Poco::Mutex::ScopedLock lock(mutex);
    // The test on P.OS belongs to the join condition. In the WHERE clause it would drop synths
    // without a path on this system, whereas here they appear with an empty one. A synth without
    // an ATTRIBUTES row is left out by the inner join.
    std::string sql = format("SELECT S.ATTRIBUTE_ID, S.FXID, S.ENABLED, S.MIN_VERSION, P.PLUGIN_PATH, "
                             "A.ATTRIBUTE_NAME, S.SUPPORTED_OS from SYNTHS S JOIN ATTRIBUTES A on S.ATTRIBUTE_ID = "
                             "A.ATTRIBUTE_ID LEFT OUTER JOIN SYNTHS_PLUGIN_PATH P on S.ATTRIBUTE_ID=P.ATTRIBUTE_ID "
                             "and P.OS='%u' WHERE (S.SUPPORTED_OS & '%u')",
                             static_cast<unsigned>(buildOsBit), static_cast<unsigned>(buildOsBit));
    if (synthId)
        sql += format(" and S.ATTRIBUTE_ID=%u", synthId);
    {
        StatementGuard rows(*this, sql.c_str());
        while (rows && sqlite3_step(rows.statement()) == SQLITE_ROW) {
            sqlite3_stmt* row = rows.statement();
            Kel::Synth synth;
            synth.synthId = static_cast<Poco::UInt32>(sqlite3_column_int64(row, 0));
            const std::string fx = columnText(row, 1);
            synth.fxId = Kel::fxIdFromText(fx.data(), fx.size());
            synth.enabled = sqlite3_column_int64(row, 2) == 1;
            synth.minVersion = sqlite3_column_int(row, 3);
            synth.pluginPath = columnText(row, 4);
            synth.name = columnText(row, 5);
            synth.supportedOs = static_cast<Poco::UInt32>(sqlite3_column_int64(row, 6));
            if (synth.supportedOs & static_cast<Poco::UInt32>(buildOsBit))
                target[synth.synthId] = synth;
        }
    }

    // Mappings come from a second query because a synth has several of them, and joining them
    // above would repeat each synth once per mapping.
    std::string controls = "SELECT ATTRIBUTE_ID, IDX, VSTCONTROL from SYNTHS_USERCONTROLS";
    if (synthId)
        controls += format(" where ATTRIBUTE_ID=%u", synthId);
    controls += " order by IDX";
    StatementGuard rows(*this, controls.c_str());
    while (rows && sqlite3_step(rows.statement()) == SQLITE_ROW) {
        sqlite3_stmt* row = rows.statement();
        const auto synth = target.find(static_cast<Poco::UInt32>(sqlite3_column_int64(row, 0)));
        const sqlite3_int64 index = sqlite3_column_int64(row, 1);
        // The mappings are not filtered by system, so rows for synths outside target are expected
        // and skipped. An IDX outside the array is skipped too, before it is used as a subscript.
        if (synth == target.end() || index < 0 || index >= Kel::Synth::userControlCount)
            continue;
        synth->second.userControls[static_cast<std::size_t>(index)] = sqlite3_column_int(row, 2);
    }
}

// ---------------------------------------------------------------------------
// Attributes

bool KelDBBase::addAttributeType(unsigned typeId, const std::string& name)
{
    {
        Poco::Mutex::ScopedLock lock(mutex);
        if (_sqlite3_exec(format("INSERT INTO ATTRIBUTE_TYPES(ATTRIBUTE_TYPE_ID, ATTRIBUTE_TYPE_NAME) VALUES('%u', '%q')",
                                 typeId, name.c_str())) != SQLITE_OK)
            return false;
        // Only the name is set. cacheAttribute may have created the entry earlier for attributes
        // of this type, and their member list must survive.
        attributeTypeCache[typeId].name = name;
    }
    KelEventHub::attributeTypeAdded.notify(this, typeId);
    return true;
}

// Writes one attribute row, either inside the given group, where the cache follows at commit, or
// directly, where it follows at once. wasNew tells the caller which event to send.
bool KelDBBase::recordAttribute(const AttributeRecord& record, WriteGroup* group, bool& wasNew)
{
    Poco::Mutex::ScopedLock lock(mutex);
    bool enabled = record.enabled;
    if (record.parentId != 0) {
        const auto parent = synthCache.find(record.parentId);
        // A child attribute is stored as enabled only if its parent is a cached synth that is
        // enabled. A parent that is not in synthCache therefore gives ENABLED 0, even when the
        // record asks for enabled.
        enabled = parent != synthCache.end() && record.enabled && parent->second.enabled;
    }
    const std::string sql =
        format("INSERT OR REPLACE INTO ATTRIBUTES (ATTRIBUTE_ID, PARENT_ID, ATTRIBUTE_TYPE_ID, ATTRIBUTE_NAME, "
               "ATTRIBUTE_LEVEL, SYSTEM, ENABLED, TIMESTAMP) VALUES('%u', '%u', '%u', '%q', '%d', '%d', '%u', '%f')",
               record.attributeId, record.parentId, record.typeId, record.name.c_str(), record.level,
               record.system ? 1 : 0, enabled ? enabledEverywhere : 0u, record.timestamp);
    // Must be read before cacheAttribute runs, because afterwards the id is always present.
    wasNew = attributeCache.find(record.attributeId) == attributeCache.end();
    const AttributeInfo info{record.name, record.typeId, record.level, record.system};
    const Poco::UInt32 id = record.attributeId;
    if (group) {
        if (group->exec(sql) != SQLITE_OK)
            return false;
        group->whenCommitted([this, id, info] { cacheAttribute(id, info); });
        return true;
    }
    if (_sqlite3_exec(sql) != SQLITE_OK)
        return false;
    cacheAttribute(id, info);
    return true;
}

// Keeps attributeCache and the member lists of the types in step. If attribute 7 moves from type 2
// to type 5, it leaves the list of 2 and goes to the end of the list of 5. With an unchanged type
// it keeps its place, so a new name or level does not re-sort the list until loadAttributes runs.
void KelDBBase::cacheAttribute(Poco::UInt32 attributeId, const AttributeInfo& info)
{
    Poco::Mutex::ScopedLock lock(mutex);
    const auto previous = attributeCache.find(attributeId);
    if (previous != attributeCache.end() && previous->second.typeId != info.typeId)
        removeMember(attributeTypeCache[previous->second.typeId].members, attributeId);
    attributeCache[attributeId] = info;
    auto& members = attributeTypeCache[info.typeId].members;
    if (std::find(members.begin(), members.end(), attributeId) == members.end())
        members.push_back(attributeId);
}

void KelDBBase::uncacheAttribute(Poco::UInt32 attributeId)
{
    Poco::Mutex::ScopedLock lock(mutex);
    const auto cached = attributeCache.find(attributeId);
    if (cached == attributeCache.end())
        return;
    // The type is needed to find the member list, so this comes before the entry is erased. An
    // unknown id has already returned above.
    removeMember(attributeTypeCache[cached->second.typeId].members, attributeId);
    attributeCache.erase(cached);
}

namespace {

// An attribute that was already known is reported as an id change from the id to itself, which
// tells listeners to refresh it although its number is the same.
void notifyAttribute(const void* sender, Poco::UInt32 id, bool wasNew)
{
    if (wasNew)
        KelEventHub::attributeAdded.notify(sender, id);
    else
        KelEventHub::attributeIdChanged.notify(sender, KelEventHub::IdChange(id, id));
}

} // namespace

bool KelDBBase::addAttribute(const AttributeRecord& record, bool notify)
{
    // Joins a group that is already current instead of opening one. The event is then held back
    // until that group commits; without a group the row is already written and the event goes out
    // immediately.
    WriteGroup* group = WriteGroup::current(*this);
    bool wasNew = false;
    if (!recordAttribute(record, group, wasNew))
        return false;
    if (notify) {
        const Poco::UInt32 id = record.attributeId;
        if (group)
            group->afterCommit([this, id, wasNew] { notifyAttribute(this, id, wasNew); });
        else
            notifyAttribute(this, id, wasNew);
    }
    return true;
}

// A record that fails does not stop the others. The result is false if at least one failed, and
// events are sent only for those that were recorded.
bool KelDBBase::addAttributes(const std::vector<AttributeRecord>& records, bool notify)
{
    std::vector<std::pair<Poco::UInt32, bool>> recorded;
    bool all = true;
    WriteGroup* group = nullptr;
    {
        Poco::Mutex::ScopedLock lock(mutex);
        group = WriteGroup::current(*this);
        for (const auto& record : records) {
            bool wasNew = false;
            if (recordAttribute(record, group, wasNew))
                recorded.emplace_back(record.attributeId, wasNew);
            else
                all = false;
        }
    }
    if (notify) {
        // Captures the list by value, since in a group it runs after this function has returned.
        auto fire = [this, recorded] {
            for (const auto& entry : recorded)
                notifyAttribute(this, entry.first, entry.second);
        };
        // If the group is no longer open its writes will not be committed, so neither branch
        // applies and no event is sent.
        if (group && group->isOpen())
            group->afterCommit(fire);
        else if (!group)
            fire();
    }
    return all;
}

// Renumbers an attribute, and the synth with the same id, in each table that refers to it, all in
// one group. Moving 900 to 12 changes the id in place if 12 is free. If ATTRIBUTES already has 12,
// the update hits the constraint, row 900 is deleted and row 12 keeps its own name, while the
// references still move to 12.
bool KelDBBase::setAttributePublicID(unsigned localId, unsigned publicId)
{
    // With equal ids the deletes further down would remove the very rows that are meant to be
    // kept, such as the user control mappings.
    if (localId == publicId)
        return true;
    log().information(
        format("KelDBBase::setAttributePublicID %d -> %d", static_cast<int>(localId), static_cast<int>(publicId)));

    WriteGroup group(*this);
    // Each pattern takes the public id first and the local id second, matching the order of SET
    // and WHERE.
    auto move = [&](const char* pattern, bool toleratesConstraint = false) {
        return group.exec(format(pattern, publicId, localId), toleratesConstraint);
    };
    // An attribute that has the public id already wins over the local one.
    const bool attributeExisted = move("update ATTRIBUTES set ATTRIBUTE_ID=%u where ATTRIBUTE_ID=%u", true) ==
                                  SQLITE_CONSTRAINT;
    if (attributeExisted && group.isOpen())
        group.exec(format("delete from ATTRIBUTES where ATTRIBUTE_ID=%u", localId));
    move("update ATTRIBUTES_MAP set ATTRIBUTE_ID=%u where ATTRIBUTE_ID=%u");
    move("update SETS set ATTRIBUTE_ID=%u where ATTRIBUTE_ID=%u");
    move("update ATTRIBUTES_UPLOAD_QUEUE set ATTRIBUTE_ID=%u where ATTRIBUTE_ID=%u");
    move("update ITEMS set SYNTH_ID=%u where SYNTH_ID=%u");
    // A synth row with the public id stays; the local plug-in paths take the
    // place of its own.
    const bool synthExisted =
        move("update SYNTHS set ATTRIBUTE_ID=%u where ATTRIBUTE_ID=%u", true) == SQLITE_CONSTRAINT;
    if (synthExisted && group.isOpen()) {
        group.exec(format("delete from SYNTHS where ATTRIBUTE_ID=%u", localId));
        // The public id's paths have to go before the local ones move to it below, otherwise both
        // could claim the same id and system. Without a clash in SYNTHS this is not done.
        group.exec(format("delete from SYNTHS_PLUGIN_PATH where ATTRIBUTE_ID=%u", publicId));
    }
    move("update SYNTHS_PLUGIN_PATH set ATTRIBUTE_ID=%u where ATTRIBUTE_ID=%u");
    // Clears the public id's mappings first so that the local ones can take over their IDX values
    // without a conflict.
    group.exec(format("delete from SYNTHS_USERCONTROLS where ATTRIBUTE_ID=%u", publicId));
    move("update SYNTHS_USERCONTROLS set ATTRIBUTE_ID=%u where ATTRIBUTE_ID=%u");
    move("update SETS set SYNTH_ID=%u where SYNTH_ID=%u");
    if (!group.isOpen())
        return false;

    group.whenCommitted([this, localId, publicId, attributeExisted, synthExisted] {
        const auto local = attributeCache.find(localId);
        if (local != attributeCache.end()) {
            const AttributeInfo info = local->second;
            uncacheAttribute(localId);
            // When the public row existed the table kept it, and so does the
            // cache: the public entry must not take the local row's data.
            if (!attributeExisted)
                cacheAttribute(publicId, info);
        }
        const auto synth = synthCache.find(localId);
        if (synth != synthCache.end() && !synthExisted) {
            // A map key cannot be changed, so the entry is copied, erased and inserted again under
            // the new id. The copy must come before the erase.
            Kel::Synth moved = synth->second;
            moved.synthId = publicId;
            synthCache.erase(synth);
            synthCache[publicId] = moved;
        } else {
            // Covers a local id that is not a cached synth and a public synth row that was kept.
            // In the second case the paths and mappings now stored for the public id came from the
            // local one, and the reload reads them.
            loadSynths();
        }
    });
    group.afterCommit(
        [this, localId, publicId] { KelEventHub::attributeIdChanged.notify(this, KelEventHub::IdChange(localId, publicId)); });
    return group.commit();
}

// Run this before loadAttributes: it empties each listed type's members, and loadAttributes fills
// them again.
void KelDBBase::loadAttributeTypes()
{
    StatementGuard rows(*this, "SELECT ATTRIBUTE_TYPE_ID, ATTRIBUTE_TYPE_NAME from ATTRIBUTE_TYPES");
    while (rows && sqlite3_step(rows.statement()) == SQLITE_ROW) {
        auto& type = attributeTypeCache[static_cast<Poco::UInt32>(sqlite3_column_int64(rows.statement(), 0))];
        type.name = columnText(rows.statement(), 1);
        type.members.clear();
    }
}

void KelDBBase::loadAttributes()
{
    StatementGuard rows(*this, "SELECT ATTRIBUTE_ID, ATTRIBUTE_NAME, ATTRIBUTE_TYPE_ID, ATTRIBUTE_LEVEL, SYSTEM from "
                               "ATTRIBUTES order by ATTRIBUTE_LEVEL ASC, ATTRIBUTE_NAME ASC");
    attributeCache.clear();
    // Only the lists are emptied. The type entries stay, because their names come from
    // loadAttributeTypes and are not read here.
    for (auto& type : attributeTypeCache)
        type.second.members.clear();
    // Members follow the query's order (level, then name), as the tag lists do.
    std::vector<Poco::UInt32> order;
    while (rows && sqlite3_step(rows.statement()) == SQLITE_ROW) {
        sqlite3_stmt* row = rows.statement();
        const auto id = static_cast<Poco::UInt32>(sqlite3_column_int64(row, 0));
        AttributeInfo& info = attributeCache[id];
        info.name = columnText(row, 1);
        info.typeId = static_cast<Poco::UInt32>(sqlite3_column_int64(row, 2));
        info.level = sqlite3_column_int(row, 3);
        info.system = sqlite3_column_int64(row, 4) != 0;
        // attributeCache is not kept in query order, so the ids are remembered here and the lists
        // are filled from them in a second pass.
        order.push_back(id);
    }
    for (const Poco::UInt32 id : order) {
        auto& members = attributeTypeCache[attributeCache[id].typeId].members;
        if (std::find(members.begin(), members.end(), id) == members.end())
            members.push_back(id);
    }
}

// Returns a copy taken under the lock. An unknown id gives a default AttributeInfo, so the caller
// gets no separate sign that the attribute is missing.
KelDBBase::AttributeInfo KelDBBase::attributeInfo(unsigned attributeId)
{
    Poco::Mutex::ScopedLock lock(mutex);
    const auto cached = attributeCache.find(attributeId);
    return cached == attributeCache.end() ? AttributeInfo() : cached->second;
}
