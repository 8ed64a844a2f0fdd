// PluginWindowEventsHandler: ties a hosted instrument's editor window to its
// loader. The user's close hides the window and ends the editor a moment
// later (the loader keeps the window's place for the next opening, and
// tells its owner); the left
// and right arrow keys step through the instrument's programs, never beyond
// the first or the last.
#pragma once

#include "platform/os/window/PlatformWindow.h"

class PluginLoader;

class PluginWindowEventsHandler : public Vantor::os::IPlatformWindowDelegate {
public:
    explicit PluginWindowEventsHandler(PluginLoader* loader) : loader(loader) {}

    // Hands the close to the loader (PluginLoader::closedByUser); the
    // editor's close deletes this handler later.
    void onClosed(Vantor::os::PlatformWindow* window) override;
    void onKeyDown(int virtualKey) override;

private:
    PluginLoader* loader;   // not owned
};
