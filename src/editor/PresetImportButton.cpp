// The import button.
#include "editor/PresetImportButton.h"

#include "platform/gui/GuiQueue.h"

#include <Poco/Delegate.h>

namespace {
// Turns clicks into import requests and, while the button glows, reported program changes into
// automatic imports. A report only sets importPending on the GUI thread; a later glow tick queues
// importIfPending, which clears the flag and fires the request. The glow state is also the
// auto-import mode, with no second flag to keep in step. The keys keep the three kinds of queued
// work apart.
enum : std::uintptr_t { pendingKey = 1, disabledKey, tickKey };
} // namespace

PresetImportButton::PresetImportButton(const VSTGUI::CRect& size, PresetBrowserEvents& events)
    : ClickableToolbarWidget(events, size)
{
    subscribe(true);
}

PresetImportButton::~PresetImportButton()
{
    // Both sources of queued work, events and glow ticks, end before the discard, since the queued
    // lambdas hold this.
    subscribe(false);
    // Once the item has left the manager no tick posts again.
    if (active.load())
        stopGlowing();
    Vantor::gui::GuiQueue::instance().discard(this);
}

void PresetImportButton::subscribe(bool on)
{
    // One list serves both directions: Poco removes a delegate by comparing target and method, so
    // a newly built one matches the one added earlier.
    const auto link = [on](auto& event, auto&& delegate) {
        if (on)
            event += delegate;
        else
            event -= delegate;
    };
    link(events.hostedPresetChanged, Poco::delegate(this, &PresetImportButton::onHostedPresetChanged));
    link(events.freePresetSelected, Poco::delegate(this, &PresetImportButton::onFreeOrBoughtPresetSelected));
    link(events.presetForSaleSelected, Poco::delegate(this, &PresetImportButton::onPresetForSaleSelected));
    link(events.boughtPresetSelected, Poco::delegate(this, &PresetImportButton::onFreeOrBoughtPresetSelected));
}

void PresetImportButton::onClick(VSTGUI::CPoint&, const VSTGUI::CButtonState& buttons)
{
    if (buttons.getButtonState() & VSTGUI::kShift)
        events.importAllPresetsRequested.notify(this, 0);
    else
        events.importPresetRequested.notify(this, 0);
}

VSTGUI::CMouseEventResult PresetImportButton::onDoubleClick(VSTGUI::CPoint&, const VSTGUI::CButtonState& buttons)
{
    // Double clicks without the left button are consumed and leave the mode alone.
    if (!(buttons.getButtonState() & VSTGUI::kLButton))
        return VSTGUI::kMouseEventHandled;
    const bool autoImport = !active.load();
    setGlowing(autoImport);
    events.autoImportToggled.notify(this, autoImport);
    // Reports set the flag even while the mode is off, so a change from before the switch must not
    // be imported afterwards.
    importPending = false;
    return VSTGUI::kMouseEventHandled;
}

void PresetImportButton::glowChanged()
{
    setDirty(true);
    // Under the glow manager's lock: only the post, whose check runs on the
    // GUI thread; the key keeps one check waiting however many ticks pass.
    Vantor::gui::GuiQueue::instance().post([this] { importIfPending(); }, this, tickKey);
}

void PresetImportButton::importIfPending()
{
    // The mode may have been switched off after the tick queued this check.
    if (!importPending || !active.load())
        return;
    // Cleared before the event, so a program change reported during the import stays pending for
    // the next tick.
    importPending = false;
    events.importPresetRequested.notify(this, 0);
}

const char* PresetImportButton::helpText() const
{
    return "Click to import current preset. Double-click to toggle autoimport mode.";
}

void PresetImportButton::onHostedPresetChanged(const void*, const Poco::UInt64&)
{
    Vantor::gui::GuiQueue::instance().runOrPost([this] { importPending = true; }, this, pendingKey);
}

void PresetImportButton::onPresetForSaleSelected(const void*, const unsigned int&)
{
    Vantor::gui::GuiQueue::instance().runOrPost([this] { showDisabled(true); }, this, disabledKey);
}

void PresetImportButton::onFreeOrBoughtPresetSelected(const void*, const unsigned int&)
{
    Vantor::gui::GuiQueue::instance().runOrPost([this] { showDisabled(false); }, this, disabledKey);
}

void PresetImportButton::showDisabled(bool state)
{
    if (disabled == state)
        return;
    disabled = state;
    invalid();
}
