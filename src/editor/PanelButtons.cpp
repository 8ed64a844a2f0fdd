// The options and about buttons.
#include "editor/PanelButtons.h"

#include "core/KelDB.h"
#include "core/KelEventHub.h"
#include "platform/gui/GuiQueue.h"

#include <Poco/Delegate.h>

// Each button turns a click into one notification on the shared events object. The options button
// also follows the enabled synths: it counts them once, subscribes to the hub, and hands the end
// of the glow to the GUI queue.
ConfigButton::ConfigButton(PresetBrowserEvents& events) : ClickableToolbarWidget(events)
{
    KelDB* database = KelDB::existing();
    if (database && database->countEnabledSynths() == 0)
        setGlowing(true);
    KelEventHub::synthEnabled += Poco::delegate(this, &ConfigButton::onSynthEnabled);
}

ConfigButton::~ConfigButton()
{
    KelEventHub::synthEnabled -= Poco::delegate(this, &ConfigButton::onSynthEnabled);
    // This has to follow the unsubscribing: the other way round, an event arriving in between
    // could post a task that still captures the destroyed button.
    Vantor::gui::GuiQueue::instance().discard(this);
    if (active.load())
        stopGlowing();
}

void ConfigButton::onClick(VSTGUI::CPoint&, const VSTGUI::CButtonState&)
{
    events.configWindowRequested.notify(this, 0);
}

const char* ConfigButton::helpText() const
{
    return "Click to define active plugins and configure Kel settings...";
}

void ConfigButton::onSynthEnabled(const void*, const Poco::UInt32&)
{
    Vantor::gui::GuiQueue::instance().runOrPost([this] { setGlowing(false); }, this, 1);
}

InfoButton::InfoButton(PresetBrowserEvents& events) : ClickableToolbarWidget(events) {}

void InfoButton::onClick(VSTGUI::CPoint&, const VSTGUI::CButtonState&)
{
    events.aboutPanelRequested.notify(this, 0);
}

const char* InfoButton::helpText() const
{
    return "About Kel...";
}
