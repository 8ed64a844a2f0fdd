// Kel's editor window over a real instance: its size, the off-screen frame
// over the skin's background, open and close cycles, and a skin without a
// usable background.
#include "EditorFixture.h"

#include "FramePixels.h"
#include "editor/HelpBox.h"
#include "editor/MsgPanel.h"
#include "platform/gui/GuiQueue.h"
#include "support/EditorHome.h"
#include "toolkit/GuiProperties.h"
#include "toolkit/ModalObscurer.h"

using namespace VSTGUI;

TEST_F(EditorTest, OpensOverTheSkinBackgroundAtItsSize)
{
    ERect* rect = nullptr;
    ASSERT_EQ(dispatch(effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    const auto background = backgroundImage();
    EXPECT_EQ(rect->left, 0);
    EXPECT_EQ(rect->top, 0);
    EXPECT_EQ(rect->right, background->getWidth());
    EXPECT_EQ(rect->bottom, background->getHeight());

    ASSERT_TRUE(openEditor());
    ASSERT_NE(frame(), nullptr);
    EXPECT_EQ(frame()->getViewSize(), CRect(0, 0, rect->right, rect->bottom));
    // The base database has no synth enabled: the welcome message is up.
    editor->closeModalPanel();
    render("editor-background");
    EXPECT_EQ(differingPixelsOffTheViews(*frame(), *background), 0);
}

TEST_F(EditorTest, OpenAndCloseCyclesLeaveNothingBehind)
{
    for (int cycle = 0; cycle < 3; ++cycle) {
        ASSERT_TRUE(openEditor()) << cycle;
        EXPECT_TRUE(editor->isOpen());
        EXPECT_NE(editor->getShownPanel(), nullptr) << "welcome, opening " << cycle;
        idle(2);
        closeEditor();
        EXPECT_EQ(frame(), nullptr);
        EXPECT_FALSE(editor->isOpen());
        EXPECT_EQ(editor->getObscurer(), nullptr);
        EXPECT_EQ(editor->getMessagePanel(), nullptr);
        EXPECT_EQ(editor->getShownPanel(), nullptr);
        EXPECT_EQ(Vantor::gui::GuiQueue::instance().drain(), 0u) << "work left for a closed window";
    }
    // Closing a closed window and idling it do nothing.
    closeEditor();
    idle();
}

TEST_F(EditorTest, AnInstanceDestroyedWithItsWindowOpenClosesItFirst)
{
    ASSERT_TRUE(openEditor());
    idle();
    PluginHome::close(effect);
    effect = nullptr;
    // AddressSanitizer reports what the window left.
}

// A skin without a usable frame bitmap: no size, and a failed opening that
// leaves nothing, followed by a clean one once the key is back.
TEST_F(EditorTest, ASkinWithoutAUsableBackgroundFailsCleanly)
{
    struct Case {
        const char* name;
        const char* value;   // null: the key is absent
    };
    const Case cases[] = {{"absent", nullptr}, {"none", "none"}, {"unreadable", "no-such-file.png"}};
    Vantor::GuiProperties* skin = Vantor::GuiProperties::instance();
    const std::string kept = skin->getString("Frame.background");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.value)
            skin->setString("Frame.background", c.value);
        else
            skin->remove("Frame.background");
        const size_t rectLines = home.logLines("*** PresetBrowserVstiEditor::getRect:").size();
        const size_t openLines = home.logLines("*** PresetBrowserVstiEditor::open:").size();
        const size_t boxes = dialogs->calls().size();

        ERect* rect = nullptr;
        EXPECT_EQ(dispatch(effEditGetRect, 0, 0, &rect), 0);
        EXPECT_EQ(home.logLines("*** PresetBrowserVstiEditor::getRect:").size(), rectLines + 1);

        EXPECT_FALSE(openEditor());
        ASSERT_EQ(dialogs->calls().size(), boxes + 1);
        const auto box = dialogs->calls().back();
        EXPECT_EQ(box.title, "Error opening editor");
        EXPECT_NE(box.text.find("Frame.background"), std::string::npos) << box.text;
        EXPECT_EQ(box.icon, Vantor::os::DialogIcon::Warning);
        EXPECT_EQ(home.logLines("*** PresetBrowserVstiEditor::open:").size(), openLines + 1);
        EXPECT_EQ(frame(), nullptr);
        EXPECT_EQ(editor->getObscurer(), nullptr);
        EXPECT_EQ(editor->getMessagePanel(), nullptr);
        EXPECT_FALSE(editor->isOpen());

        skin->setString("Frame.background", kept);
        ASSERT_TRUE(openEditor());
        EXPECT_NE(editor->getShownPanel(), nullptr);
        render(std::string("editor-reopened-") + c.name);
        closeEditor();
    }
}

// Over a home with enabled synths, presets and tags no message is due: the
// window opens straight onto its background.
TEST(EditorOverAFullHome, OpensOntoTheSkinBackground)
{
    auto clock = std::make_shared<Vantor::gui::FakeGuiClock>();
    const auto previousClock = Vantor::gui::GuiClock::install(clock);
    {
        EditorHome home;
        RecordingHost host;
        AEffect* effect = home.home().createInstance(host);
        ASSERT_NE(effect, nullptr);
        auto* editor = dynamic_cast<PresetBrowserVstiEditor*>(PluginHome::instance(effect)->getEditor());
        ASSERT_NE(editor, nullptr);
        editor->platformType = kOffscreen;
        int parent = 0;
        ASSERT_EQ(effect->dispatcher(effect, effEditOpen, 0, 0, &parent, 0), 1);
        EXPECT_EQ(editor->getShownPanel(), nullptr);
        effect->dispatcher(effect, effEditIdle, 0, 0, nullptr, 0);
        effect->dispatcher(effect, effEditIdle, 0, 0, nullptr, 0);
        CFrame* frame = editor->getFrame();
        ASSERT_TRUE(frame->saveScreenshot(shotPath("editor-full-home")));
        EXPECT_EQ(differingPixelsOffTheViews(*frame, *backgroundImage()), 0);
        effect->dispatcher(effect, effEditClose, 0, 0, nullptr, 0);
        PluginHome::close(effect);
    }
    Vantor::gui::GuiClock::install(previousClock);
}
