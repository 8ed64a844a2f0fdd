/*
 * Swaps the process-wide skinFolder for a fresh temporary folder and puts the old value back at
 * the end, so nested objects must be destroyed in reverse order.
 */
#include "support/SkinFolder.h"

#include "core/KelConfiguration.h"
#include "core/Singleton.h"
#include "support/TempHome.h"

#include <Poco/Exception.h>
#include <Poco/File.h>

#include <cstdlib>
#include <stdexcept>

SkinFolder::SkinFolder(const std::string& skin, const std::string& colors)
{
    cleanupSingletons();
    char pattern[] = "/tmp/kel-skin.XXXXXX";
    // mkdtemp replaces the six X characters in place, so pattern must be a writable array;
    // afterwards it holds the real path.
    if (!::mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    folder = std::string(pattern) + "/";
    write("skin.properties", skin);
    write("colors.properties", colors);
    previousSkinFolder = skinFolder;
    skinFolder = folder;
}

SkinFolder::~SkinFolder()
{
    cleanupSingletons();
    skinFolder = previousSkinFolder;
    // An exception leaving a destructor would end the program, so a failed removal only leaves the
    // folder behind.
    try {
        Poco::File(folder).remove(true);
    } catch (...) {
    }
}

void SkinFolder::write(const std::string& name, const std::string& content) const
{
    TempHome::writeFile(folder + name, content);
}

void SkinFolder::remove(const std::string& name) const
{
    Poco::File(folder + name).remove();
}

std::string readOutcome(const std::function<std::string()>& read)
{
    try {
        return read();
    } catch (const Poco::Exception& e) {
        return std::string(e.name()) + ": " + e.message();
    }
}
