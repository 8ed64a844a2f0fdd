// The sounding and cached instrument marks.
#include "editor/RealtimeSynthInfo.h"

#include "platform/gui/CDrawContext.h"
#include "platform/gui/GuiQueue.h"

#include <Poco/Delegate.h>

#include <cstring>

using namespace VSTGUI;

RealtimeSynthInfo::RealtimeSynthInfo(PresetBrowserEvents& events) : events(events)
{
    subscribe();
}

RealtimeSynthInfo::RealtimeSynthInfo(const RealtimeSynthInfo& other)
    : VectorBox(other), events(other.events), sounding(other.sounding), cached(other.cached)
{
    // The base copy does not bring a subscription for this object: a delegate is bound to one
    // target, so each copy registers itself and its destructor removes exactly that one.
    subscribe();
}

void RealtimeSynthInfo::subscribe()
{
    events.realtimeSynthInfoChanged += Poco::delegate(this, &RealtimeSynthInfo::onCountsChanged);
}

RealtimeSynthInfo::~RealtimeSynthInfo()
{
    // Cut off the event before discarding, so no new callback can be queued for a box that is
    // going away.
    events.realtimeSynthInfoChanged -= Poco::delegate(this, &RealtimeSynthInfo::onCountsChanged);
    Vantor::gui::GuiQueue::instance().discard(this);
}

bool RealtimeSynthInfo::isTypeOf(IdStringPtr className) const
{
    return (className && std::strcmp(className, "RealtimeSynthInfo") == 0) || VectorBox::isTypeOf(className);
}

CBaseObject* RealtimeSynthInfo::newCopy() const
{
    return new RealtimeSynthInfo(*this);
}

void RealtimeSynthInfo::onCountsChanged(const void*, const PresetBrowserEvents::RealtimeSynthInfo& counts)
{
    // The counts are copied out because the callback may run after the sender's tuple is gone.
    const int newSounding = std::get<0>(counts);
    const int newCached = std::get<1>(counts);
    Vantor::gui::GuiQueue::instance().runOrPost(
        [this, newSounding, newCached] {
            sounding = newSounding;
            cached = newCached;
            setDirty(true);
        },
        this, 1);
}

void RealtimeSynthInfo::draw(CDrawContext* context)
{
    const Vantor::VectorBoxProperties* look = getCurrentProperties();
    const CRect view = getViewSize();
    context->setFillColor(look->backgroundColor);
    context->setLineWidth(look->borderWidth);
    context->setFrameColor(look->borderColor);
    // The first mark sits in the bottom-right corner. In a box spanning 0 to 20 the left edges run
    // 16, 11, 6, 1; the next would be -4, so the mark wraps to the right edge, 5 pixels higher.
    CRect mark(view.right - 4, view.bottom - 4, view.right, view.bottom);
    const auto next = [&] {
        mark.offset(-5, 0);
        if (mark.left < view.left)
            mark = CRect(view.right - 4, mark.top - 5, view.right, mark.bottom - 5);
    };
    // Both loops move the same mark, so the filled ones carry on where the outlined ones stop.
    // With 3 cached and 2 sounding in that box, the outlines take 16, 11 and 6, and the filled
    // marks take 1 and the first place of the row above.
    for (int i = 0; i < cached; ++i, next())
        context->drawRect(mark, kDrawStroked);
    for (int i = 0; i < sounding; ++i, next())
        context->drawRect(mark, kDrawFilled);
    setDirty(false);
}

CMouseEventResult RealtimeSynthInfo::onMouseDown(CPoint&, const CButtonState& buttons)
{
    if (buttons.isRightButton()) {
        const Poco::UInt64 zero = 0;
        events.pluginCacheClearRequested.notify(this, zero);
    }
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

void RealtimeSynthInfo::onHoverChanged()
{
    VectorBox::onHoverChanged();
    // A null text is sent when the pointer leaves.
    events.helpTextChanged.notify(this, hovered ? hoverHelp : nullptr);
}
