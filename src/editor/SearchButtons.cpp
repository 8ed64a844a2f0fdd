// The clear and sort buttons.
#include "editor/SearchButtons.h"

#include "toolkit/Menu.h"
#include "toolkit/TreeStructure.h"

ClearSearchButton::ClearSearchButton(const VSTGUI::CRect& size, PresetBrowserEvents& events)
    : ToolbarWidget(events, size)
{
}

VSTGUI::CMouseEventResult ClearSearchButton::onMouseDown(VSTGUI::CPoint&, const VSTGUI::CButtonState& buttons)
{
    // A bit test on the button part of the state, so Ctrl or Shift held with the left button still
    // clears. Other buttons are swallowed without effect.
    if (!(buttons.getButtonState() & VSTGUI::kLButton))
        return VSTGUI::kMouseEventHandled;
    events.searchClearRequested.notify(this, 0);
    return VSTGUI::kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

const char* ClearSearchButton::helpText() const
{
    return "Click to reset the current search.";
}

SearchSortModeButton::SearchSortModeButton(const VSTGUI::CRect& size, PresetBrowserEvents& events,
                                           std::int32_t ordering)
    : ToolbarWidget(events, size), ordering(ordering)
{
}

VSTGUI::CMouseEventResult SearchSortModeButton::onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState&)
{
    Vantor::TreeStructure tree;
    tree.addItems(Vantor::kSortModeLabels);
    // Copied because localToFrame converts the point in place and the caller's must stay in local
    // coordinates; the menu is placed in the frame's.
    VSTGUI::CPoint at(where);
    localToFrame(at);
    Vantor::Menu menu(16);
    const std::int32_t choice = menu.popup(getFrame(), at, tree, ordering);
    // Picking the entry already checked is not filtered out: it fires the request again.
    if (choice != -1) {
        ordering = choice;
        // The menu's result is cast straight to the enum, so the values popup returns for
        // kSortModeLabels must agree with SearchOrderingCriteria. Change the labels and the enum
        // together.
        const Kel::SearchOrderingCriteria criteria = static_cast<Kel::SearchOrderingCriteria>(choice);
        events.searchOrderingRequested.notify(this, criteria);
    }
    return VSTGUI::kMouseEventHandled;
}

const char* SearchSortModeButton::helpText() const
{
    return "Click to change search results sort option.";
}
