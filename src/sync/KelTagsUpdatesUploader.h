// KelTagsUpdatesUploader: the last background task. It sends the user's tag
// changes on service presets (ATTRIBUTES_UPLOAD_QUEUE, in groups of up to 10
// presets of one attribute and kind) and star ratings (USER_RATINGS, up to 10
// a pass) and marks every row it handled, whatever the service answered.
// Adding or removing a tag on presets and rating a preset (priority 999,
// after the queues are written) end its idle sleep.
//
// Threads: step runs on its pool thread, where tagsUploading fires; wakeup
// comes from the threads that fire the three request events.
#pragma once

#include "core/KelEventHub.h"
#include "sync/WakeableTask.h"

#include <vector>

class KelServerInterfaceBase;
class KelDB;

class KelTagsUpdatesUploader : public WakeableTask {
public:
    explicit KelTagsUpdatesUploader(KelServerInterfaceBase& server);
    ~KelTagsUpdatesUploader() override;

    void step() override;

    // Handlers of addTagToPresetsRequested, removeTagFromPresetsRequested
    // (priority 999) and presetRatingRequested (priority 999).
    void onTagOnPresetsRequested(const void* sender, const KelEventHub::TagOnPresets& request);
    void onPresetRatingRequested(const void* sender, KelEventHub::RatingRequest& rating);

private:
    // One group of pending changes of the smallest attribute id of one kind.
    struct Group {
        Poco::UInt32 attributeId = 0;
        std::vector<Poco::UInt32> presetIds;
    };
    static Group readGroup(KelDB& db, bool removal);
    // Terminating, or cancelled by anything but a wake-up.
    bool mustStop() const { return !mayWork(); }
    // One pass over the three queues; true when it found anything.
    bool uploadPending(KelDB& db, bool& stopped);

    KelServerInterfaceBase& server;
};
