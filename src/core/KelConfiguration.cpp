/*
 * Joins the plug-in section, the build's version and the credits to the configuration root, and
 * writes all sections back on destruction. The base constructor first reads the server, database
 * and common sections and opens the log; construct() then subscribes to credit changes and reads
 * the plug-in section. readPluginSettings and writeDefaultSettings work on sections handed in or
 * made locally, so they need no instance and leave the log alone.
 */
#include "core/KelConfiguration.h"

#include "core/KelEventHub.h"
#include "platform/os/DialogService.h"

#include <Poco/Exception.h>
#include <Poco/Util/LayeredConfiguration.h>
#include <Poco/Util/MapConfiguration.h>
#include <Poco/Util/PropertyFileConfiguration.h>
#include <Poco/Util/SystemConfiguration.h>

namespace {

KelPropertiesPathGetter& programPathGetter()
{
    static KelPropertiesPathGetter getter;
    return getter;
}

} // namespace

KelVstiConfiguration* KelVstiConfiguration::instance()
{
    return &KelConfiguration::instance()->vsti;
}

KelConfiguration::KelConfiguration() : KelConfigurationBase(programPathGetter())
{
    construct();
}

KelConfiguration::KelConfiguration(KelPropertiesPathGetter& pathGetter) : KelConfigurationBase(pathGetter)
{
    construct();
}

void KelConfiguration::showAlreadyRunning()
{
    Vantor::os::messageBox(alreadyRunningText, "KEL error", Vantor::os::DialogButtons::Ok,
                           Vantor::os::DialogIcon::Warning);
}

void KelConfiguration::readPluginSettings(KelVstiConfiguration& vsti)
{
    try {
        Poco::AutoPtr<Poco::Util::AbstractConfiguration> system(new Poco::Util::SystemConfiguration());
        KelPropertiesPathGetter& paths = programPathGetter();
        Poco::AutoPtr<Poco::Util::LayeredConfiguration> layers(new Poco::Util::LayeredConfiguration());
        layers->add(system, 0, true);
        layers->add(new Poco::Util::PropertyFileConfiguration(paths.getSettingsFolder(*system) +
                                                              paths.getPropertiesFileName()),
                    0, false);
        vsti.read(AbstractKelConfiguration::Configuration(layers.get(), true));
    } catch (...) {
        // A read that fails halfway may already have changed some fields. Assigning a fresh
        // section discards them, so the caller gets defaults and not a mixture.
        vsti = KelVstiConfiguration();
    }
}

void KelConfiguration::construct()
{
    versionMajor = releaseMajor;
    versionMinor = releaseMinor;
    versionPatch = releasePatch;
    betaVersion = 1;
    versionText = "Kel 1.7.2";
    // Starts equal to the build, 1.7.2, so a comparison finds no newer version until another one
    // is stored here.
    latestVersionMajor = versionMajor;
    latestVersionMinor = versionMinor;
    latestVersionPatch = versionPatch;
    KelPluginEventHub::creditsChanged += Poco::delegate(this, &KelConfiguration::onCreditsChanged);
    try {
        sections.push_back(&vsti);
        vsti.read(configuration);
    } catch (...) {
        // The subscription holds a pointer to this object, which is gone once the constructor
        // throws.
        KelPluginEventHub::creditsChanged -= Poco::delegate(this, &KelConfiguration::onCreditsChanged);
        throw;
    }
#ifndef KEL_UPDATER
    // Has to follow vsti.read, which supplies the skin. settingsFolder must end in a slash:
    // "/a/kel/" with skin "blue" gives "/a/kel/skins/blue/".
    skinFolder = common.settingsFolder + "skins/" + vsti.skin + "/";
#endif
}

KelConfiguration::~KelConfiguration()
{
    KelPluginEventHub::creditsChanged -= Poco::delegate(this, &KelConfiguration::onCreditsChanged);
    // Saving belongs here and not in the base destructor: sections still points at vsti, which is
    // destroyed before the base destructor runs.
    save();
}

void KelConfiguration::onCreditsChanged(const void*, const Poco::Int32& value)
{
    credits = value;
}

bool KelConfiguration::writeDefaultSettings(KelPropertiesPathGetter& pathGetter,
                                            const std::map<std::string, std::string>& values)
{
    // Used to find the folder and not added to source, so settings of this machine do not get into
    // the written file.
    Poco::AutoPtr<Poco::Util::SystemConfiguration> system(new Poco::Util::SystemConfiguration());
    Poco::AutoPtr<Poco::Util::MapConfiguration> given(new Poco::Util::MapConfiguration());
    for (const auto& value : values)
        given->setString(value.first, value.second);
    AbstractKelConfiguration::Configuration source(given.get(), true);

    KelServerConfiguration server;
    KelDBConfiguration database;
    KelCommonConfiguration common;
    KelVstiConfiguration vsti;
    common.settingsFolder = pathGetter.getSettingsFolder(*system);
    server.read(source);
    database.read(source);
    common.read(source);
    vsti.read(source);
    return writeSettingsFile(common.settingsFolder, pathGetter.getPropertiesFileName(),
                             {&server, &database, &common, &vsti});
}
