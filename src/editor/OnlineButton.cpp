// The online button.
#include "editor/OnlineButton.h"

#include "core/KelEventHub.h"
#include "platform/gui/GuiQueue.h"

#include <Poco/Delegate.h>

namespace {
// Keys of the hand-off: each flag's last value wins.
enum : std::uintptr_t { onlineKey = 1, uploadingKey, downloadingKey };
} // namespace

OnlineButton::OnlineButton(const VSTGUI::CRect& size, PresetBrowserEvents& events)
    : ClickableToolbarWidget(events, size)
{
    setDirty(true);
    subscribe(true);
}

OnlineButton::~OnlineButton()
{
    // The order matters: with the delegates gone no new task is queued, with the discard no
    // waiting one can run updateGlow, and only then can the glow be stopped for good.
    subscribe(false);
    Vantor::gui::GuiQueue::instance().discard(this);
    if (active.load())
        stopGlowing();
}

void OnlineButton::subscribe(bool on)
{
    // One list serves both directions, so the delegates removed are the ones that were added. The
    // events belong to the shared hub and outlive the button, which must therefore take itself off
    // them.
    const auto link = [on](auto& event, auto&& delegate) {
        if (on)
            event += delegate;
        else
            event -= delegate;
    };
    link(KelEventHub::onlineModeChanged, Poco::delegate(this, &OnlineButton::onOnlineModeChanged));
    link(KelEventHub::tagsUploading, Poco::delegate(this, &OnlineButton::onTagsUploading));
    link(KelEventHub::presetUploading, Poco::delegate(this, &OnlineButton::onPresetUploading));
    link(KelEventHub::presetDownloading, Poco::delegate(this, &OnlineButton::onPresetDownloading));
}

void OnlineButton::onClick(VSTGUI::CPoint&, const VSTGUI::CButtonState&)
{
    // Read before the value is flipped: at value 0 this gives true, the value becomes 1, and the
    // new state is announced.
    const bool goOnline = getValue() == 0.f;
    setValue(1.f - getValue());
    // The button follows this event itself, so the online flag and the glow change in
    // onOnlineModeChanged and not here.
    KelEventHub::onlineModeChanged.notify(this, goOnline);
}

const char* OnlineButton::helpText() const
{
    // Offline is tested first, so transfer flags still set do not show then; with both transfers
    // running, the upload text wins.
    if (getValue() == 0.f)
        return "Click to set online.";
    if (uploading)
        return "Kel is currently uploading. Click to set offline.";
    if (downloading)
        return "Kel is currently downloading. Click to set offline.";
    return "Click to set offline.";
}

void OnlineButton::handOver(std::uintptr_t key, std::function<void()> change)
{
    // Each change touches a single flag, while updateGlow reads all three. Separate keys keep a
    // waiting download change from being replaced by an upload change.
    Vantor::gui::GuiQueue::instance().runOrPost(
        [this, change = std::move(change)] {
            change();
            updateGlow();
        },
        this, key);
}

void OnlineButton::onOnlineModeChanged(const void*, const bool& state)
{
    handOver(onlineKey, [this, state] { online = state; });
}

// One key for both upload notifications: the later one decides.
void OnlineButton::onTagsUploading(const void*, const bool& state)
{
    // If true is waiting here and onPresetUploading then arrives with id 0, only the second task
    // runs and uploading ends up false.
    handOver(uploadingKey, [this, state] { uploading = state; });
}

void OnlineButton::onPresetUploading(const void*, const Poco::UInt32& presetId)
{
    // A non-zero id means that this preset's transfer runs; 0 means that none does.
    const bool state = presetId != 0;
    handOver(uploadingKey, [this, state] { uploading = state; });
}

void OnlineButton::onPresetDownloading(const void*, const Poco::UInt32& presetId)
{
    const bool state = presetId != 0;
    handOver(downloadingKey, [this, state] { downloading = state; });
}
