// The lazy process-wide record of a skin record type R: R::instance(existingOnly)
// answers the address of R's pointer, building the record first when it is
// absent (unless existingOnly). A constructor that throws leaves the pointer
// empty and registers nothing, so the next call reads the skin again. A built
// record is deleted by cleanupSingletons() through its Executionner<R>.
#pragma once

#include "core/Singleton.h"

namespace Vantor {

template <class R>
struct SkinRecord : KelSingleton<R> {
    static R** instance(bool existingOnly) { return KelSingleton<R>::instanceSlot(existingOnly); }
    // The record, built when absent.
    static R* get() { return *instance(false); }
};

} // namespace Vantor
