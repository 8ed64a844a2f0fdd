// HostCall: marks the calling thread while a host's call into this plug-in's
// dispatcher runs (rendering and parameter calls start no such work and are
// not marked: the audio thread pays nothing for it). A host may call the
// plug-in from inside any call the plug-in makes, on the same thread: work
// that must not run inside the host's own stack (an instrument's editor on
// the host's main loop, say) asks active() and is left for later.
#pragma once

namespace Vantor {
namespace os {

class HostCall {
public:
    HostCall() { ++depth(); }
    ~HostCall() { --depth(); }
    HostCall(const HostCall&) = delete;
    HostCall& operator=(const HostCall&) = delete;
    // Whether a host's call into the plug-in is under way on this thread.
    static bool active() { return depth() > 0; }

private:
    static int& depth()
    {
        static thread_local int calls = 0;
        return calls;
    }
};

} // namespace os
} // namespace Vantor
