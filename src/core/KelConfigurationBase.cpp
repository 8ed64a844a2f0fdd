/*
 * Builds the configuration in a fixed order, owns the "Kel" logger's setup and writes the settings
 * file. The constructor stacks the system layer and the properties file, reads three sections from
 * them and then opens the log, whose path comes from the common section. Setting up the log either
 * succeeds, throws on because the file cannot be opened, or falls back to the console and still
 * ends the start. The writer builds the whole text in memory and swaps it in by rename.
 */
#include "core/KelConfigurationBase.h"

#include "core/KelEventHub.h"
#include "core/KelLogFileChannel.h"

#include <Poco/ConsoleChannel.h>
#include <Poco/Exception.h>
#include <Poco/FormattingChannel.h>
#include <Poco/PatternFormatter.h>
#include <Poco/Util/PropertyFileConfiguration.h>
#include <Poco/Util/SystemConfiguration.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

const char* const KelConfigurationBase::alreadyRunningText =
    "Another Kel application seems to be already running. This instance will now exit.";

namespace {
const char* const logPattern = "%Y-%m-%d %H:%M:%S %I: %t";

// The channel initFileLogger last gave the "Kel" logger. The logger belongs
// to POCO, shared with the host and other modules; releaseLog takes back only
// a channel of this module, whose code the logger must not keep once Kel is
// unloaded. Held, so that it cannot be taken for another at its address.
Poco::Channel::Ptr& fileLoggerChannel()
{
    // The holder is allocated once and not deleted, so no static destructor touches the channel at
    // exit; releaseLog empties it instead.
    static auto* channel = new Poco::Channel::Ptr();
    return *channel;
}
}

KelConfigurationBase::KelConfigurationBase(KelPropertiesPathGetter& pathGetter)
    : configuration(new Poco::Util::LayeredConfiguration())
{
    KelEventHub::globalTerminationRequested += Poco::priorityDelegate(this, &KelConfigurationBase::terminate, 999);
    try {
        Poco::AutoPtr<Poco::Util::AbstractConfiguration> system(new Poco::Util::SystemConfiguration());
        layers.push_back(system);
        configuration->add(system, 0, true);

        const std::string settingsFolder = pathGetter.getSettingsFolder(*system);
        propertiesFileName = pathGetter.getPropertiesFileName();
        common.settingsFolder = settingsFolder;

        Poco::AutoPtr<Poco::Util::AbstractConfiguration> properties(
            new Poco::Util::PropertyFileConfiguration(settingsFolder + propertiesFileName));
        layers.push_back(properties);
        configuration->add(properties, 0, false);

        // The order of these calls is also the order of the sections in the saved file. The
        // pointers refer to members, so the list owns nothing.
        sections.push_back(&server);
        server.read(configuration);
        sections.push_back(&database);
        database.read(configuration);
        sections.push_back(&common);
        common.read(configuration);

        if (!initFileLogger(common.homePath + pathGetter.getLogFileName())) {
            initConsoleLogger();
            // Thrown as a const char*, so handlers for std::exception or Poco::Exception do not
            // catch it. The console logger is set up first so that logging still has somewhere to
            // go.
            throw "Goodbye";
        }
    } catch (...) {
        // The destructor does not run for a constructor that throws.
        KelEventHub::globalTerminationRequested -= Poco::priorityDelegate(this, &KelConfigurationBase::terminate, 999);
        throw;
    }
}

KelConfigurationBase::~KelConfigurationBase()
{
    KelEventHub::globalTerminationRequested -= Poco::priorityDelegate(this, &KelConfigurationBase::terminate, 999);
    layers.clear();
    configuration = nullptr;
}

void KelConfigurationBase::terminate(const void*, const Poco::UInt64&)
{
    logger->information("KelConfigurationBase::terminate()");
}

