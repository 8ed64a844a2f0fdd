// The about panel in Kel's editor over the default skin: its pieces placed by
// position (with and without a beta number), the host line a Ctrl-click
// swaps in (whatever the host writes as its product string), the clicks that
// close it, swap it, do nothing or open the home page, and its icon's glow.
#include "EditorFixture.h"
#include "HomeEditorFixture.h"

#include "core/KelConfiguration.h"
#include "editor/InfoPanel.h"
#include "platform/gui/COffscreenContext.h"
#include "platform/gui/GuiQueue.h"
#include "toolkit/AbstractStaticText.h"
#include "toolkit/GlowManager.h"

#include <cstdlib>
#include <string>
#include <vector>

using namespace VSTGUI;

namespace {

class InfoPanelTest : public HomeEditorTest {
protected:
    void SetUp() override
    {
        HomeEditorTest::SetUp();
        previousBeta = KelConfiguration::instance()->betaVersion;
    }
    void TearDown() override
    {
        KelConfiguration::instance()->betaVersion = previousBeta;
        HomeEditorTest::TearDown();
    }
    // Shows the about panel as the info button asks for it; null when it is not shown.
    InfoPanel* showAbout()
    {
        const Poco::UInt64 zero = 0;
        kel->events.aboutPanelRequested.notify(this, zero);
        render("about-panel");
        return dynamic_cast<InfoPanel*>(editor->getShownPanel());
    }
    std::vector<CView*> pieces(InfoPanel* panel) const
    {
        std::vector<CView*> views;
        for (int32_t i = 0; i < panel->getText()->getNbViews(); ++i)
            views.push_back(panel->getText()->getView(i));
        return views;
    }
    std::vector<std::string> texts(InfoPanel* panel) const
    {
        std::vector<std::string> shown;
        for (CView* piece : pieces(panel))
            shown.push_back(static_cast<Vantor::AbstractStaticText*>(piece)->text);
        return shown;
    }
    // A point of the panel, in its own coordinates, in the frame's.
    CPoint inPanel(InfoPanel* panel, double x, double y) const
    {
        return CPoint(panel->getViewSize().left + x, panel->getViewSize().top + y);
    }

    Poco::UInt32 previousBeta = 0;
};

} // namespace

TEST_F(InfoPanelTest, PiecesArePlacedByPositionWithAndWithoutABetaNumber)
{
    ASSERT_TRUE(openEditor());
    for (Poco::UInt32 beta : {0u, 1u}) {
        SCOPED_TRACE(beta);
        KelConfiguration::instance()->betaVersion = beta;
        InfoPanel* panel = showAbout();
        ASSERT_NE(panel, nullptr);
        render(beta ? "about-panel-beta" : "about-panel");
        const std::vector<std::string> expected = {
            "Kel 1.7.2", "x64 ", "(Kel Core #12)", beta ? "*** This is beta version 1 ***" : "",
            "VST technology by Steinberg", ""};
        ASSERT_EQ(expected, texts(panel));
        const std::vector<CView*> p = pieces(panel);
        // The text lies 10 pixels inside the panel; the first piece at (2, 2) of it.
        EXPECT_EQ(CRect(10, 10, panel->getWidth() - 10, panel->getHeight() - 10), panel->getText()->getViewSize());
        EXPECT_EQ(CPoint(2, 2), p[0]->getViewSize().getTopLeft());
        // One row of three, then each line under the title's left edge.
        const int hspace = 4, vspace = 6;
        for (size_t i : {1, 2}) {
            EXPECT_EQ(p[i - 1]->getViewSize().right + 1 + hspace, p[i]->getViewSize().left) << expected[i];
            EXPECT_EQ(p[0]->getViewSize().top, p[i]->getViewSize().top) << expected[i];
        }
        EXPECT_EQ(p[0]->getViewSize().left, p[3]->getViewSize().left);
        EXPECT_EQ(p[0]->getViewSize().bottom + 1 + vspace, p[3]->getViewSize().top);
        for (size_t i : {4, 5}) {
            EXPECT_EQ(p[0]->getViewSize().left, p[i]->getViewSize().left) << expected[i];
            EXPECT_EQ(p[i - 1]->getViewSize().bottom + 1 + vspace, p[i]->getViewSize().top) << expected[i];
        }
        if (beta) {
            // The line break ends the beta line and is not drawn: right of
            // the last star, up to the icon, the line's row holds no text.
            auto* line = static_cast<Vantor::AbstractStaticText*>(p[3]);
            const Vantor::StaticTextProperties* look = line->getCurrentProperties();
            COffscreenContext measure(4, 4);
            measure.setFont(look->font, 0, -1);
            CRect row = line->getViewSize();
            CPoint topLeft = row.getTopLeft();
            line->getParentView()->localToFrame(topLeft);
            row.moveTo(topLeft);
            CPoint iconLeft = panel->getIcon()->getViewSize().getTopLeft();
            panel->localToFrame(iconLeft);
            ASSERT_GT(iconLeft.x, row.left + 200);
            const COffscreenContext& drawn = *frame()->getBackBuffer();
            int beyond = 0, on = 0;
            for (int y = int(row.top); y < int(row.bottom); ++y)
                for (int x = int(row.left); x < int(iconLeft.x); ++x) {
                    const CColor pixel = drawn.getPixel(x, y);
                    const bool ink = std::abs(pixel.red - look->textColor.red) + std::abs(pixel.green - look->textColor.green) +
                                         std::abs(pixel.blue - look->textColor.blue) <= 96;
                    (x < row.left + measure.getStringWidth(expected[3].c_str()) + 2 ? on : beyond) += ink;
                }
            EXPECT_GT(on, 50);
            EXPECT_EQ(0, beyond);
        }
        editor->closeModalPanel();
    }
}

