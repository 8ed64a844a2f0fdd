// The lazy process-wide record of a skin record type R: R::instance(existingOnly)
// answers the address of R's pointer, building the record first when it is
// absent (unless existingOnly). A constructor that throws leaves the pointer
// empty and registers nothing, so the next call reads the skin again. A built
// record is deleted by cleanupSingletons() through its Executionner<R>.
#pragma once

#include "core/Singleton.h"
#include "platform/gui/CFontDesc.h"
#include "skin/Variants.h"

namespace Vantor {

template <class R>
struct SkinRecord : KelSingleton<R> {
    static R** instance(bool existingOnly) { return KelSingleton<R>::instanceSlot(existingOnly); }
    // The record, built when absent.
    static R* get() { return *instance(false); }
};

// The record of VARIANT_NONE or VARIANT_HOVER of a family that has just
// those two (sliders, labels), built when absent; null for any other selector.
// Base is what both records derive from.
template <class Base, template <const char*> class Record>
const Base* defaultOrHoverRecord(const char* variant)
{
    if (variant == VARIANT_NONE)
        return Record<VARIANT_NONE>::get();
    if (variant == VARIANT_HOVER)
        return Record<VARIANT_HOVER>::get();
    return nullptr;
}

// Runs readRest, the reading of a record's fields after its font; when it
// throws, the record's reference on font is given back before the error
// passes, since the record's destructor will not run.
template <typename ReadRest>
void readAfterFont(VSTGUI::CFontDesc* font, ReadRest readRest)
{
    try {
        readRest();
    } catch (...) {
        font->forget();
        throw;
    }
}

} // namespace Vantor
