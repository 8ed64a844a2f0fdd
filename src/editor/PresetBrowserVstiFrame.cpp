// The editor's frame and its UI timer.
#include "editor/PresetBrowserVstiFrame.h"

#include "core/KelVstiConfiguration.h"
#include "editor/PresetBrowserVstiEditor.h"
#include "platform/gui/CVSTGUITimer.h"

#include <algorithm>

PresetBrowserVstiFrame::~PresetBrowserVstiFrame()
{
    if (timer) {
        timer->stop();
        timer->forget();
        timer = nullptr;
    }
}

uint32_t PresetBrowserVstiFrame::refreshPeriodMs()
{
    // 0 would fire at every idle, a negative or huge value never.
    const int seconds = std::clamp(KelVstiConfiguration::instance()->refreshRateUI, 1, 60);
    return static_cast<uint32_t>(seconds) * 1000u;
}

bool PresetBrowserVstiFrame::open(void* parent, PresetBrowserVstiEditor* owner, VSTGUI::PlatformType type)
{
    editor = owner;
    setEditor(owner);
    CFrame::open(parent, type);
    if (timer) {
        timer->stop();
        timer->forget();
    }
    timer = new VSTGUI::CVSTGUITimer(this, refreshPeriodMs());
    return timer->start();
}

VSTGUI::CMessageResult PresetBrowserVstiFrame::notify(VSTGUI::CBaseObject* sender, VSTGUI::IdStringPtr message)
{
    CFrame::notify(sender, message);
    if (!VSTGUI::isMessage(message, VSTGUI::kMsgTimer))
        return VSTGUI::kMessageUnknown;
    if (timer && sender == timer) {
        // setFireTime restarts a running timer: the next tick comes one new
        // period from now. An unchanged period leaves the timer's own schedule.
        const uint32_t period = refreshPeriodMs();
        if (period != timer->getFireTime())
            timer->setFireTime(period);
    }
    if (editor)
        editor->refreshSearchIfDirty();
    return VSTGUI::kMessageNotified;
}
