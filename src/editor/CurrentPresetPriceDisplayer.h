// CurrentPresetPriceDisplayer: the price of the preset playing, "Bought" for a
// preset the user paid for, and, for a designer (a designer key is set) on a
// preset made on this machine, "Set price...": a click there edits the price
// in place and a typed whole number of cents, 0 to 4294967295, is sent to the
// core (which sets it on every local preset among the current one and the
// selected results); any other text sends nothing.
//
// Threads: built, drawn and clicked on the GUI thread; currentPresetChanged
// may come from the thread that loaded the preset and is handed to the GUI
// queue with the box as owner, the last one winning.
#pragma once

#include "plugin/PresetBrowserEvents.h"
#include "skin/SkinNames.h"
#include "skin/TextEditVectorBox.h"

#include <Poco/Types.h>

#include <optional>
#include <string>

class CurrentPresetPriceDisplayer : public Vantor::TextEditVectorBox<CurrentPresetPriceDisplayerName> {
public:
    CurrentPresetPriceDisplayer(const VSTGUI::CRect& size, PresetBrowserEvents& events);
    CurrentPresetPriceDisplayer(const CurrentPresetPriceDisplayer& other);
    ~CurrentPresetPriceDisplayer() override;

    bool isTypeOf(VSTGUI::IdStringPtr className) const override;
    VSTGUI::CBaseObject* newCopy() const override;
    // While editable: shows the bare price and edits it.
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    void textEdited(const std::string& text, bool committed) override;

    // What the box shows for preset, and whether it offers editing, with or without designer mode.
    static std::string priceText(const Kel::PresetData& preset, bool designer, bool& editable);
    // The price at the start of text (blanks skipped, what follows the digits
    // ignored); none without digits, for a sign or beyond 32 bits.
    static std::optional<Poco::UInt32> typedPrice(const std::string& text);

private:
    void subscribe();
    void onCurrentPresetChanged(const void* sender, const Kel::PresetData& preset);

    PresetBrowserEvents& events;
    Poco::UInt32 price = 0;
};
