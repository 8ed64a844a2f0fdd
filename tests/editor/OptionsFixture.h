// The options window over a full home (HomeEditorTest: EditorHome's synths
// enabled, so no welcome message), with a scripted folder chooser and a count
// of the settings file's writes. SetUp opens the editor unless openAtSetUp
// is cleared; showOptions fires configWindowRequested as the options button
// does.
#pragma once

#include "EditorFixture.h"
#include "HomeEditorFixture.h"
#include "editor/PresetBrowserConfigWindow.h"
#include "platform/os/ChooserService.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class OptionsTest : public HomeEditorTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The options window shown (the frame's modal view), or null.
    PresetBrowserConfigWindow* showOptions();
    PresetBrowserConfigWindow* shownWindow() const;
    // The first child of the window of type T.
    template <class T>
    T* child() const
    {
        PresetBrowserConfigWindow* window = shownWindow();
        for (int32_t i = 0; window && i < window->getNbViews(); ++i)
            if (T* found = dynamic_cast<T*>(window->getView(i)))
                return found;
        return nullptr;
    }
    // Idles (the GUI queue's drain) until done() or a minute has passed;
    // false for the latter.
    bool idleUntil(const std::function<bool()>& done);
    // The settings file read back: the value of key, "" when absent.
    std::string storedSetting(const std::string& key) const;
    // Adds a synth row (with its attribute) to the home's database.
    void addSynth(Poco::UInt32 id, const std::string& name, bool enabled);
    // The folder chooser answers these, in order ("" cancels).
    void scriptFolders(std::vector<std::string> answers);

    // Whether SetUp opens the editor.
    bool openAtSetUp = true;
    std::shared_ptr<Vantor::os::ScriptedChooserService> choosers;
    std::unique_ptr<FileWrites> settingsWrites;

private:
    std::shared_ptr<Vantor::os::ChooserService> previousChoosers;
};
