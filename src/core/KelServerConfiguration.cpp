/*
 * Keeps the server settings in memory: read fills them from a configuration, with a default for
 * each missing key, and write puts them out under the same keys, so that a saved file reads back.
 * In between, two hub events change the state, one for the bandwidth limit and one for online
 * mode; an object follows them from its constructor to its destructor. read fires the bandwidth
 * event itself and leaves it to the handler to derive waitFactor. The user and designer keys are
 * reached through accessors that share keyLock.
 */
#include "core/KelServerConfiguration.h"

#include "core/KelEventHub.h"

KelServerConfiguration::KelServerConfiguration()
{
    // The delegates hold this object's address, so it must stay where it is while subscribed.
    KelEventHub::onlineModeChanged += Poco::delegate(this, &KelServerConfiguration::onOnlineModeChanged);
    KelEventHub::bandwidthLimitChanged += Poco::delegate(this, &KelServerConfiguration::onBandwidthLimitChanged);
}

KelServerConfiguration::~KelServerConfiguration()
{
    // A delegate is found again by its object and method, so these must match the constructor's
    // pairs; one left behind would be called on a destroyed object.
    KelEventHub::onlineModeChanged -= Poco::delegate(this, &KelServerConfiguration::onOnlineModeChanged);
    KelEventHub::bandwidthLimitChanged -= Poco::delegate(this, &KelServerConfiguration::onBandwidthLimitChanged);
}

std::string KelServerConfiguration::defaultListenerURL()
{
    return std::string("http://") + KEL_SERVICE_HOST + "/kellistener";
}

// Turns the limit into a wait multiplier that falls steeply as the limit rises, by the cube of the
// unused share. A limit of 0 gives about 9.85, 0.5 about 1.34, and 1 the floor of 0.125, so the
// factor does not reach zero within that range.
double KelServerConfiguration::waitFactorFor(double limit)
{
    // The constant is the single-precision value nearest to 9.725, widened.
    const double scale = static_cast<double>(9.725f);
    const double rest = 1.0 - limit;
    return 0.125 + scale * rest * rest * rest;
}

// Defaults apply only to missing keys. A number that cannot be parsed makes the POCO getter throw,
// and the fields set before it keep their new values while waitFactor is not yet recomputed.
void KelServerConfiguration::read(const Configuration& c)
{
    listenerURL = c->getString("server.listenerURL", defaultListenerURL());
    bandwidthLimit = c->getDouble("server.bandwidthLimit", 0.5);
    setUserKey(c->getString("server.userKey", ""));
    setDesignerKey(c->getString("server.designerKey", ""));
    httpMaxRetries = c->getInt("server.httpMaxRetries", 20);
    httpRequestPause = c->getInt("server.httpRequestPause", 200);

    presetDownloadPause = c->getInt("server.presetDownloadPause", 500);
    presetUploadPause = c->getInt("server.presetUploadPause", 100);
    tagUploadPause = c->getInt("server.tagUploadPause", 200);
    presetUpdatePollerPause = c->getInt("server.presetUpdatePollerPause", 10000);
    tagUpdatePollerPause = c->getInt("server.tagUpdatePollerPause", 10000);
    // Has to be read after presetDownloadPause, because the check below compares the two. The
    // defaults 100 and 500 pass unchanged; 600 against 500 raises the download pause to 3 * 600 +
    // 200 = 2000, which is also what write saves.
    newPresetPollerPause = c->getInt("server.newPresetPollerPause", 100);

    // A download must never come faster than the poller that finds new presets.
    if (newPresetPollerPause > presetDownloadPause)
        presetDownloadPause = static_cast<int>(3u * static_cast<unsigned>(newPresetPollerPause) + 200u);

    presetDownloadSleep = c->getInt("server.presetDownloadSleep", 1800000);
    presetUploadSleep = c->getInt("server.presetUploadSleep", 900000);
    tagUploadSleep = c->getInt("server.tagUploadSleep", 900000);
    presetUpdatePollerSleep = c->getInt("server.presetUpdatePollerSleep", 900000);
    tagUpdatePollerSleep = c->getInt("server.tagUpdatePollerSleep", 300000);
    newPresetPollerSleep = c->getInt("server.newPresetPollerSleep", 1800000);
    resetDownloadsIfMissingPresets = c->getBool("server.resetDownloadsIfMissingPresets", true);
    checkForNewVersions = c->getBool("server.checkForNewVersions", true);
    // The file stores the opposite of the field, and a missing key means offline. The field is set
    // directly, without firing onlineModeChanged.
    onlineWish = !c->getBool("server.offlineMode", true);

    // Our own handler runs synchronously, so waitFactor is valid on return.
    const double limit = bandwidthLimit;
    // The event reaches all subscribers, so any other living object of this class takes over the
    // limit too. The payload goes by reference; the local copy keeps it apart from the member that
    // the handler overwrites.
    KelEventHub::bandwidthLimitChanged.notify(this, limit);
}

