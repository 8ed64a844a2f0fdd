/*
 * Starts a preset service inside the test process, then writes the settings that lead a client to
 * it.
 */
#include "support/ServiceHome.h"

#include "core/Singleton.h"

#include <Poco/File.h>

ServiceHome::ServiceHome(int pause, int passes)
{
    standIn = std::make_unique<KelPresetService>(serviceFolder());
    // Port 0 asks for a free port, so the listener URL can only be read after this call.
    standIn->start(0);
    home.addSetting("server.listenerURL", standIn->listenerURL());
    home.addSetting("server.httpRequestPause", std::to_string(pause));
    home.addSetting("server.httpMaxRetries", std::to_string(passes));
    Poco::File(standIn->publicKeyPath()).copyTo(homeFolder() + "server.pem");
}

ServiceHome::~ServiceHome()
{
    cleanupSingletons();
    standIn->stop();
}

std::string ServiceHome::logText() const
{
    return TempHome::readFile(homeFolder() + "kel.log");
}
