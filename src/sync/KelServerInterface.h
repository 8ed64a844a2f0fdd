// KelServerInterface: the plug-in's server interface, the one instance of
// KelServerInterfaceBase in the process. It answers the upload hooks (the
// designer key allows uploads), asks for the user's credits whenever it goes
// online, and carries the store commands: the credits, and buying a preset
// or a preset set with them.
//
// Threads: the store commands and the purchase handlers run on the thread
// that asks (the GUI thread in the plug-in) and block it for the exchange;
// their message boxes are modal there. The credits of going online are asked
// for on a task thread (KelCreditsRequest), so their creditsChanged fires
// there. Every creditsChanged of this class fires under creditsLock, which
// is held for nothing else. Lifetime: created by instance(), deleted by the
// singleton registry.
#pragma once

#include "core/Singleton.h"
#include "sync/KelServerInterfaceBase.h"

#include <functional>
#include <mutex>

class KelServerInterface : public KelServerInterfaceBase, public KelSingleton<KelServerInterface> {
public:
    // The base, then the two purchase subscriptions.
    KelServerInterface();
    ~KelServerInterface() override;

    // The base's switch; after going online (and starting the tasks) it
    // starts the credits request on a task thread when a user key is set.
    // Returns without waiting for the service.
    void setOnline(bool online) override;
    void startTasks() override;

    bool canUploadTags(Poco::UInt32 presetId, Poco::UInt32 attributeId) override;
    bool canUpload() override;
    bool canSetStarRatings(Poco::UInt32 presetId, Poco::UInt32 newRating, Poco::UInt32 oldRating) override;
    bool reservedHook() override;
    bool canPublishSynths(Poco::UInt32 synthId) override;
    // server.designerKey is not empty, read at each call.
    bool hasDesignerKey();

    // "getCredits": true when a user key is set and the service answered;
    // creditsChanged has then been fired with the credits.
    bool getCredits();
    // getCredits on a task thread, so the asking thread never waits on the
    // service. False, with nothing started, while offline or when no task
    // could be started; otherwise done (when given) is called on the task's
    // thread when the request has ended, with getCredits' answer.
    bool requestCredits(std::function<void(bool)> done = nullptr);
    // Fires creditsChanged with the credits the configuration holds. Run in
    // step with the credits replies: a reply announced meanwhile is never
    // overtaken by the older stored value.
    void announceStoredCredits(const void* sender);
    // "buyPreset" at the locally stored price. True when bought: the purchase
    // record is stored and creditsChanged fired. At a changed price nothing
    // is bought, the local price is corrected and the user told in a box.
    bool buyPreset(Poco::UInt32 presetId);
    // "buySet" at the locally stored set price. True when bought: each
    // preset's purchase record is stored and presetBought fired for it, then
    // creditsChanged. A set the database does not know is refused unsent.
    bool buySet(Poco::UInt32 setId);

    // Handlers of KelPluginEventHub::buyPresetRequested and buySetRequested;
    // they do nothing offline.
    void onBuyPresetRequested(const void* sender, const Poco::UInt32& presetId);
    void onBuySetRequested(const void* sender, const Poco::UInt32& setId);

private:
    // creditsChanged with the reply's CREDITS.
    void announceCredits(const picojson::value& reply);

    std::recursive_mutex creditsLock;
};