bool KelConfigurationBase::initFileLogger(const std::string& path)
{
    try {
        // The channel is opened (and locked) before the logger is touched, so
        // a refused start leaves a logger already in use by this process alone.
        Poco::AutoPtr<KelLogFileChannel> file = KelLogFileChannel::openShared(path);
        Poco::AutoPtr<Poco::PatternFormatter> formatter(new Poco::PatternFormatter());
        formatter->setProperty("pattern", logPattern);
        formatter->setProperty("times", "local");
        Poco::AutoPtr<Poco::FormattingChannel> channel(new Poco::FormattingChannel(formatter, file));
        logger = &Poco::Logger::get("Kel");
        logger->setChannel(channel);
        fileLoggerChannel() = channel;
        logger->information(std::string(86, '-'));
        logger->information("KelConfigurationBase::initFileLogger()");
        return true;
    } catch (Poco::OpenFileException&) {
        // This handler must stay ahead of the one for Poco::Exception, its base class; otherwise a
        // held log would come back as false and end in the console fallback.
        errorText = alreadyRunningText;
        throw;
    } catch (Poco::Exception& e) {
        errorText = e.displayText();
        Poco::Logger::destroy("Kel");
        logger = nullptr;
        return false;
    }
}

void KelConfigurationBase::releaseLog()
{
    Poco::Channel::Ptr& ours = fileLoggerChannel();
    // has() does not create a missing logger, as get() would. A logger that has since been given
    // another channel is left as it is.
    if (Poco::Logger* kel = Poco::Logger::has("Kel"); kel && ours && kel->getChannel() == ours)
        kel->setChannel(nullptr);
    ours = nullptr;
    // Comes last, when the logger can no longer write to the file being closed.
    KelLogFileChannel::closeShared();
}

void KelConfigurationBase::initConsoleLogger()
{
    Poco::AutoPtr<Poco::PatternFormatter> formatter(new Poco::PatternFormatter());
    formatter->setProperty("pattern", logPattern);
    Poco::AutoPtr<Poco::FormattingChannel> channel(
        new Poco::FormattingChannel(formatter, new Poco::ConsoleChannel()));
    Poco::Logger::root().setChannel(channel);
    // A logger takes its channel from its parent when it is created, and a later change to the
    // root does not reach it. Destroying "Kel" after the root has its channel makes the get()
    // below create one that writes to the console.
    Poco::Logger::destroy("Kel");
    logger = &Poco::Logger::get("Kel");
    logger->information("KelConfigurationBase::initConsoleLogger()");
}

void KelConfigurationBase::save()
{
    writeSettingsFile(common.settingsFolder, propertiesFileName, sections);
}

bool KelConfigurationBase::writeSettingsFile(const std::string& folder, const std::string& fileName,
                                             const std::vector<AbstractKelConfiguration*>& sections)
{
    // The file holds the user's keys: private folder, private file, and a
    // rename so that a crash mid-save keeps the old file whole.
    ::mkdir(folder.c_str(), 0700);
    ::chmod(folder.c_str(), 0700);

    std::ostringstream text;
    for (AbstractKelConfiguration* section : sections)
        section->write(text);
    const std::string content = text.str();

    const std::string target = folder + fileName;
    // Placed beside the target because rename replaces a file in one step only within a file
    // system. mkstemp overwrites the six X characters in place, so it needs this writable copy.
    std::string temporary = target + ".XXXXXX";
    int fd = ::mkstemp(&temporary[0]);
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, 0600) == 0;
    std::size_t done = 0;
    // write may take less than it is offered: of 10000 bytes it might accept 4096, and the next
    // turn offers the remaining 5904 from that offset.
    while (ok && done < content.size()) {
        ssize_t written = ::write(fd, content.data() + done, content.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        // A result of 0 counts as failure too, or the loop could turn forever without progress.
        ok = written > 0;
        if (ok)
            done += static_cast<std::size_t>(written);
    }
    // The call stands before "&& ok" here and in the next line so that both run after a failed
    // write as well; the other way round the descriptor would stay open. Syncing before the rename
    // puts the data on disk before the name points to it.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}
