// PluginWindowEventsHandler: ties a hosted instrument's editor window to its
// loader. The user's close ends the editor (the loader keeps the window's
// place for the next opening) and then tells the loader's owner; the left
// and right arrow keys step through the instrument's programs, never beyond
// the first or the last.
#pragma once

#include "platform/os/window/PlatformWindow.h"

class PluginLoader;

class PluginWindowEventsHandler : public Vantor::os::IPlatformWindowDelegate {
public:
    explicit PluginWindowEventsHandler(PluginLoader* loader) : loader(loader) {}

    // Closes the loader's editor window, which deletes this handler, then
    // calls the loader's editorClosedByUser.
    void onClosed(Vantor::os::PlatformWindow* window) override;
    void onKeyDown(int virtualKey) override;

private:
    PluginLoader* loader;   // not owned
};
