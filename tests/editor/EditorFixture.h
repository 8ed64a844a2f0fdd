// Fixtures of the editor tests: a Kel instance built in this process over a
// home with the base database and Kel's default skin, its editor opened
// off-screen through the host's calls (effEditOpen, effEditIdle,
// effEditClose), a fake GUI clock, recorded message boxes and web pages, and
// a count of the settings file's writes.
#pragma once

#include "GuiFixtures.h"
#include "editor/ContextResultsDataSource.h"
#include "editor/PresetBrowserVstiEditor.h"
#include "platform/os/DialogService.h"
#include "platform/os/WebPageOpener.h"
#include "plugin/PresetBrowserVsti.h"
#include "support/PluginHome.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Writes Kel's default skin where an instance of the home at settingsFolder
// looks for it ("skins/default/").
void layDefaultSkin(const std::string& settingsFolder);

// The texts of the pieces of editor's message panel, in order.
std::vector<std::string> messageTexts(const PresetBrowserVstiEditor& editor);

// The skin's "Frame.background" drawn alone at its own size.
std::unique_ptr<VSTGUI::COffscreenContext> backgroundImage();
// The pixels outside except that differ between what frame drew and image.
int differingPixels(const VSTGUI::CFrame& frame, const VSTGUI::COffscreenContext& image, const VSTGUI::CRect& except);

// Whether the rows of a tag list are in the order of the sort setting
// ("presetDatabase.autoSort"): by their number of matches, rows without
// matches after the others, or by level and name.
bool inSortOrder(ContextResultsDataSource& source, bool byMatches);

// Counts the writes of one file of a folder (a write in place, or a file
// renamed over it), through inotify.
class FileWrites {
public:
    FileWrites(const std::string& folder, const std::string& name);
    ~FileWrites();
    FileWrites(const FileWrites&) = delete;
    FileWrites& operator=(const FileWrites&) = delete;
    // The writes since the last call.
    int take();

private:
    int descriptor;
    std::string name;
};

// What an editor test puts in place of the process-wide services for its
// time: a fake GUI clock, recorded message boxes and recorded web pages. A
// fixture derives from it, so the services are in before the fixture's
// instance is made and stay until after it is gone; then the GUI queue is
// drained and the previous services come back.
class EditorServices {
public:
    EditorServices();
    ~EditorServices();
    EditorServices(const EditorServices&) = delete;
    EditorServices& operator=(const EditorServices&) = delete;

    std::shared_ptr<Vantor::gui::FakeGuiClock> clock;
    std::shared_ptr<Vantor::os::RecordingDialogService> dialogs;
    std::shared_ptr<Vantor::os::RecordingWebPageOpener> pages;

private:
    std::shared_ptr<Vantor::gui::GuiClock> previousClock;
    std::shared_ptr<Vantor::os::DialogService> previousDialogs;
    std::shared_ptr<Vantor::os::WebPageOpener> previousOpener;
};

// The editor fixtures' instance: made by home for host, with its editor
// drawing off-screen; effect, kel and editor are set (a missing one fails
// the test: call under ASSERT_NO_FATAL_FAILURE).
void openInstance(PluginHome& home, RecordingHost& host, AEffect*& effect, PresetBrowserVsti*& kel,
                  PresetBrowserVstiEditor*& editor);
// effEditOpen of effect's editor, with parentWindow as the host's window
// (off-screen it only has to be non-null); the answer.
bool openEditorOf(AEffect* effect, int& parentWindow);
// effEditIdle, times times.
void idleEditorOf(AEffect* effect, int times);

class EditorTest : public testing::Test, protected EditorServices {
protected:
    void SetUp() override;
    void TearDown() override;

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    // effEditOpen off-screen; the answer.
    bool openEditor();
    void closeEditor() { dispatch(effEditClose); }
    // effEditIdle, times times.
    void idle(int times = 1);
    VSTGUI::CFrame* frame() const { return editor->getFrame(); }
    VSTGUI::CColor pixel(int x, int y) const { return frame()->getBackBuffer()->getPixel(x, y); }
    // Draws what is due (twice: self-sizing texts take their size at the
    // first drawing) and saves the frame's image under name.
    void render(const std::string& name);
    // A press and a release of the left button at (x, y) of the frame.
    void click(double x, double y);
    int differingPixels(const VSTGUI::COffscreenContext& image, const VSTGUI::CRect& except) const
    {
        return ::differingPixels(*frame(), image, except);
    }

    PluginHome home;
    RecordingHost host;
    AEffect* effect = nullptr;
    PresetBrowserVsti* kel = nullptr;
    PresetBrowserVstiEditor* editor = nullptr;
    std::unique_ptr<FileWrites> settingsWrites;
    int parentWindow = 0;   // what the host passes; off-screen it only has to be non-null
};

// The pixels that differ between what frame drew and image outside every
// view of the frame: the background shows wherever no widget lies.
int differingPixelsBesideViews(const VSTGUI::CFrame& frame, const VSTGUI::COffscreenContext& image);
