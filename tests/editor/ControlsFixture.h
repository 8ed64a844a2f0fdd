// The fixture of the tests of the editor's bank, current preset, sliders and
// synth indicator: a Kel instance over an EditorHome (45 presets, store rows,
// the default skin) with its editor open off-screen on a fake clock, message
// boxes and web pages recorded, every event recorded, and helpers that find
// the widgets in the frame and press, move and release the mouse on them.
#pragma once

#include "EditorFixture.h"
#include "support/EditorHome.h"
#include "support/EventRecorder.h"

#include <memory>
#include <string>
#include <vector>

class ControlsTest : public testing::Test, protected EditorServices {
protected:
    void SetUp() override;
    void TearDown() override;

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    bool openEditor();
    void closeEditor() { dispatch(effEditClose); }
    void idle(int times = 1);
    VSTGUI::CFrame* frame() const { return editor->getFrame(); }
    VSTGUI::CColor pixel(const VSTGUI::CPoint& at) const
    {
        return frame()->getBackBuffer()->getPixel(static_cast<int>(at.x), static_cast<int>(at.y));
    }
    // Draws what is due and saves the frame's image as name.png.
    void render(const std::string& name);

    // The frame's direct children of type T, in stacking order.
    template <class T>
    std::vector<T*> all() const
    {
        std::vector<T*> found;
        for (int32_t i = 0; i < frame()->getNbViews(); ++i)
            if (auto* view = dynamic_cast<T*>(frame()->getView(i)))
                found.push_back(view);
        return found;
    }
    template <class T>
    T* one() const
    {
        const std::vector<T*> found = all<T>();
        return found.size() == 1 ? found.front() : nullptr;
    }
    // A point of view (dx, dy from its top-left corner; the centre by default) in frame coordinates.
    static VSTGUI::CPoint at(VSTGUI::CView* view, double dx = -1, double dy = -1);
    void press(VSTGUI::CPoint where, int32_t buttons = VSTGUI::kLButton);
    void move(VSTGUI::CPoint where, int32_t buttons = VSTGUI::kLButton);
    void release(VSTGUI::CPoint where, int32_t buttons = VSTGUI::kLButton);
    void click(VSTGUI::CPoint where, int32_t buttons = VSTGUI::kLButton)
    {
        press(where, buttons);
        release(where, buttons);
    }
    // The recorded firings of the events named, in order, as "name payload".
    std::vector<std::string> fired(const std::vector<std::string>& names) const;
    // User control index holds value, and the host's last automation was of it, to value.
    void expectAutomated(int index, float value);
    // presetSelectRequested as the result list fires it, then what it posted.
    void select(Poco::UInt32 presetId);

    EditorHome home;
    RecordingHost host;
    AEffect* effect = nullptr;
    PresetBrowserVsti* kel = nullptr;
    PresetBrowserVstiEditor* editor = nullptr;
    std::unique_ptr<EventRecorder> events;

private:
    int parentWindow = 0;
};
