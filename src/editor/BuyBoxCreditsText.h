// The store panel's credits line ("Credits: 100 cts", "Credits: 1.01 $"): a
// self-sizing text of the skin class "BuyBoxText" that follows
// KelPluginEventHub::creditsChanged for as long as it exists.
//
// Threads: built, drawn and released on the GUI thread. creditsChanged comes
// from server tasks and the GUI thread; reached elsewhere, the new text is
// posted to the GUI queue with the line as owner under one key, so of a burst
// only the last value is shown, and the destructor (after unsubscribing)
// drops what has not run.
#pragma once

#include "skin/AdjustingTextVectorBox.h"
#include "skin/SkinNames.h"

#include <Poco/Types.h>

#include <string>

class BuyBoxCreditsText : public Vantor::AdjustingTextVectorBox<BuyBoxTextName> {
public:
    // On the skin's "BuyBoxText" rectangle, empty; subscribes.
    BuyBoxCreditsText();
    ~BuyBoxCreditsText() override;
    BuyBoxCreditsText(const BuyBoxCreditsText&) = delete;
    BuyBoxCreditsText& operator=(const BuyBoxCreditsText&) = delete;

    bool isTypeOf(VSTGUI::IdStringPtr className) const override;
    // Takes the press: a link running under the credits must not get it.
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;

    // The credits KelConfiguration holds (it is created when absent).
    void showCredits();
    // Handler of creditsChanged.
    void onCreditsChanged(const void* sender, const Poco::Int32& credits);

    // Up to 100 in cents ("Credits: 100 cts"), above in dollars ("Credits: 1.01 $").
    static std::string creditsText(Poco::Int32 credits);
};
