// Mapping one tag to one preset (ATTRIBUTES_MAP) and recording the change for
// the tag uploader (ATTRIBUTES_UPLOAD_QUEUE). Both operations join the
// caller's write group when there is one, so that the program's own bulk
// tagging stays one unit: a failure here undoes the caller's statements too.
#include "core/KelDBBase.h"

#include "core/KelEventHub.h"

#include <sqlite3.h>

#include <optional>

namespace {

// The caller's open write group on this thread, or a group of our own.
class JoinedGroup {
public:
    explicit JoinedGroup(KelDBBase& database) : group(KelDBBase::WriteGroup::current(database))
    {
        if (!group)
            group = &own.emplace(database);
    }
    KelDBBase::WriteGroup* operator->() { return group; }
    // Commits a group of our own; a joined group is committed by its owner.
    bool commit() { return own ? own->commit() : group->isOpen(); }

private:
    std::optional<KelDBBase::WriteGroup> own;
    KelDBBase::WriteGroup* group;
};

} // namespace

bool KelDBBase::addPresetTag(unsigned presetId, unsigned attributeId, bool notify, bool queueUpload)
{
    JoinedGroup group(*this);
    group->execPrepared("INSERT INTO ATTRIBUTES_MAP (ITEM_ID, ATTRIBUTE_ID) VALUES(?, ?)", {presetId, attributeId},
                        true);
    if (queueUpload)
        group->execPrepared("INSERT OR REPLACE INTO ATTRIBUTES_UPLOAD_QUEUE(ITEM_ID, ATTRIBUTE_ID, REMOVE, UPLOADED) "
                            "VALUES(?, ?, 0, 0)",
                            {presetId, attributeId}, true);
    if (notify)
        group->afterCommit([this, presetId] { KelEventHub::presetTagsChanged.notify(this, presetId); });
    return group.commit();
}

bool KelDBBase::removePresetTag(unsigned presetId, unsigned attributeId, bool queueUpload)
{
    JoinedGroup group(*this);
    group->execPrepared("DELETE FROM ATTRIBUTES_MAP where ITEM_ID=? and ATTRIBUTE_ID=?", {presetId, attributeId});
    if (queueUpload)
        group->execPrepared("INSERT OR REPLACE INTO ATTRIBUTES_UPLOAD_QUEUE(ITEM_ID, ATTRIBUTE_ID, REMOVE, UPLOADED) "
                            "VALUES(?, ?, 1, 0)",
                            {presetId, attributeId});
    return group.commit();
}
