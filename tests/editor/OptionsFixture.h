// The options window over a full home: a Kel instance in this process over
// EditorHome (its ten synths enabled, so no welcome message), the editor open
// off-screen with a fake GUI clock, recorded message boxes, a scripted
// folder chooser and a count of the settings file's writes. showOptions
// fires configWindowRequested as the options button does.
#pragma once

#include "EditorFixture.h"
#include "editor/PresetBrowserConfigWindow.h"
#include "platform/os/ChooserService.h"
#include "support/EditorHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class OptionsTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Called before the instance is made: extra rows and settings.
    virtual void prepareHome() {}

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
    // The window's corner in the frame.
    VSTGUI::CPoint windowCorner() const;
    // A press (and release) with buttons at the centre of view, in frame coordinates.
    void press(VSTGUI::CView& view, int32_t buttons = VSTGUI::kLButton);
    void idle(int times = 1);
    // Idles (the GUI queue's drain) until done() or a minute has passed;
    // false for the latter.
    bool idleUntil(const std::function<bool()>& done);
    // Draws what is due and saves the frame's image under name.
    void render(const std::string& name);
    // The settings file read back: the value of key, "" when absent.
    std::string storedSetting(const std::string& key) const;
    // Adds a synth row (with its attribute) to the home's database.
    void addSynth(Poco::UInt32 id, const std::string& name, bool enabled);
    // The folder chooser answers these, in order ("" cancels).
    void scriptFolders(std::vector<std::string> answers);

    // Whether SetUp opens the editor.
    bool openAtSetUp = true;

    std::unique_ptr<EditorHome> home;
    RecordingHost host;
    AEffect* effect = nullptr;
    PresetBrowserVsti* kel = nullptr;
    PresetBrowserVstiEditor* editor = nullptr;
    std::shared_ptr<Vantor::gui::FakeGuiClock> clock;
    std::shared_ptr<Vantor::os::RecordingDialogService> dialogs;
    std::shared_ptr<Vantor::os::ScriptedChooserService> choosers;
    std::unique_ptr<FileWrites> settingsWrites;
    int parentWindow = 0;

private:
    std::shared_ptr<Vantor::gui::GuiClock> previousClock;
    std::shared_ptr<Vantor::os::DialogService> previousDialogs;
    std::shared_ptr<Vantor::os::ChooserService> previousChoosers;
};
