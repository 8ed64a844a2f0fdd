/*
 * Creates a unique folder, points APPDATA at it before default settings are written, and undoes
 * both on destruction. APPDATA belongs to the whole process, so homes that overlap must go in
 * reverse order of creation.
 */
#include "support/TempHome.h"

#include "core/KelConfiguration.h"

#include <Poco/File.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

TempHome::TempHome(bool withSettings)
{
    // A writable array, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/kel-test.XXXXXX";
    if (!::mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    rootFolder = pattern;
    settings = rootFolder + "/Vantor/kel/";
    Poco::File(settings).createDirectories();

    const char* old = std::getenv("APPDATA");
    // Remembered apart from the text, so that an empty APPDATA is restored as empty and an unset
    // one is unset.
    hadAppData = old != nullptr;
    if (old)
        previousAppData = old;
    ::setenv("APPDATA", rootFolder.c_str(), 1);

    if (withSettings) {
        KelPropertiesPathGetter getter;
        if (!KelConfiguration::writeDefaultSettings(getter))
            throw std::runtime_error("cannot write default settings");
    }
}

TempHome::~TempHome()
{
    if (hadAppData)
        ::setenv("APPDATA", previousAppData.c_str(), 1);
    else
        ::unsetenv("APPDATA");
    // A destructor must not throw; if removal fails, the folder stays behind.
    try {
        Poco::File(rootFolder).remove(true);
    } catch (...) {
    }
}

void TempHome::addSetting(const std::string& key, const std::string& value) const
{
    std::ofstream out(settingsFile(), std::ios::app | std::ios::binary);
    out << key << ": " << value << "\r\n";
}

void TempHome::writeSettingsFile(const std::string& content) const
{
    writeFile(settingsFile(), content);
}

std::string TempHome::readFile(const std::string& path)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void TempHome::writeFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}
