// PresetBrowserEvents: the events through which one plug-in instance's editor
// and its core talk. Built before the instance's browse context and destroyed
// after it. Only the events that the core already follows are here.
#pragma once

#include "core/KelEventHub.h"

#include <Poco/Types.h>

class PresetBrowserEvents {
public:
    // The user clicked the clear-search button (GUI thread); payload 0.
    KelEvent<const Poco::UInt64> searchClearRequested;
};
