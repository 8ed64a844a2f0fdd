/*
 * Passes a window's close to its loader and turns an arrow key into at most one program step.
 */
#include "plugin/PluginWindowEventsHandler.h"

#include "plugin/PluginLoader.h"

void PluginWindowEventsHandler::onClosed(Vantor::os::PlatformWindow*)
{
    loader->closedByUser();
}

void PluginWindowEventsHandler::onKeyDown(int virtualKey)
{
    // dispatch answers 0 without an effect, but numPrograms below is read through the pointer
    // itself.
    if (!loader->effect)
        return;
    const VstIntPtr program = loader->dispatch(effGetProgram);
    if (virtualKey == Vantor::os::keyLeft && program > 0)
        loader->setProgram(static_cast<VstInt32>(program - 1));
    else if (virtualKey == Vantor::os::keyRight && program < loader->effect->numPrograms - 1)
        loader->setProgram(static_cast<VstInt32>(program + 1));
}
