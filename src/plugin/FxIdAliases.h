// Instruments that changed their unique ID between versions: an image saved
// under an old ID is played by the instrument that carries the new one.
#pragma once

#include <Poco/Types.h>

// The unique ID of the instrument that plays images of fxId; fxId itself
// for every ID without an alias.
Poco::Int32 instrumentIdForImage(Poco::Int32 fxId);
