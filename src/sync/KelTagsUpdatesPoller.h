// KelTagsUpdatesPoller: the second background task. When the client goes
// online it loads the service's vocabulary (synths, attribute types, every
// tag with its sets) into the database, then asks for updated tags with the
// newest local tag timestamp for as long as that timestamp moves. What
// failed (the vocabulary or an update) is asked again after a growing,
// bounded pause. Nothing wakes it: its idle sleeps run in full unless the
// task is cancelled.
//
// Threads: step runs on its pool thread; the database's events of its writes
// and synthAdded fire there.
#pragma once

#include "sync/WakeableTask.h"

class KelServerInterfaceBase;

class KelTagsUpdatesPoller : public WakeableTask {
public:
    static constexpr long firstSleep = 1500;

    explicit KelTagsUpdatesPoller(KelServerInterfaceBase& server);

    void step() override;

private:
    // The newest TIMESTAMP of ATTRIBUTES (0 for an empty table); false when
    // the statement failed.
    bool newestTagTimestamp(double& newest);

    KelServerInterfaceBase& server;
};
