// The two buttons beside the search box. The clear button resets the search
// (searchClearRequested) at the press of the left button, modifiers allowed.
// The sort button pops up the menu of result orders at any press, its own
// last choice (or the stored default it was built with) checked, and fires
// searchOrderingRequested with a new choice; a dismissed menu changes
// nothing. GUI thread only.
#pragma once

#include "core/SearchOrderingCriteria.h"
#include "editor/ToolbarWidget.h"
#include "skin/BitmapBox.h"
#include "skin/BitmapBoxNames.h"

class ClearSearchButton : public ToolbarWidget<Vantor::BitmapBox<ClearSearchButtonName>> {
public:
    ClearSearchButton(const VSTGUI::CRect& size, PresetBrowserEvents& events);

    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    const char* typeName() const override { return "ClearSearchButton"; }
    const char* helpText() const override;
};

class SearchSortModeButton : public ToolbarWidget<Vantor::BitmapBox<SearchSorteModeButtonName>> {
public:
    SearchSortModeButton(const VSTGUI::CRect& size, PresetBrowserEvents& events, std::int32_t ordering);

    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    const char* typeName() const override { return "SearchSortModeButton"; }
    const char* helpText() const override;

    std::int32_t ordering;   // a Kel::SearchOrderingCriteria
};
