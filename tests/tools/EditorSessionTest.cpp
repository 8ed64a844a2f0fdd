// kel-play's editor window, run in this process over the test instrument's
// editor (200 x 100, drawing nothing) on an X server of the test's own: the
// window takes the editor's size and the given title, the editor is asked
// for its size, opened, idled once a round and closed, in that order and
// before the plug-in; a shot idles the editor as often as it says before its
// capture; the window manager's close ends the session early.
#include "X11Fixtures.h"

#include "EditorSession.h"
#include "host/VstHost.h"
#include "support/PluginHome.h"
#include "support/TempHome.h"

#include <Poco/File.h>

#include <algorithm>
#include <vector>

namespace {

const std::string variant = "keltestsynth-editor";

// The editor's opcodes and the plug-in's end, in the order the instrument got them.
std::vector<int> editorCalls()
{
    std::vector<int> opcodes;
    for (const PluginHome::SynthCall& call : PluginHome::testSynthCalls(variant))
        if (call.opcode == effEditGetRect || call.opcode == effEditOpen || call.opcode == effEditIdle ||
            call.opcode == effEditClose || call.opcode == effClose)
            opcodes.push_back(call.opcode);
    return opcodes;
}

class EditorSessionTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.load(PluginHome::testSynthPath(variant))) << host.error();
        ASSERT_NE(host.create(), nullptr);
        host.start(44100, 512);
        PluginHome::clearTestSynthCalls(variant);
    }

    XvfbServer server{640, 480};
    DisplayScope scope{server.display().c_str()};
    XClient client{server.display()};
    VstHost host;
    ActionScript script;
    std::string error;
};

TEST_F(EditorSessionTest, OpensIdlesAndClosesTheEditorBeforeThePlugin)
{
    EditorSession session(host, script);
    ASSERT_TRUE(session.open("Test Editor", error)) << error;
    const Window window = client.waitForWindow("Test Editor");
    ASSERT_NE(window, 0u);
    XWindowAttributes attributes;
    XGetWindowAttributes(client.get(), window, &attributes);
    EXPECT_EQ(attributes.width, 200);
    EXPECT_EQ(attributes.height, 100);

    int rounds = 0;
    EXPECT_EQ(session.run(EditorSession::Clock::now(), [&] { return ++rounds > 5; }, std::string(), error), 0)
        << error;
    EXPECT_FALSE(session.closedByUser());
    session.close();
    host.close();
    EXPECT_EQ(editorCalls(), (std::vector<int>{effEditGetRect, effEditOpen, effEditIdle, effEditIdle, effEditIdle,
                                               effEditIdle, effEditIdle, effEditClose, effClose}));
}

TEST_F(EditorSessionTest, AShotIdlesTheEditorAsOftenAsItSaysBeforeItsCapture)
{
    TempHome folder(false);
    const std::string shot = folder.root() + "/shot.png";
    const struct {
        const char* options;
        long idles;
    } cases[] = {{"", 2}, {" idles 0", 0}, {" idles 1", 1}, {" idles 3", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        ASSERT_TRUE(script.parse("0 shot " + shot + c.options, error)) << error;
        if (Poco::File(shot).exists())
            Poco::File(shot).remove();
        EditorSession session(host, script);
        ASSERT_TRUE(session.open("Test Editor", error)) << error;
        PluginHome::clearTestSynthCalls(variant);
        // One round of the session's loop, which idles once and then takes the due shot.
        int rounds = 0;
        EXPECT_EQ(session.run(EditorSession::Clock::now(), [&] { return ++rounds > 1; }, std::string(), error), 0)
            << error;
        session.close();
        const std::vector<int> calls = editorCalls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), effEditIdle), 1 + c.idles);
        EXPECT_TRUE(Poco::File(shot).exists());
    }
}

TEST_F(EditorSessionTest, WindowManagersCloseEndsTheSession)
{
    TempHome folder(false);
    const std::string shot = folder.root() + "/never.png";
    EditorSession session(host, script);
    ASSERT_TRUE(session.open("Test Editor", error)) << error;
    const Window window = client.waitForWindow("Test Editor");
    ASSERT_NE(window, 0u);
    int rounds = 0;
    // The audio never ends: only the close does.
    const auto closeOnThirdRound = [&] {
        if (++rounds == 3)
            askToClose(client.get(), window);
        return false;
    };
    EXPECT_EQ(session.run(EditorSession::Clock::now(), closeOnThirdRound, shot, error), 0) << error;
    EXPECT_TRUE(session.closedByUser());
    EXPECT_FALSE(Poco::File(shot).exists()) << "no picture of a window that is gone";
    session.close();
    const std::vector<int> calls = editorCalls();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls.back(), effEditClose);
    EXPECT_GE(std::count(calls.begin(), calls.end(), effEditIdle), 2);
}

} // namespace
