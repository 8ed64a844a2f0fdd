// Tindra's vendor-specific requests.
#include "plugin/TindraAwareFx.h"

#include <cstdint>

bool TindraAwareFx::vendorSpecific(VstInt32 index, VstIntPtr value, void* ptr)
{
    if (index != tindraIndex)
        return false;
    switch (value) {
    // The pointer is kept even when it is null, and the call still answers true; a null handle or
    // callback makes openTindraSettings do nothing.
    case setHandle:
        tindraHandle = ptr;
        return true;
    case setSettingsCallback:
        tindraSettingsCallback = reinterpret_cast<SettingsCallback>(ptr);
        return true;
    case keyboardQuery:
        if (!ptr)
            return false;
        *static_cast<std::int32_t*>(ptr) = wantsKeyboard() ? 1 : 0;
        return true;
    // The answer runs opposite to keyboardQuery's: sizeQuery() true writes 0 and false writes 1,
    // as a 32-bit integer in both cases.
    case sizeQueryCode:
        if (!ptr)
            return false;
        *static_cast<std::int32_t*>(ptr) = sizeQuery() ? 0 : 1;
        return true;
    case colorsQuery:
        return ptr && getTindraColors(static_cast<VstInt32*>(ptr));
    default:
        return false;
    }
}

void TindraAwareFx::openTindraSettings()
{
    if (tindraHandle && tindraSettingsCallback)
        tindraSettingsCallback(tindraHandle);
}
