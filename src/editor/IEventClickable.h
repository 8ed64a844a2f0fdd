// A clickable that fires one event of the instance's PresetBrowserEvents
// block with one fixed value: the event links of the store panel and the
// options window mix it in as their first base, so the sender the
// subscribers see is the widget itself.
//
// The block belongs to the plug-in instance, which outlives its editor and so
// every widget holding such a pointer. fire runs the subscribers at once on
// the calling thread.
#pragma once

#include "core/KelEventHub.h"

#include <type_traits>

namespace Vantor {

template <class T>
class IEventClickable {
public:
    using Value = std::remove_const_t<T>;
    using Event = KelEvent<const Value>;

    IEventClickable(Event* event, Value value) : event(event), value(value) {}
    IEventClickable(const IEventClickable& other) = default;
    virtual ~IEventClickable() = default;

    // Notifies event with value, the object itself as sender; nothing
    // without an event.
    virtual void fire()
    {
        if (event)
            event->notify(this, value);
    }

    Event* event;
    Value value;
};

} // namespace Vantor
