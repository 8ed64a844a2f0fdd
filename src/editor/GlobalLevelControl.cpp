// The output level control.
#include "editor/GlobalLevelControl.h"

#include "platform/gui/GuiQueue.h"

#include <Poco/Delegate.h>

GlobalLevelControl::GlobalLevelControl(PresetBrowserEvents& events) : ToolbarWidget(events)
{
    events.outputLevelChanged += Poco::delegate(this, &GlobalLevelControl::onOutputLevelChanged);
}

GlobalLevelControl::~GlobalLevelControl()
{
    // The delegate goes first, then the tasks already queued; in the other order a level announced
    // in between could leave a task that refers to a destroyed control.
    events.outputLevelChanged -= Poco::delegate(this, &GlobalLevelControl::onOutputLevelChanged);
    Vantor::gui::GuiQueue::instance().discard(this);
}

VSTGUI::CMouseEventResult GlobalLevelControl::onMouseDown(VSTGUI::CPoint&, const VSTGUI::CButtonState& buttons)
{
    if (buttons.getButtonState() == (VSTGUI::kLButton | VSTGUI::kControl))
        events.outputLevelChanged.notify(this, 0.5f);
    // Handled, so that the moves of a drag follow.
    return VSTGUI::kMouseEventHandled;
}

VSTGUI::CMouseEventResult GlobalLevelControl::onMouseMoved(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons)
{
    // Moves in any other button state are still reported as handled, but announce no level.
    if (buttons.getButtonState() != VSTGUI::kLButton)
        return VSTGUI::kMouseEventHandled;
    const float level = levelAt(where.y);
    // The control is subscribed to this event too, so its own value is set through
    // onOutputLevelChanged and not here.
    events.outputLevelChanged.notify(this, level);
    invalid();
    return VSTGUI::kMouseEventHandled;
}

const char* GlobalLevelControl::helpText() const
{
    return "Drag to change global output volume. Ctrl-click to reset to default and bypass all level adjustment.";
}

void GlobalLevelControl::onOutputLevelChanged(const void*, const float& level)
{
    // The level is captured by value because the reference need not outlive the notification.
    Vantor::gui::GuiQueue::instance().runOrPost([this, level] { setValue(level); }, this, 1);
}
