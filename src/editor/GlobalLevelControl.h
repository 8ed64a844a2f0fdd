// Kel's output level control, on its skin rectangle: dragging with the left
// button alone sets the level from the pointer's height (outputLevelChanged),
// Ctrl with the left button resets it to 0.5, unity gain; a plain press sets
// nothing. The control shows the level the core last announced on
// outputLevelChanged, which it follows.
//
// Threads: built, dragged, drawn and destroyed on the GUI thread; the level
// announced on another thread reaches it through the GUI queue (last level
// wins).
#pragma once

#include "editor/ToolbarWidget.h"
#include "skin/ToolbarButtons.h"

class GlobalLevelControl : public ToolbarWidget<Vantor::LevelBitmapBox> {
public:
    // Throws the skin's errors of the two level keys (see LevelBitmapBox).
    explicit GlobalLevelControl(PresetBrowserEvents& events);
    ~GlobalLevelControl() override;

    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseMoved(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    const char* typeName() const override { return "GlobalLevelControl"; }
    const char* helpText() const override;

private:
    void onOutputLevelChanged(const void* sender, const float& level);
};
