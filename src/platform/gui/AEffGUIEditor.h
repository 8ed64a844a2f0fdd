// The editor base of a plug-in whose window is a toolkit frame: the effect's
// editor (it registers itself with the effect, which then reports that it has
// an editor), the frame while the window is open, and the idle work that the
// frame does for the host (timers, the GUI-thread queue, redrawing) and
// the wheel turns the host forwards.
//
// Header only: the toolkit does not link the VST layer; the plug-in that
// derives from it does. Built, used and destroyed on the host's GUI thread.
#pragma once

#include "platform/gui/CFrame.h"
#include "platform/gui/FrameEditorInterface.h"
#include "platform/vst/AEffEditor.h"
#include "platform/vst/AudioEffect.h"

class AEffGUIEditor : public AEffEditor, public VSTGUI::FrameEditorInterface {
public:
    explicit AEffGUIEditor(AudioEffect* effect) : AEffEditor(effect)
    {
        if (effect)
            effect->setEditor(this);
    }
    ~AEffGUIEditor() override = default;
    AEffGUIEditor(const AEffGUIEditor&) = delete;
    AEffGUIEditor& operator=(const AEffGUIEditor&) = delete;

    // The frame's idle work, unless this call is already inside it (a view
    // that runs a nested event loop idles the editor again).
    void idle() override
    {
        if (inIdle || !frame)
            return;
        inIdle = true;
        struct Reset {
            bool& flag;
            ~Reset() { flag = false; }
        } reset{inIdle};
        frame->idle();
    }

    // The host's wheel turns reach the view under the pointer.
    bool onWheel(float distance) override
    {
        if (!frame)
            return false;
        VSTGUI::CPoint where;
        frame->getCurrentMouseLocation(where);
        return frame->onWheel(where, distance, frame->getCurrentMouseButtons());
    }

    // Keys a host forwards (it has the keyboard, not Kel's window) reach the
    // view being edited, or a modal view; with neither the host keeps them
    // for its own shortcuts. True when a view took the key; the releases
    // belong to the view being edited too.
    bool onKeyDown(VstKeyCode& key) override { return forwardKey(key, &VSTGUI::CFrame::onKeyDown); }
    bool onKeyUp(VstKeyCode& key) override
    {
        return forwardKey(key, &VSTGUI::CFrame::onKeyUp) || (frame && frame->getFocusView());
    }

    VSTGUI::CFrame* getFrame() const { return frame; }

protected:
    VSTGUI::CFrame* frame = nullptr;   // null while the window is closed
    bool inIdle = false;

private:
    bool forwardKey(VstKeyCode& key, int32_t (VSTGUI::CFrame::*handler)(VstKeyCode&))
    {
        if (!frame || !frame->isOpen() || (!frame->getFocusView() && !frame->getModalView()))
            return false;
        return (frame->*handler)(key) > 0;
    }
};
