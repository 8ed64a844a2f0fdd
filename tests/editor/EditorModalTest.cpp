// The modal panels of Kel's editor: the welcome message over the veil, what
// presses reach while it is up, taking it down (the settings file written
// once), a second message, and the new-version notice with its link.
#include "EditorFixture.h"

#include "core/KelConfiguration.h"
#include "editor/HelpBox.h"
#include "editor/MsgPanel.h"
#include "editor/TextLinkUrl.h"
#include "toolkit/GuiProperties.h"
#include "toolkit/ModalObscurer.h"

#include <thread>

using namespace VSTGUI;

namespace {

CRect frameRect(const CView& view)
{
    CRect rect = view.getViewSize();
    CPoint corner(rect.left, rect.top);
    if (view.getParentView())
        view.getParentView()->localToFrame(corner);
    return CRect(corner.x, corner.y, corner.x + rect.getWidth(), corner.y + rect.getHeight());
}

} // namespace

TEST_F(EditorTest, TheWelcomeMessageIsCentredOverTheVeilAndTakesEveryPress)
{
    ASSERT_TRUE(openEditor());
    MsgPanel* panel = editor->getMessagePanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(editor->getShownPanel(), panel);
    EXPECT_EQ(frame()->getModalView(), panel);
    EXPECT_EQ(editor->getObscurer()->getParentView(), frame());
    ASSERT_FALSE(messageTexts(*editor).empty());
    EXPECT_EQ(messageTexts(*editor).front(), "Welcome to Kel");
    render("editor-welcome");

    // Centred: equal margins left and right, above and below.
    const CRect shown = panel->getViewSize();
    const CRect whole = frame()->getViewSize();
    EXPECT_LE(std::abs((shown.left - whole.left) - (whole.right - shown.right)), 1.0) << shown;
    EXPECT_LE(std::abs((shown.top - whole.top) - (whole.bottom - shown.bottom)), 1.0) << shown;
    // Inside the border the panel's own colour; outside, the veil over the background.
    Vantor::GuiProperties* skin = Vantor::GuiProperties::instance();
    EXPECT_EQ(pixel(static_cast<int>(shown.left) + 4, static_cast<int>(shown.bottom) - 6),
              skin->readColor("MsgPanel.backgroundColor"));
    const auto background = backgroundImage();
    int veiled = 0, outside = 0;
    for (int y = 0; y < whole.getHeight(); y += 7)
        for (int x = 0; x < whole.getWidth(); x += 7)
            if (!shown.pointInside(CPoint(x, y))) {
                ++outside;
                veiled += pixel(x, y) != background->getPixel(x, y) ? 1 : 0;
            }
    EXPECT_EQ(veiled, outside);

    // A press beside the panel reaches no view and keeps it up.
    std::vector<std::string> reached;
    auto* under = new RecordingView(CRect(0, 0, 60, 60), &reached, "under");
    frame()->addView(under);
    click(20, 20);
    EXPECT_TRUE(reached.empty());
    EXPECT_EQ(editor->getShownPanel(), panel);
    EXPECT_EQ(settingsWrites->take(), 0);

    // A press on it takes it down and writes the settings once.
    click(shown.left + 8, shown.bottom - 8);
    EXPECT_EQ(editor->getShownPanel(), nullptr);
    EXPECT_EQ(frame()->getModalView(), nullptr);
    EXPECT_EQ(editor->getObscurer()->getParentView(), nullptr);
    EXPECT_EQ(settingsWrites->take(), 1);
    frame()->removeView(under);
    render("editor-welcome-gone");
    EXPECT_EQ(differingPixelsBesideViews(*frame(), *background), 0);
    // The same panel shows again at the next message.
    const char* lines[] = {"\x02Again", "shown", nullptr};
    const char** items = lines;
    kel->events.messagePanelRequested.notify(this, items);
    EXPECT_EQ(editor->getShownPanel(), panel);
}

