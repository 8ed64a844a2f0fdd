// KelServerInterface: the plug-in's server interface, the one instance of
// KelServerInterfaceBase in the process. It answers the upload hooks (the
// designer key allows uploads), asks for the user's credits whenever it goes
// online, and carries the store commands: the credits, and buying a preset
// or a preset set with them.
//
// Threads: the store commands and the purchase handlers run on the thread
// that asks (the GUI thread in the plug-in) and block it for the exchange;
// their message boxes are modal there. Lifetime: created by instance(),
// deleted by the singleton registry.
#pragma once

#include "core/Singleton.h"
#include "sync/KelServerInterfaceBase.h"

class KelServerInterface : public KelServerInterfaceBase, public KelSingleton<KelServerInterface> {
public:
    // The base, then the two purchase subscriptions.
    KelServerInterface();
    ~KelServerInterface() override;

    // The base's switch; after going online (and starting the tasks) it asks
    // for the credits on the calling thread.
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
};
