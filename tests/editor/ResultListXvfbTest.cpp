// A double click on a result of a real instrument, over an X server of the
// test's own: Kel loads the preset and opens the instrument's own editor in
// a top-level window, and a second double click closes it.
#include "ResultListFixture.h"

#include "X11Fixtures.h"
#include "core/KelDBContext.h"
#include "platform/gui/CFrame.h"
#include "platform/os/window/PlatformWindow.h"
#include "plugin/PluginLoader.h"
#include "support/LeakCheckOff.h"
#include "support/SwitchHome.h"
#include "support/SyncHome.h"
#include "support/XvfbServer.h"

#include <X11/Xlib.h>

#include <cstdint>

using namespace VSTGUI;

// Over an X server of the test's own: the instruments' windows are real.
class ResultListOnXvfb : public ResultListTest {
protected:
    ResultListOnXvfb() : server(1280, 800), scope(server.display().c_str()) {}
    XvfbServer server;
    DisplayScope scope;
};

TEST_F(ResultListOnXvfb, ADoubleClickOnANekobiPresetOpensTheInstrumentsOwnWindow)
{
    // Nekobi's OpenGL driver leaks a little and is unloaded with it.
    [[maybe_unused]] LeakCheckOff leaksOfTheDriver;
    ASSERT_TRUE(openEditor());
    kel->context->setSearchText("Nekobi");
    idle(2);
    press(centreOf(SwitchHome::nekobiPreset), kLButton | kDoubleClick);
    const std::vector<std::string> lines = recorder->lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string>{"presetSelectRequested 5", "pluginEditorToggleRequested 5"}));
    ASSERT_EQ(kel->context->currentPresetId.load(), SwitchHome::nekobiPreset);
    ASSERT_NE(kel->current, nullptr);
    ASSERT_TRUE(kel->current->hasEditorWindow());
    // The instrument's editor opens at its home's next turn.
    PluginLoader& nekobi = *kel->current;
    ASSERT_TRUE(SyncHome::eventually([&] { return nekobi.editorShows(); }));
    Display* display = XOpenDisplay(server.display().c_str());
    ASSERT_NE(display, nullptr);
    Window window = 0;
    nekobi.editorHome().call([&] {
        if (nekobi.editorWindow)
            window = static_cast<Window>(reinterpret_cast<std::uintptr_t>(nekobi.editorWindow->getPlatformHandle()));
    });
    char* name = nullptr;
    ASSERT_NE(XFetchName(display, window, &name), 0);
    EXPECT_STREQ(name, "Nekobi");
    XFree(name);
    XCloseDisplay(display);

    // A second double click on the current preset closes it again.
    press(centreOf(SwitchHome::nekobiPreset), kLButton | kDoubleClick);
    EXPECT_FALSE(kel->current->hasEditorWindow());
}
