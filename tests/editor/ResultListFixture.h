// The fixture of the result list's tests: a Kel instance in this process over
// an EditorHome (45 presets over three synths, the store's rows, the default
// skin), its editor opened off-screen with a fake GUI clock, recorded message
// boxes and every event recorded; helpers that reach the list and its boxes,
// press them with any buttons in frame coordinates, and edit the browse
// context's rows in place (as the core's handlers do) for drawing cases.
#pragma once

#include "EditorFixture.h"
#include "editor/PresetBrowserSearchResultsListDisplayer.h"
#include "editor/PresetSearchResultBox.h"
#include "platform/gui/GuiClock.h"
#include "platform/os/DialogService.h"
#include "plugin/PresetBrowserVsti.h"
#include "support/EditorHome.h"
#include "support/EventRecorder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class PresetBrowserVstiEditor;

class ResultListTest : public testing::Test, protected EditorServices {
protected:
    explicit ResultListTest(const std::vector<std::string>& settings = {}) : home(settings) {}
    void SetUp() override;
    void TearDown() override;

    // effEditOpen off-screen, then two idles; the answer.
    bool openEditor();
    void idle(int times = 1);
    VSTGUI::CFrame* frame() const;
    VSTGUI::CColor pixel(double x, double y) const;
    // Draws what is due and saves the frame's image under name.
    void render(const std::string& name);

    PresetBrowserSearchResultsListDisplayer* list() const;
    // The box showing presetId; fails the test when there is none.
    PresetSearchResultBox* boxOf(Poco::UInt32 presetId) const;
    // Scrolls the list so that the preset's box shows whole.
    void show(Poco::UInt32 presetId);
    // A point of the preset's box in frame coordinates: its top-left corner
    // moved by (dx, dy).
    VSTGUI::CPoint at(Poco::UInt32 presetId, double dx, double dy) const;
    // The centre of the preset's box in frame coordinates.
    VSTGUI::CPoint centreOf(Poco::UInt32 presetId) const;
    // A press and a release at where (frame coordinates) with buttons.
    void press(const VSTGUI::CPoint& where, int32_t buttons);
    void move(const VSTGUI::CPoint& where, int32_t buttons = 0);
    // Selects presetId as a click would and waits for nothing: the core loads it.
    void makeCurrent(Poco::UInt32 presetId);
    // Runs edit on the context's row of presetId under the context's lock.
    void editRow(Poco::UInt32 presetId, const std::function<void(KelDBBase::PresetResult&)>& edit);
    // The ids of the context's current page, in row order.
    std::vector<Poco::UInt32> pageIds() const;

    EditorHome home;
    RecordingHost host;
    AEffect* effect = nullptr;
    PresetBrowserVsti* kel = nullptr;
    PresetBrowserVstiEditor* editor = nullptr;
    std::unique_ptr<EventRecorder> recorder;
    int parentWindow = 0;

};
