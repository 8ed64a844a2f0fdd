// The tests' earlier name of the host that kel-play and the tests share.
#pragma once

#include "host/VstHost.h"

using VstTestHost = VstHost;
