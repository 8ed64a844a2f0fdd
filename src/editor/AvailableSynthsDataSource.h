// AvailableSynthsDataSource: the process-wide list of the synths the local
// database knows, one entry per synth, ordered by the upper-cased name (byte
// order, then synth id). Two synths whose names differ only in letter case
// are two entries; the count is the number of entries. The options window's
// synth list shows it; each box reads its item by index.
//
// Threads: the source belongs to the GUI thread, where the list reads it and
// where countChanged fires (the list makes and removes its boxes then).
// synthAdded (a server task, or the GUI thread for a dropped file) and
// attributeRemoved (the thread that removed it) are handed to the GUI thread
// through the GUI queue, in the order they came, and so is attributeIdChanged
// (a synth renamed, or moved from its local id to the one the service gave
// it), which the list follows while it is shown; the synth is copied under
// the database's lock on the firing thread. The entries are guarded by lock,
// so getItem may also be called elsewhere.
//
// Lifetime: created by instance() the first time an options window is built,
// deleted with the other singletons; it follows the two events also while
// no editor is open (their hand-offs then wait for the next opening).
#pragma once

#include "core/KelEventHub.h"
#include "core/Singleton.h"
#include "toolkit/IAbstractDataSource.h"

#include <Poco/Types.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct AvailableSynthsItem {
    static constexpr Poco::UInt32 none = 0xFFFFFFFFu;
    Poco::UInt32 synthId = none;   // none: the index lies beyond the list or the synth is gone
    bool enabled = false;
    Poco::Int32 presetCount = 0;   // the service's count, else the synth's presets here; -1 when neither is known
    std::string name;              // the synth's attribute name as stored
};

class AvailableSynthsDataSource : public Vantor::DataSource<AvailableSynthsItem>,
                                  public KelSingleton<AvailableSynthsDataSource> {
public:
    using Item = AvailableSynthsItem;

    // Fills the entries from the database's synths (none without a
    // database), then follows synthAdded and attributeRemoved.
    AvailableSynthsDataSource();
    ~AvailableSynthsDataSource() override;
    AvailableSynthsDataSource(const AvailableSynthsDataSource&) = delete;
    AvailableSynthsDataSource& operator=(const AvailableSynthsDataSource&) = delete;

    // The number of entries.
    int32_t getCount() override;
    // The entry at index with the synth's state read now; an index beyond
    // the list, or a synth no longer in the database, gives the none item.
    void getItem(int32_t index, Item& item) override;
    // Fires countChanged with the count, the source as sender. GUI thread.
    void announceCount();

    // The upper-case form the list is sorted by (ASCII letters only, so that
    // no locale of the host changes the order).
    static std::string sortKey(const std::string& name);

private:
    void onSynthAdded(const void* sender, const Poco::UInt32& synthId);
    void onAttributeRemoved(const void* sender, const Poco::UInt32& attributeId);
    void onAttributeIdChanged(const void* sender, const KelEventHub::IdChange& change);
    // GUI thread: the entry of synthId under name, replacing its old one.
    void put(Poco::UInt32 synthId, const std::string& name);
    // GUI thread: true when synthId had an entry.
    bool erase(Poco::UInt32 synthId);

    std::mutex lock;   // entries
    std::vector<std::pair<std::string, Poco::UInt32>> entries;   // sorted
};
