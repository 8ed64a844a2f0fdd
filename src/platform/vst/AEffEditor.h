// The base of a plug-in's editor: the effect it belongs to, the host's parent
// window while open, and the calls the effect's dispatcher forwards to it
// (rectangle, open, close, idle, keys, wheel). Built and used on the host's
// GUI thread; the effect owns it (AudioEffect::setEditor).
#pragma once

#include "platform/vst/VstAbi.h"

class AudioEffect;

class AEffEditor {
public:
    explicit AEffEditor(AudioEffect* effect = nullptr) : effect(effect) {}
    virtual ~AEffEditor() = default;

    // Points *rect at the editor's size; false when it has none.
    virtual bool getRect(ERect** rect)
    {
        *rect = nullptr;
        return false;
    }
    // Opens inside the host's window ptr (an X11 window id); true when it did.
    virtual bool open(void* ptr)
    {
        systemWindow = ptr;
        return false;
    }
    virtual void close() { systemWindow = nullptr; }
    virtual bool isOpen() const { return systemWindow != nullptr; }
    virtual void idle() {}
    // Key and wheel input the host forwards; true when the editor used it.
    virtual bool onKeyDown(VstKeyCode& key) { return false; }
    virtual bool onKeyUp(VstKeyCode& key) { return false; }
    virtual bool onWheel(float distance) { return false; }

    AudioEffect* getEffect() const { return effect; }

protected:
    AudioEffect* effect;
    void* systemWindow = nullptr;
};
