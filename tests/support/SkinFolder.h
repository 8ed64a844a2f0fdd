// A skin folder for one test: "skin.properties" and "colors.properties" in a
// fresh temporary folder that the process-wide skin folder points at. The
// process-wide skin objects are drained before and after, so each test reads
// its own files.
#pragma once

#include <functional>
#include <string>

class SkinFolder {
public:
    explicit SkinFolder(const std::string& skin = "", const std::string& colors = "");
    ~SkinFolder();
    SkinFolder(const SkinFolder&) = delete;
    SkinFolder& operator=(const SkinFolder&) = delete;

    // The folder, ending with "/".
    const std::string& path() const { return folder; }
    // Replaces a file of the folder ("skin.properties", an image, ...).
    void write(const std::string& name, const std::string& content) const;
    void remove(const std::string& name) const;

private:
    std::string folder;
    std::string previousSkinFolder;
};

// What a skin read gives: its result as text, or the POCO exception's name
// and message ("Syntax error: HelpBox.font = Sans-Bold", "Not found: HelpBox.font").
std::string readOutcome(const std::function<std::string()>& read);
