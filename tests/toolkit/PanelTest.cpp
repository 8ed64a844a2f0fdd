// Panels and the modal veil: centring in the frame, the rounded background
// and border in each case, and a modal panel over its veil.
#include "toolkit/AbstractPanel.h"
#include "toolkit/ModalObscurer.h"

#include "GuiFixtures.h"
#include "support/SkinFolder.h"

#include <Poco/Exception.h>
#include <gtest/gtest.h>

#include <vector>

using namespace VSTGUI;
using namespace Vantor;

namespace {

// dark is 64 in each channel, which is the #404040 that the veil's test writes into its skin.
const CColor red(255, 0, 0), blue(0, 0, 255), dark(64, 64, 64);

class PanelTest : public OffscreenFrameTest {
protected:
    void SetUp() override
    {
        // The size is set before the base class builds the frame. The odd width makes centring
        // meet a half pixel: (1001 - 400) / 2 is 300.5 and becomes 300, and (1001 - 1100) / 2 is
        // -49.5 and becomes -49, so the half is dropped towards zero.
        width = 1001;
        height = 700;
        OffscreenFrameTest::SetUp();
    }
};

// Returns a new panel whose one reference belongs to the caller, who hands it to the frame or
// releases it.
AbstractPanel* panel(const CRect& size, CColor background, CColor border, int32_t radius, int32_t borderWidth)
{
    auto* p = new AbstractPanel(size);
    p->setBackgroundColor(background);
    p->borderColor = border;
    p->radius = radius;
    p->borderWidth = borderWidth;
    return p;
}

} // namespace

TEST_F(PanelTest, ModalPanelIsCentredAndAnOrdinaryChildStaysWhereItIs)
{
    // A modal panel keeps its size but loses its position: from (20, 30) it still lands at (300,
    // 200). One larger than the frame is centred too and sticks out on both sides, with a negative
    // corner.
    struct Case {
        const char* name;
        CRect size;
        bool modal;
        CRect placed;
    } cases[] = {
        {"centred", CRect(0, 0, 400, 300), true, CRect(300, 200, 700, 500)},
        {"moved-from-elsewhere", CRect(20, 30, 420, 330), true, CRect(300, 200, 700, 500)},
        {"larger-than-frame", CRect(0, 0, 1100, 800), true, CRect(-49, -50, 1051, 750)},
        {"ordinary-child", CRect(20, 30, 420, 330), false, CRect(20, 30, 420, 330)},
    };
    for (const Case& c : cases) {
        AbstractPanel* p = panel(c.size, blue, red, 0, 0);
        ASSERT_TRUE(c.modal ? frame->setModalView(p) : frame->addView(p)) << c.name;
        EXPECT_EQ(c.placed, p->getViewSize()) << c.name;
        // The area that takes the mouse has to move along with the view, or presses would go to
        // the panel's old place.
        EXPECT_EQ(c.placed, p->getMouseableArea()) << c.name;
        if (c.modal)
            frame->setModalView(nullptr);
        // Each panel is released exactly once. An ordinary child is released by removeView itself;
        // for a modal one removeView is told not to, and the forget below does it.
        frame->removeView(p, !c.modal);
        if (c.modal)
            p->forget();
    }
}

TEST_F(PanelTest, BackgroundAndBorderInEachCase)
{
    // The panel lies at (100, 100, 300, 200); probes at its middle, on its
    // left edge, and at a corner that a radius cuts away.
    struct Case {
        // The white of the expected colours is the frame showing through, either inside a
        // transparent panel or where the rounding leaves a corner free.
        const char* name;
        CColor background;
        int32_t radius, borderWidth;
        CColor middle, edge, corner;
    } cases[] = {
        // Radius 0: the plain background, no border whatever its width.
        {"plain", blue, 0, 3, blue, blue, blue},
        // Rounded and transparent: only the border is stroked.
        {"border-only", kTransparentCColor, 8, 2, kWhiteCColor, red, kWhiteCColor},
        {"rounded-filled", blue, 8, 2, blue, red, kWhiteCColor},
        // Rounded without border width: filled, never stroked.
        {"rounded-no-border", blue, 8, 0, blue, blue, kWhiteCColor},
    };
    for (const Case& c : cases) {
        AbstractPanel* p = panel(CRect(100, 100, 300, 200), c.background, red, c.radius, c.borderWidth);
        frame->addView(p);
        render(std::string("panel-") + c.name);
        EXPECT_EQ(c.middle, pixel(200, 150)) << c.name;
        // The probe moves inwards with the border width: x is 102 for a border of 2 and 100 for
        // none. The corner probe moves the same way on both axes.
        EXPECT_EQ(c.edge, pixel(100 + c.borderWidth, 150)) << c.name;
        EXPECT_EQ(c.corner, pixel(100 + c.borderWidth, 100 + c.borderWidth)) << c.name;
        frame->removeView(p);
        // Marks the frame for a full redraw, so that the next case does not find the pixels of
        // this panel.
        frame->invalid();
    }
}

TEST_F(PanelTest, ModalPanelOverItsVeil)
{
    SkinFolder skin("ModalBackground.color = #404040\n");
    std::vector<std::string> log;
    // The order of adding is the order of drawing: this view first, the veil over it, then the
    // modal panel on top.
    frame->addView(new RecordingView(CRect(0, 0, 50, 50), &log, "under"));
    auto* veil = new ModalObscurer(CRect(0, 0, 1001, 700));
    frame->addView(veil);
    AbstractPanel* p = panel(CRect(0, 0, 400, 300), blue, red, 0, 0);
    auto* inside = new RecordingView(CRect(10, 10, 30, 30), &log, "inside", red);
    p->addView(inside);
    frame->setModalView(p);
    render("modal-panel");
    EXPECT_EQ(dark, pixel(10, 10));
    // The panel is centred at (300, 200), so this is the last pixel before its corner and must
    // still show the veil. The child at (10, 10) in the panel starts at (310, 210) in the frame,
    // which makes (315, 215) red.
    EXPECT_EQ(dark, pixel(299, 199));
    EXPECT_EQ(blue, pixel(350, 250));
    EXPECT_EQ(red, pixel(315, 215));

    // Presses reach only the modal panel, in its own coordinates.
    CPoint underVeil(10, 10), onChild(315, 215);
    frame->onMouseDown(underVeil, kLButton);
    frame->onMouseDown(onChild, kLButton);
    std::vector<std::string> presses;
    for (const std::string& entry : log)
        if (entry.find(" down ") != std::string::npos)
            presses.push_back(entry);
    // The press at (315, 215) less the panel's corner (300, 200) gives 15,15. The press at (10,
    // 10) lies on the view under the veil and must leave no entry.
    EXPECT_EQ(std::vector<std::string>{"inside down 15,15"}, presses);
    EXPECT_FALSE(veil->isTypeOf("CViewContainer"));
    EXPECT_TRUE(veil->isTypeOf("ModalObscurer"));
    EXPECT_TRUE(p->isTypeOf("AbstractPanel"));
}

TEST_F(PanelTest, VeilWithoutItsColourFailsToDraw)
{
    // The skin is readable but has another key, so what fails is the lookup of the colour and not
    // the loading of the file.
    SkinFolder skin("Other.color = #404040\n");
    auto* veil = new ModalObscurer(CRect(0, 0, 10, 10));
    COffscreenContext context(10, 10);
    // The veil was built without an error above: its colour is looked up when it draws, so a
    // missing one shows up here.
    EXPECT_THROW(veil->draw(&context), Poco::NotFoundException);
    // No frame has taken this veil over, so the test releases it.
    veil->forget();
}
