// The editor's help line.
#include "editor/HelpBox.h"

#include <cstring>

HelpBox::HelpBox(const VSTGUI::CRect& size, PresetBrowserEvents& events)
    : GenericHelpBox(size, events.helpTextChanged), events(events)
{
    subscribe();
}

// The copy needs its own three subscriptions: delegates are bound to one object, and the
// destructor removes those of the object being destroyed.
HelpBox::HelpBox(const HelpBox& other) : GenericHelpBox(other), events(other.events)
{
    subscribe();
}

void HelpBox::subscribe()
{
    // Three events lead to two handlers, since a free preset and a bought one both bring the help
    // line back. The destructor has to mirror this list exactly.
    events.presetForSaleSelected += Poco::delegate(this, &HelpBox::onPresetForSale);
    events.freePresetSelected += Poco::delegate(this, &HelpBox::onPresetNotForSale);
    events.boughtPresetSelected += Poco::delegate(this, &HelpBox::onPresetNotForSale);
}

HelpBox::~HelpBox()
{
    events.presetForSaleSelected -= Poco::delegate(this, &HelpBox::onPresetForSale);
    events.freePresetSelected -= Poco::delegate(this, &HelpBox::onPresetNotForSale);
    events.boughtPresetSelected -= Poco::delegate(this, &HelpBox::onPresetNotForSale);
}

bool HelpBox::isTypeOf(VSTGUI::IdStringPtr className) const
{
    // A null name must not reach strcmp, so it goes straight to the base's test.
    return (className && std::strcmp(className, "HelpBox") == 0) || GenericHelpBox::isTypeOf(className);
}

VSTGUI::CBaseObject* HelpBox::newCopy() const
{
    return new HelpBox(*this);
}

const char* HelpBox::getHelpText()
{
    return "This is the HelpBox. Watch this area for contextual help messages.";
}

// The selection events also come from server tasks that update the current
// preset; only the last of a burst matters.
static constexpr std::uintptr_t visibilityKey = 1;

void HelpBox::onPresetForSale(const void*, const unsigned int&)
{
    // Both handlers post under the same key: if a preset for sale is followed by a bought one
    // before the queue drains, only setVisible(true) runs.
    runOnGuiThread([this] { setVisible(false); }, visibilityKey);
}

void HelpBox::onPresetNotForSale(const void*, const unsigned int&)
{
    runOnGuiThread([this] { setVisible(true); }, visibilityKey);
}
