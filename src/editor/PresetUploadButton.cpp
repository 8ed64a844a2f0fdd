// The upload button.
#include "editor/PresetUploadButton.h"

#include "core/KelConfiguration.h"
#include "core/KelDBBase.h"
#include "core/KelEventHub.h"
#include "platform/gui/GuiQueue.h"

#include <Poco/Delegate.h>

namespace {
// One queue key for each kind of change, so a waiting preset change and a waiting online change
// stay distinct.
enum : std::uintptr_t { presetKey = 1, onlineKey };
} // namespace

PresetUploadButton::PresetUploadButton(const VSTGUI::CRect& size, PresetBrowserEvents& events)
    : ClickableToolbarWidget(events, size)
{
    // Matches what recompute would give, since servicePreset and offline both start true.
    disabled = true;
    subscribe(true);
}

PresetUploadButton::~PresetUploadButton()
{
    // Unsubscribing comes first: an event arriving after the discard could otherwise queue a
    // callback on a destroyed button.
    subscribe(false);
    Vantor::gui::GuiQueue::instance().discard(this);
}

void PresetUploadButton::subscribe(bool on)
{
    // One list serves both directions, so an event added here is also removed. Poco finds the
    // delegate to remove by comparing target and method, so a freshly built one matches.
    const auto link = [on](auto& event, auto&& delegate) {
        if (on)
            event += delegate;
        else
            event -= delegate;
    };
    link(events.currentPresetChanged, Poco::delegate(this, &PresetUploadButton::onCurrentPresetChanged));
    link(KelEventHub::onlineModeChanged, Poco::delegate(this, &PresetUploadButton::onOnlineModeChanged));
}

bool PresetUploadButton::designerMode()
{
    return !KelConfiguration::instance()->server.getDesignerKey().empty();
}

void PresetUploadButton::onClick(VSTGUI::CPoint&, const VSTGUI::CButtonState&)
{
    if (designerMode())
        events.uploadCurrentPresetRequested.notify(this, 0);
}

VSTGUI::CMouseEventResult PresetUploadButton::onDoubleClick(VSTGUI::CPoint&, const VSTGUI::CButtonState&)
{
    if (designerMode())
        events.uploadAllPresetsRequested.notify(this, 0);
    return VSTGUI::kMouseEventHandled;
}

const char* PresetUploadButton::helpText() const
{
    return "Click to upload current preset. Double-click to upload all.";
}

void PresetUploadButton::onCurrentPresetChanged(const void*, const Kel::PresetData& preset)
{
    // Reduced to a bool here, so the queued callback does not depend on the caller's preset
    // reference.
    const bool service = preset.itemId < KelDBBase::firstLocalId;
    Vantor::gui::GuiQueue::instance().runOrPost(
        [this, service] {
            servicePreset = service;
            recompute();
        },
        this, presetKey);
}

void PresetUploadButton::onOnlineModeChanged(const void*, const bool& online)
{
    Vantor::gui::GuiQueue::instance().runOrPost(
        [this, online] {
            offline = !online;
            recompute();
        },
        this, onlineKey);
}

void PresetUploadButton::recompute()
{
    // A local preset, online, with a designer key set gives false for all three and enables the
    // button. The key is reread only when a preset or online change arrives, so a new key shows in
    // the bitmap from then on.
    setDisabled(servicePreset || offline || !designerMode());
}
