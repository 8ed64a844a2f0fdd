// Reference counting and the message texts of the toolkit.
#include "CBaseObject.h"

#include <cstring>

namespace VSTGUI {

// Messages match by address first and by text otherwise; an object deletes itself when its last
// reference goes.
IdStringPtr const kMsgViewSizeChanged = "kMsgViewSizeChanged";
IdStringPtr const kMsgTimer = "timer fired";

bool isMessage(IdStringPtr message, IdStringPtr expected)
{
    return message == expected || (message && expected && std::strcmp(message, expected) == 0);
}

void CBaseObject::forget()
{
    // fetch_sub returns the count before the drop, so 1 means this was the last reference.
    if (references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

bool CBaseObject::isTypeOf(IdStringPtr className) const
{
    return className && std::strcmp(className, "CBaseObject") == 0;
}

} // namespace VSTGUI
