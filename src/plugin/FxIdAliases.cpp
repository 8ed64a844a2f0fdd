/*
 * Maps an image's fx ID to the ID of the instrument that plays it, through a small fixed table
 * searched from the top.
 */
#include "plugin/FxIdAliases.h"

#include "platform/vst/VstAbi.h"

Poco::Int32 instrumentIdForImage(Poco::Int32 fxId)
{
    struct Alias {
        Poco::Int32 image;
        Poco::Int32 instrument;
    };
    static constexpr Alias aliases[] = {
        {fourCharCode("83Gz"), fourCharCode("g7U0")}, {fourCharCode("H4M9"), fourCharCode("g7U0")},
        {fourCharCode("Clm5"), fourCharCode("Clm8")}, {fourCharCode("LINL"), fourCharCode("LINP")},
        {fourCharCode("adop"), fourCharCode("a128")},
    };
    // The result is not looked up again, so an alias must name the final ID.
    for (const Alias& alias : aliases)
        if (alias.image == fxId)
            return alias.instrument;
    return fxId;
}
