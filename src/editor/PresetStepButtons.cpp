// The next and previous buttons.
#include "editor/PresetStepButtons.h"

NextPresetButton::NextPresetButton(const VSTGUI::CRect& size, PresetBrowserEvents& events)
    : ClickableToolbarWidget(events, size)
{
}

void NextPresetButton::onClick(VSTGUI::CPoint&, const VSTGUI::CButtonState&)
{
    // The button holds no position of its own; it only sends the request, so which preset comes
    // next, and what happens at the end of the list, is up to the subscribers.
    events.nextPresetRequested.notify(this, 0);
}

const char* NextPresetButton::helpText() const
{
    return "Click to move to the next preset in the results list";
}

PreviousPresetButton::PreviousPresetButton(const VSTGUI::CRect& size, PresetBrowserEvents& events)
    : ClickableToolbarWidget(events, size)
{
}

void PreviousPresetButton::onClick(VSTGUI::CPoint&, const VSTGUI::CButtonState&)
{
    // Differs from the next button only in the event it fires.
    events.previousPresetRequested.notify(this, 0);
}

const char* PreviousPresetButton::helpText() const
{
    return "Click to move to the previous preset in the results list";
}
