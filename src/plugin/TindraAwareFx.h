// TindraAwareFx: what an effect keeps for Tindra, the small outside host that
// embeds Kel and offers it audio and MIDI settings: the host's window handle
// and its settings callback, both set through Tindra's vendor-specific calls.
// Until those calls are answered, no call is taken and both stay null.
#pragma once

#include "platform/vst/VstAbi.h"

class TindraAwareFx {
public:
    using SettingsCallback = void (*)(void* handle);

    virtual ~TindraAwareFx() = default;

    // A vendor-specific call of the outside host; true when it was one of
    // Tindra's and was handled.
    virtual bool vendorSpecific(VstInt32 index, VstIntPtr value, void* ptr) { return false; }

    void* tindraHandle = nullptr;
    SettingsCallback tindraSettingsCallback = nullptr;
};
