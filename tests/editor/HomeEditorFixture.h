// The editor of a Kel instance over EditorHome (45 presets over three synths,
// tags of every type, the default skin), opened off-screen on a fake GUI
// clock with recorded message boxes, plus the input a user gives it: mouse
// moves and clicks, keys typed into the field that has the focus.
#pragma once

#include "GuiFixtures.h"
#include "editor/PresetBrowserVstiEditor.h"
#include "platform/os/DialogService.h"
#include "plugin/PresetBrowserVsti.h"
#include "support/EditorHome.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class HomeEditorTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    VSTGUI::CFrame* frame() const { return editor->getFrame(); }
    VSTGUI::CColor pixel(int x, int y) const { return frame()->getBackBuffer()->getPixel(x, y); }
    // effEditIdle, times times.
    void idle(int times = 1);
    // Draws what is due and saves the frame's image under name.
    void render(const std::string& name);
    // The first of the frame's widgets of type T, or null.
    template <class T>
    T* find() const
    {
        for (int32_t i = 0; i < frame()->getNbViews(); ++i)
            if (auto* view = dynamic_cast<T*>(frame()->getView(i)))
                return view;
        return nullptr;
    }
    // The centre of a widget, in frame coordinates.
    static VSTGUI::CPoint centre(const VSTGUI::CView* view);
    void moveTo(const VSTGUI::CPoint& at);
    // A press and a release of the left button.
    void click(const VSTGUI::CPoint& at);
    // Each byte of text as a typed character, to the focus view.
    void type(const std::string& text);
    void press(unsigned char virtualKey);

    EditorHome home;
    RecordingHost host;
    AEffect* effect = nullptr;
    PresetBrowserVsti* kel = nullptr;
    PresetBrowserVstiEditor* editor = nullptr;
    std::shared_ptr<Vantor::gui::FakeGuiClock> clock;
    std::shared_ptr<Vantor::os::RecordingDialogService> dialogs;
    int parentWindow = 0;

private:
    std::shared_ptr<Vantor::gui::GuiClock> previousClock;
    std::shared_ptr<Vantor::os::DialogService> previousDialogs;
};
