// The items of a list: a count, an item by index, and two events that
// announce changes, in place (contentChanged) or of the count (countChanged),
// each fired with an integer the lists do not use.
//
// A list knows its source as IAbstractDataSource (count and events); each box
// reads its own item through the typed DataSource<Item> of its list.
// Sources fire on the GUI thread: the lists create and remove views in their
// handlers, so a source fed from another thread hands its changes over
// through the GUI queue first.
#pragma once

#include <Poco/BasicEvent.h>
#include <Poco/Mutex.h>

#include <cstdint>

namespace Vantor {

class IAbstractDataSource {
public:
    virtual ~IAbstractDataSource() = default;
    virtual int32_t getCount() = 0;

    Poco::BasicEvent<int, Poco::FastMutex> contentChanged;
    Poco::BasicEvent<int, Poco::FastMutex> countChanged;
};

template <class Item>
class DataSource : public IAbstractDataSource {
public:
    // Copies item index (below getCount()) into item.
    virtual void getItem(int32_t index, Item& item) = 0;
};

} // namespace Vantor