TEST_F(EditorTest, ASecondMessageReplacesTheTextOfTheShownOne)
{
    ASSERT_TRUE(openEditor());
    ASSERT_EQ(messageTexts(*editor).front(), "Welcome to Kel");
    const char* lines[] = {"\x02Service unavailable", "Try again later.", nullptr};
    const char** items = lines;
    kel->events.messagePanelRequested.notify(this, items);
    EXPECT_EQ(editor->getShownPanel(), editor->getMessagePanel());
    EXPECT_EQ(messageTexts(*editor), (std::vector<std::string>{"Service unavailable", "Try again later."}));
    render("editor-second-message");
    // Other panels wait their turn: none of them takes the frame.
    const Poco::UInt64 zero = 0;
    kel->events.aboutPanelRequested.notify(this, zero);
    kel->events.configWindowRequested.notify(this, zero);
    EXPECT_EQ(frame()->getModalView(), editor->getMessagePanel());
}

TEST_F(EditorTest, ClosingTheWindowWithAPanelUpSavesOnce)
{
    ASSERT_TRUE(openEditor());
    ASSERT_NE(editor->getShownPanel(), nullptr);
    settingsWrites->take();
    closeEditor();
    EXPECT_EQ(settingsWrites->take(), 1);
    // Without a panel up, closing writes nothing.
    ASSERT_TRUE(openEditor());
    editor->closeModalPanel();
    settingsWrites->take();
    closeEditor();
    EXPECT_EQ(settingsWrites->take(), 0);
}

// The notice comes from the service's ping task: it shows only in an open
// window with no panel up, and only for a version above the program's own.
TEST_F(EditorTest, TheNewVersionNoticeShowsOnlyForANewerVersionInAFreeWindow)
{
    struct Case {
        const char* name;
        bool open;
        bool panelUp;
        int majorStep;
        bool shown;
    };
    const Case cases[] = {{"window closed", false, false, 1, false},
                          {"panel shown", true, true, 1, false},
                          {"equal version", true, false, 0, false},
                          {"newer version", true, false, 1, true}};
    KelConfiguration* configuration = KelConfiguration::instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        configuration->latestVersionMajor = configuration->versionMajor + c.majorStep;
        configuration->latestVersionMinor = configuration->versionMinor;
        configuration->latestVersionPatch = configuration->versionPatch;
        if (c.open) {
            ASSERT_TRUE(openEditor());
            if (!c.panelUp)
                editor->closeModalPanel();
        }
        std::thread ping([] {
            Poco::UInt64 unused = 0;
            KelEventHub::newVersionAvailable.notify(nullptr, unused);
        });
        ping.join();
        if (!c.open) {
            ASSERT_TRUE(openEditor());
            idle();
            EXPECT_EQ(messageTexts(*editor).front(), "Welcome to Kel");
            closeEditor();
            continue;
        }
        if (c.open && !c.panelUp) {
            EXPECT_EQ(editor->getShownPanel(), nullptr) << "before the GUI thread's drain";
        }
        idle();
        const bool notice = editor->getShownPanel() && messageTexts(*editor).front() == "New version alert";
        EXPECT_EQ(notice, c.shown);
        if (!c.shown) {
            closeEditor();
            continue;
        }
        render("editor-new-version");
        const std::string site = makerWebAddress;
        TextLinkUrl* link = nullptr;
        const auto* text = editor->getMessagePanel()->text;
        for (int32_t i = 0; i < text->getNbViews() && !link; ++i)
            link = dynamic_cast<TextLinkUrl*>(text->getView(i));
        ASSERT_NE(link, nullptr);
        const CRect at = frameRect(*link);
        click(at.left + at.getWidth() / 2, at.top + at.getHeight() / 2);
        EXPECT_EQ(pages->opened(), (std::vector<std::string>{site + "/kel"}));
        EXPECT_EQ(editor->getShownPanel(), editor->getMessagePanel()) << "a press on the link keeps the panel";
        closeEditor();
    }
}
