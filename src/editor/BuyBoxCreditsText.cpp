// The store panel's credits line.
#include "editor/BuyBoxCreditsText.h"

#include "core/KelConfiguration.h"
#include "core/KelEventHub.h"
#include "platform/gui/GuiQueue.h"

#include <Poco/Delegate.h>

#include <cstdio>
#include <cstring>

// Subscribes only and sets no text: the line stays empty until showCredits is called or the first
// creditsChanged arrives.
BuyBoxCreditsText::BuyBoxCreditsText()
{
    KelPluginEventHub::creditsChanged += Poco::delegate(this, &BuyBoxCreditsText::onCreditsChanged);
}

BuyBoxCreditsText::~BuyBoxCreditsText()
{
    // Unsubscribing has to come first. In the other order an event arriving between the two steps
    // could post a new task after the discard, and that task would call setText on a destroyed
    // line.
    KelPluginEventHub::creditsChanged -= Poco::delegate(this, &BuyBoxCreditsText::onCreditsChanged);
    Vantor::gui::GuiQueue::instance().discard(this);
}

bool BuyBoxCreditsText::isTypeOf(VSTGUI::IdStringPtr className) const
{
    return (className && std::strcmp(className, "BuyBoxCreditsText") == 0) ||
           AdjustingTextVectorBox::isTypeOf(className);
}

VSTGUI::CMouseEventResult BuyBoxCreditsText::onMouseDown(VSTGUI::CPoint&, const VSTGUI::CButtonState&)
{
    return VSTGUI::kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

std::string BuyBoxCreditsText::creditsText(Poco::Int32 credits)
{
    char text[48];
    // 100 itself still counts as cents and gives "Credits: 100 cts"; 101 is scaled by 0.01 and
    // gives "Credits: 1.01 $". Zero and negative amounts take the cents form too.
    if (credits <= 100)
        std::snprintf(text, sizeof(text), "Credits: %d cts", static_cast<int>(credits));
    else
        std::snprintf(text, sizeof(text), "Credits: %.2f $", static_cast<double>(static_cast<float>(credits) * 0.01f));
    return text;
}

void BuyBoxCreditsText::showCredits()
{
    setText(creditsText(KelConfiguration::instance()->credits.load()));
}

void BuyBoxCreditsText::onCreditsChanged(const void*, const Poco::Int32& credits)
{
    // The task may run after the notification has returned, so it captures a copy of the number
    // and not the sender's reference.
    const Poco::Int32 value = credits;
    Vantor::gui::GuiQueue::instance().runOrPost([this, value] { setText(creditsText(value)); }, this, 1);
}
