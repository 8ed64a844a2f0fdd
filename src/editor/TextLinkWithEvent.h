// A text link that fires an event of the instance's PresetBrowserEvents
// block when pressed: with a preset or set id (T = const unsigned int), or
// with 0 for the events that carry nothing (T = Poco::UInt64). A press of any
// button with any modifier fires at once, before the button is released.
// GUI thread.
#pragma once

#include "editor/IEventClickable.h"
#include "editor/TextLink.h"

#include <Poco/Types.h>

#include <cstring>

template <class T>
class TextLinkWithEvent : public Vantor::IEventClickable<T>, public TextLink {
public:
    using Clickable = Vantor::IEventClickable<T>;

    TextLinkWithEvent(const char* text, typename Clickable::Event* event, typename Clickable::Value value = 0)
        : Clickable(event, value), TextLink(text)
    {
    }
    TextLinkWithEvent(const TextLinkWithEvent& other) = default;

    bool isTypeOf(VSTGUI::IdStringPtr className) const override
    {
        return (className && std::strcmp(className, "TextLinkWithEvent") == 0) || TextLink::isTypeOf(className);
    }
    VSTGUI::CBaseObject* newCopy() const override { return new TextLinkWithEvent(*this); }

    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint&, const VSTGUI::CButtonState&) override
    {
        this->fire();
        return VSTGUI::kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
};

// The two kinds of links: an id as payload, or nothing.
using IdLink = TextLinkWithEvent<const unsigned int>;
using SignalLink = TextLinkWithEvent<Poco::UInt64>;
