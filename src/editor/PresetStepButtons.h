// The toolbar's next and previous buttons: a click asks the core to make the
// following or preceding search result current (nextPresetRequested,
// previousPresetRequested); a double click does nothing. GUI thread only.
#pragma once

#include "editor/ToolbarWidget.h"
#include "skin/BitmapBox.h"
#include "skin/BitmapBoxNames.h"

class NextPresetButton : public ClickableToolbarWidget<Vantor::BitmapBox<NextPresetButtonName>> {
public:
    NextPresetButton(const VSTGUI::CRect& size, PresetBrowserEvents& events);
    void onClick(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    const char* typeName() const override { return "NextPresetButton"; }
    const char* helpText() const override;
};

class PreviousPresetButton : public ClickableToolbarWidget<Vantor::BitmapBox<PreviousPresetButtonName>> {
public:
    PreviousPresetButton(const VSTGUI::CRect& size, PresetBrowserEvents& events);
    void onClick(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    const char* typeName() const override { return "PreviousPresetButton"; }
    const char* helpText() const override;
};
