// The editor of a Kel instance over an EditorHome (45 presets, the store's
// rows, synths enabled, so no welcome message), opened off-screen, with a
// fake GUI clock and recorded message boxes and web pages. Helpers select a
// preset as a click in the result list would, and find widgets by type.
#pragma once

#include "EditorFixture.h"
#include "GuiFixtures.h"
#include "editor/PresetBrowserVstiEditor.h"
#include "platform/gui/CViewContainer.h"
#include "platform/os/DialogService.h"
#include "platform/os/WebPageOpener.h"
#include "plugin/PresetBrowserVsti.h"
#include "support/EditorHome.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class HomeEditorTest : public testing::Test, protected EditorServices {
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
    // Draws what is due (twice, for the self-sizing texts) and saves the image.
    void render(const std::string& name);
    // The preset as the current one, loaded on this (the GUI) thread.
    void selectPreset(Poco::UInt32 id);
    // A press of buttons at (x, y) of the frame, then its release.
    void click(double x, double y, int32_t buttons = VSTGUI::kLButton);
    // A press at the middle of view.
    void clickOn(VSTGUI::CView* view, int32_t buttons = VSTGUI::kLButton);

    // The first view of container (depth first) that answers isTypeOf(type).
    template <class T>
    static T* find(VSTGUI::CViewContainer* container, const char* type)
    {
        for (int32_t i = 0; container && i < container->getNbViews(); ++i) {
            VSTGUI::CView* view = container->getView(i);
            if (view->isTypeOf(type))
                return dynamic_cast<T*>(view);
            if (T* inner = find<T>(dynamic_cast<VSTGUI::CViewContainer*>(view), type))
                return inner;
        }
        return nullptr;
    }

    // Called by SetUp between building the home and making the instance:
    // rows, skin keys and settings a test adds.
    virtual void prepareHome() {}

    // Settings of the home, before SetUp builds it.
    std::vector<std::string> settings;
    std::unique_ptr<EditorHome> home;
    RecordingHost host;
    AEffect* effect = nullptr;
    PresetBrowserVsti* kel = nullptr;
    PresetBrowserVstiEditor* editor = nullptr;
    int parentWindow = 0;

    // The middle of view, in frame coordinates.
    static VSTGUI::CPoint centre(const VSTGUI::CView* view);
    // The pointer moved to at (hover changes follow).
    void moveTo(const VSTGUI::CPoint& at);
    // Each byte of text as a typed character, then one key by its virtual
    // code, to the focus view.
    void type(const std::string& text);
    void press(unsigned char virtualKey);

};
