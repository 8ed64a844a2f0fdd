// The current preset's price.
#include "editor/CurrentPresetPriceDisplayer.h"

#include "core/KelConfiguration.h"
#include "core/KelDBBase.h"
#include "platform/gui/GuiQueue.h"

#include <Poco/Delegate.h>

#include <cctype>
#include <cstring>

using namespace VSTGUI;

CurrentPresetPriceDisplayer::CurrentPresetPriceDisplayer(const CRect& size, PresetBrowserEvents& events)
    : TextEditVectorBox(size), events(events)
{
    subscribe();
}

// Only the view size goes to the base, so the shown text, the editable flag and the price are
// carried over by hand. The copy subscribes for itself because each object's destructor removes
// its own delegate.
CurrentPresetPriceDisplayer::CurrentPresetPriceDisplayer(const CurrentPresetPriceDisplayer& other)
    : TextEditVectorBox(other.getViewSize()), events(other.events), price(other.price)
{
    text = other.text;
    editable = other.editable;
    subscribe();
}

void CurrentPresetPriceDisplayer::subscribe()
{
    events.currentPresetChanged += Poco::delegate(this, &CurrentPresetPriceDisplayer::onCurrentPresetChanged);
}

CurrentPresetPriceDisplayer::~CurrentPresetPriceDisplayer()
{
    // Unsubscribing comes before the discard, so that a later change cannot queue a new task
    // holding this pointer once the waiting ones are dropped.
    events.currentPresetChanged -= Poco::delegate(this, &CurrentPresetPriceDisplayer::onCurrentPresetChanged);
    Vantor::gui::GuiQueue::instance().discard(this);
}

bool CurrentPresetPriceDisplayer::isTypeOf(IdStringPtr className) const
{
    return (className && std::strcmp(className, "CurrentPresetPriceDisplayer") == 0) ||
           VectorBox::isTypeOf(className);
}

CBaseObject* CurrentPresetPriceDisplayer::newCopy() const
{
    return new CurrentPresetPriceDisplayer(*this);
}

std::string CurrentPresetPriceDisplayer::priceText(const Kel::PresetData& preset, bool designer, bool& offersEditing)
{
    // Editing is decided first and hides the other two texts: for a designer, a local preset
    // priced at 500 reads "Set price...", even if it has a payment key.
    offersEditing = preset.itemId >= KelDBBase::firstLocalId && designer;
    if (offersEditing)
        return "Set price...";
    if (!preset.paymentKey.empty())
        return "Bought";
    // A policy P with a price of 250 reads "P (250 c)"; a price of 0 falls through to the empty
    // text.
    if (preset.price != 0)
        return preset.pricingPolicy + " (" + std::to_string(preset.price) + " c)";
    return std::string();
}

std::optional<Poco::UInt32> CurrentPresetPriceDisplayer::typedPrice(const std::string& typed)
{
    size_t at = 0;
    while (at < typed.size() && std::isspace(static_cast<unsigned char>(typed[at])))
        ++at;
    Poco::UInt64 number = 0;
    size_t digits = 0;
    for (; at < typed.size() && std::isdigit(static_cast<unsigned char>(typed[at])); ++at, ++digits) {
        number = number * 10 + static_cast<Poco::UInt64>(typed[at] - '0');
        // Testing after each digit keeps number within 32 bits before the next multiplication by
        // ten, so the 64-bit value cannot overflow however long the input is. 4294967295 passes
        // and 4294967296 gives none.
        if (number > 0xFFFFFFFFull)
            return std::nullopt;
    }
    // Tells "no number" from a typed 0: "-5" stops at the sign with no digits and gives none, "0"
    // gives 0, and "12.50" gives 12.
    if (digits == 0)
        return std::nullopt;
    return static_cast<Poco::UInt32>(number);
}

void CurrentPresetPriceDisplayer::onCurrentPresetChanged(const void*, const Kel::PresetData& preset)
{
    const bool designer = !KelConfiguration::instance()->server.getDesignerKey().empty();
    bool offersEditing = false;
    const std::string shown = priceText(preset, designer, offersEditing);
    // The task may run after this notification has returned, so it captures copies and not the
    // preset reference.
    const Poco::UInt32 newPrice = preset.price;
    Vantor::gui::GuiQueue::instance().runOrPost(
        [this, shown, offersEditing, newPrice] {
            // Price, flag and text change in one task on the GUI thread, so a click never finds
            // the price of one preset under the text of another.
            price = newPrice;
            editable = offersEditing;
            setText(shown);
        },
        this, 1);
}

CMouseEventResult CurrentPresetPriceDisplayer::onMouseDown(CPoint&, const CButtonState&)
{
    if (editable) {
        // The box shows "Set price..." until now; the bare number has to be in text before
        // startEditing takes it as the initial content.
        setText(std::to_string(price));
        startEditing(this, text);
    }
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

void CurrentPresetPriceDisplayer::textEdited(const std::string& typed, bool committed)
{
    if (!committed)
        return;
    // The typed text is shown even when it holds no price. The price member keeps its value until
    // the next currentPresetChanged.
    setText(typed);
    if (const std::optional<Poco::UInt32> typedNumber = typedPrice(typed)) {
        const unsigned int newPrice = *typedNumber;
        events.presetPriceChangeRequested.notify(this, newPrice);
    }
}
