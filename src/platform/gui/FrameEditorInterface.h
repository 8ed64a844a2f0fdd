// What a frame tells the plug-in editor that owns it: the begin and end of the
// user's edit gestures on a parameter, so that the host can record automation.
#pragma once

#include <cstdint>

namespace VSTGUI {

class FrameEditorInterface {
public:
    virtual ~FrameEditorInterface() = default;
    virtual void beginEdit(int32_t index) {}
    virtual void endEdit(int32_t index) {}
};

} // namespace VSTGUI
