// KelPresetsUploader: the sixth background task. It publishes the presets the
// user marked for upload (ITEMS.UPLOADING_ID 4294967295), one at a time with
// the item wait between two, through KelServerInterfaceBase::uploadPreset.
// The queue lives in the database only: a failed upload stays queued and is
// tried again after the next item wait. presetUploadRequested (priority 999,
// after the database has queued the preset) ends its idle sleep.
//
// Threads: step runs on its pool thread, where presetUploading,
// presetRemoveRequested and presetIdChanged fire; wakeup comes from the thread
// that fires presetUploadRequested.
#pragma once

#include "core/KelEventHub.h"
#include "sync/WakeableTask.h"

class KelServerInterfaceBase;

class KelPresetsUploader : public WakeableTask {
public:
    explicit KelPresetsUploader(KelServerInterfaceBase& server);
    ~KelPresetsUploader() override;

    void step() override;

    // Handler of KelEventHub::presetUploadRequested (priority 999).
    void onPresetUploadRequested(const void* sender, const KelEventHub::PresetAndSynth& request);

private:
    // The lowest queued preset id, 0 when the queue is empty.
    Poco::UInt32 queueHead();
    // One attempt at the queued preset presetId; every failure is logged.
    void upload(Poco::UInt32 presetId);

    KelServerInterfaceBase& server;
};