void KelServerConfiguration::write(std::ostream& out)
{
    // One comment line covers both settings of a pair, the pause and the sleep.
    auto pair = [&](const char* comment, const char* pauseKey, int pause, const char* sleepKey, int sleep) {
        writeComment(out, comment);
        writeSetting(out, pauseKey, number(pause));
        writeBlank(out);
        writeSetting(out, sleepKey, number(sleep));
        writeBlank(out);
    };
    writeComment(out, "# the URL where the Kel server is willing to talk");
    writeSetting(out, "server.listenerURL", listenerURL);
    writeBlank(out);
    writeComment(out, "# in offline mode, don't connect to the internet at all");
    writeComment(out, "# you won't get any new presets, obviously");
    // Inverted again, to match the way read takes it.
    writeSetting(out, "server.offlineMode", flag(!onlineWish));
    writeBlank(out);
    writeComment(out, "# the desired bandwidth usage, from 0 (low) to 1.0 (high)");
    writeSetting(out, "server.bandwidthLimit", number(static_cast<double>(bandwidthLimit)));
    writeBlank(out);
    pair("# minimum number of milliseconds to wait between 2 presets downloads, and sleep time",
         "server.presetDownloadPause", presetDownloadPause, "server.presetDownloadSleep", presetDownloadSleep);
    pair("# minimum number of milliseconds to wait between 2 presets uploads, and sleep time",
         "server.presetUploadPause", presetUploadPause, "server.presetUploadSleep", presetUploadSleep);
    pair("# minimum number of milliseconds to wait between 2 tags uploads, and sleep time",
         "server.tagUploadPause", tagUploadPause, "server.tagUploadSleep", tagUploadSleep);
    pair("# minimum number of milliseconds to wait when polling for preset tags updates, and sleep time",
         "server.presetUpdatePollerPause", presetUpdatePollerPause,
         "server.presetUpdatePollerSleep", presetUpdatePollerSleep);
    pair("# minimum number of milliseconds to wait when polling for tags updates, and sleep time",
         "server.tagUpdatePollerPause", tagUpdatePollerPause, "server.tagUpdatePollerSleep", tagUpdatePollerSleep);
    pair("# minimum number of milliseconds to wait when polling for new presets, and sleep time",
         "server.newPresetPollerPause", newPresetPollerPause, "server.newPresetPollerSleep", newPresetPollerSleep);
    writeComment(out, "# the number of milliseconds to pause between server call retries attempts");
    writeSetting(out, "server.httpRequestPause", number(httpRequestPause));
    writeBlank(out);
    writeComment(out, "# the maximum number of server retries");
    writeSetting(out, "server.httpMaxRetries", number(httpMaxRetries));
    writeBlank(out);
    writeComment(out, "# if you have bought credits on the Kel server, here is your user key");
    // The getter hands over a copy, so keyLock is already free while the stream is being written.
    writeSetting(out, "server.userKey", getUserKey());
    writeBlank(out);
    writeComment(out, "# if you are a sound designer selling presets through Kel, this is your designer key");
    writeSetting(out, "server.designerKey", getDesignerKey());
    writeBlank(out);
    writeComment(out, "# restart downloads if missing presets are detected ?");
    writeSetting(out, "server.resetDownloadsIfMissingPresets", flag(resetDownloadsIfMissingPresets));
    writeBlank(out);
    writeComment(out, "# check for availability of new versions ?");
    writeSetting(out, "server.checkForNewVersions", flag(checkForNewVersions));
    writeBlank(out);
}

// Any text is accepted, the empty one included, and the result is true in every case.
bool KelServerConfiguration::setUserKey(const std::string& key)
{
    std::lock_guard<std::mutex> guard(keyLock);
    userKey = key;
    return true;
}

bool KelServerConfiguration::setDesignerKey(const std::string& key)
{
    std::lock_guard<std::mutex> guard(keyLock);
    designerKey = key;
    return true;
}

// Returns a copy made under the lock, so the caller's string is unaffected when another thread
// sets a new key.
std::string KelServerConfiguration::getUserKey() const
{
    std::lock_guard<std::mutex> guard(keyLock);
    return userKey;
}

std::string KelServerConfiguration::getDesignerKey() const
{
    std::lock_guard<std::mutex> guard(keyLock);
    return designerKey;
}

// Stores the limit and its factor together, so that they match whether the change came from read
// or from another firer.
void KelServerConfiguration::onBandwidthLimitChanged(const void*, const double& limit)
{
    bandwidthLimit = limit;
    waitFactor = waitFactorFor(limit);
}

// Going online and going offline both put loadFactor back to 1.0, dropping whatever value it had
// before the switch.
void KelServerConfiguration::onOnlineModeChanged(const void*, const bool& online)
{
    onlineWish = online;
    loadFactor = 1.0;
}
