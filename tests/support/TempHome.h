// A temporary settings folder for one test: APPDATA points at a fresh folder,
// which is removed again (with APPDATA restored) when the object goes away.
#pragma once

#include <string>

class TempHome {
public:
    // withSettings: write a "kel.properties" holding every default first.
    explicit TempHome(bool withSettings = true);
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::string& root() const { return rootFolder; }            // the APPDATA folder
    const std::string& settingsFolder() const { return settings; }    // .../Vantor/kel/
    std::string settingsFile() const { return settings + "kel.properties"; }

    // Appends "key: value" lines to the settings file (later lines win).
    void addSetting(const std::string& key, const std::string& value) const;
    // Replaces the whole settings file.
    void writeSettingsFile(const std::string& content) const;

    static std::string readFile(const std::string& path);
    static void writeFile(const std::string& path, const std::string& content);

private:
    std::string rootFolder;
    std::string settings;
    std::string previousAppData;
    bool hadAppData = false;
};
