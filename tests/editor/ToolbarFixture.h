// Fixtures of the toolbar tests: the editor of EditorTest opened off-screen,
// every event recorded, and the process's glow manager one without a timer
// thread, so that a test runs the glow ticks itself (tick(), then an idle
// that drains what the tick handed to the GUI thread).
//
// ToolbarTest runs over the base database (no synth enabled, no preset);
// ToolbarHomeTest over EditorHome (45 presets, enabled synths), whose
// service address is a closed loopback port; both keep the server interface
// from following the online mode, so that the widgets switch it without a
// service behind it. ToolbarServiceTest has a real one.
#pragma once

#include "EditorFixture.h"
#include "kel-preset-service/KelPresetService.h"
#include "support/EditorHome.h"
#include "support/EventRecorder.h"
#include "toolkit/GlowManager.h"

#include <memory>

class ToolbarTest : public EditorTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The first view of the frame of type W; fails the test when none.
    template <class W>
    W& widget()
    {
        for (int32_t i = 0; i < frame()->getNbViews(); ++i)
            if (auto* found = dynamic_cast<W*>(frame()->getView(i)))
                return *found;
        throw std::runtime_error("no such widget in the frame");
    }
    // A press with buttons at the middle of view, and its release.
    void press(VSTGUI::CView& view, int32_t buttons);
    // The fake clock moves on by ms, then one idle.
    void wait(uint64_t ms);
    // One glow tick and the drain of what it handed over.
    void tick(int times = 1);
    // The instance's server interface follows the online mode again (SetUp
    // takes it aside, so that the widgets switch the mode without a service
    // behind it).
    void letServiceFollow();
    // The firings of name whose sender is view.
    std::vector<EventRecorder::Event> firedBy(const std::string& name, const void* sender) const;

    Vantor::GlowManager* glow = nullptr;
    bool takeServiceAside = true;
    bool serviceAside = false;
    std::unique_ptr<EventRecorder> recorder;
};

// Over EditorHome; the base class's own home stays unused.
class ToolbarHomeTest : public ToolbarTest {
protected:
    EditorHome editorHome{{"server.listenerURL: http://127.0.0.1:9/kellistener"}};
};

// Over EditorHome wired to an in-process stand-in service (its data in the
// home's "service/"), which the server interface follows from the start.
class ToolbarServiceTest : public ToolbarTest {
protected:
    void SetUp() override;
    void TearDown() override;

    EditorHome editorHome;
    std::unique_ptr<KelPresetService> service;
};