TEST_F(InfoPanelTest, HostLineShowsWhatTheHostWritesCutToItsLength)
{
    const std::string japanese = "録音用のホストアプリケーションの名前がとても長い場合";   // 26 characters, 78 bytes
    const struct {
        std::string product;
        VstIntPtr version;
        std::string line;
    } cases[] = {
        {"Recording Host", 2400, "Recording Host 2400"},
        // 64 bytes without a terminator.
        {std::string(64, 'H'), 7, std::string(64, 'H') + " 7"},
        {std::string(1, '\0'), 1, " 1"},
        // A host that writes more than it may: cut to 64 bytes, before the
        // character the cut fell into.
        {japanese, 12, japanese.substr(0, 63) + " 12"},
    };
    for (const auto& c : cases) {
        host.productString = c.product;
        host.vendorVersion = c.version;
        ASSERT_TRUE(openEditor());
        InfoPanel* panel = showAbout();
        ASSERT_NE(panel, nullptr);
        CPoint onText = inPanel(panel, 200, 200);
        click(onText.x, onText.y, kLButton | kControl);
        render("about-panel-host-line");
        EXPECT_EQ(std::vector<std::string>{c.line}, texts(panel));
        EXPECT_EQ(panel, editor->getShownPanel());
        dispatch(effEditClose);
    }
}

TEST_F(InfoPanelTest, ClicksSwapCloseOrDoNothingAndTheIconOpensTheHomePage)
{
    host.productString = "Recording Host";
    host.vendorVersion = 2400;
    ASSERT_TRUE(openEditor());
    FileWrites settingsWrites(home->db().folder(), "kel.properties");
    InfoPanel* panel = showAbout();
    ASSERT_NE(panel, nullptr);
    const std::vector<std::string> about = texts(panel);
    const std::vector<std::string> hostLine = {"Recording Host 2400"};

    // Ctrl-clicks swap the texts and keep the panel; the margin takes nothing.
    const struct {
        CPoint where;
        int32_t buttons;
        std::vector<std::string> texts;
    } keeping[] = {
        {CPoint(200, 200), kLButton | kControl, hostLine},
        {CPoint(30, 380), kRButton | kControl, about},
        {CPoint(5, 200), kLButton, about},
        {CPoint(250, 395), kRButton, about},
    };
    for (const auto& c : keeping) {
        const CPoint at = inPanel(panel, c.where.x, c.where.y);
        click(at.x, at.y, c.buttons);
        EXPECT_EQ(panel, editor->getShownPanel()) << c.where.x << "," << c.where.y;
        EXPECT_EQ(c.texts, texts(panel)) << c.where.x << "," << c.where.y;
    }
    EXPECT_EQ(0, settingsWrites.take());
    EXPECT_TRUE(pages->opened().empty());

    // The icon reaches out of the text at the panel's top right corner: a
    // click there opens the home page and keeps the panel.
    const CRect icon = panel->getIcon()->getViewSize();
    ASSERT_GT(icon.right, panel->getWidth() - 10);
    const CPoint onIcon = inPanel(panel, icon.right - 3, icon.bottom - 3);
    click(onIcon.x, onIcon.y);
    EXPECT_EQ(std::vector<std::string>{InfoPanel::homePage()}, pages->opened());
    EXPECT_EQ(panel, editor->getShownPanel());

    // A plain click with any button closes and saves; reopened, the about
    // text is back even though the host line was left showing.
    for (int32_t buttons : {int32_t(kLButton), int32_t(kRButton), int32_t(kLButton | kShift)}) {
        panel = showAbout();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(about, texts(panel));
        CPoint swap = inPanel(panel, 200, 200);
        click(swap.x, swap.y, kLButton | kControl);
        ASSERT_EQ(hostLine, texts(panel));
        CPoint close = inPanel(panel, 100, 300);
        click(close.x, close.y, buttons);
        EXPECT_EQ(nullptr, editor->getShownPanel()) << buttons;
        EXPECT_EQ(1, settingsWrites.take()) << buttons;
    }
}

TEST_F(InfoPanelTest, IconGlowsWhileShownAndLeavesTheGlowManagerWithThePanel)
{
    ASSERT_TRUE(openEditor());
    Vantor::GlowManager& glow = Vantor::GlowManager::get();
    glow.tick();
    const size_t before = glow.entryCount();
    InfoPanel* panel = showAbout();
    ASSERT_NE(panel, nullptr);
    InfoPanelIcon* icon = panel->getIcon();
    EXPECT_TRUE(icon->active.load());
    EXPECT_EQ(before + 1, glow.entryCount());

    // The glow bitmap's alpha follows the level over the ticks.
    const CRect area = icon->getViewSize();
    CPoint middle((area.left + area.right) / 2, (area.top + area.bottom) / 2);
    panel->localToFrame(middle);
    std::vector<float> levels;
    std::vector<CColor> shown;
    for (int step = 0; step < 3; ++step) {
        for (int tick = 0; tick < 5; ++tick) {
            glow.tick();
            clock->advance(100);
        }
        render("about-panel-glow");
        levels.push_back(icon->level.load());
        shown.push_back(frame()->getBackBuffer()->getPixel(int(middle.x), int(middle.y)));
    }
    EXPECT_NE(levels[0], levels[1]);
    EXPECT_NE(levels[1], levels[2]);
    EXPECT_TRUE(shown[0] != shown[1] || shown[1] != shown[2]);

    editor->closeModalPanel();
    glow.tick();
    EXPECT_EQ(before, glow.entryCount());
}
