// Vector and text boxes drawn off-screen and checked by pixels: every look
// of a box, hover and selection, text, boxes that size themselves to their
// text, and skin errors met while drawing.
#include "toolkit/AbstractVectorBox.h"

#include "GuiFixtures.h"
#include "platform/gui/CFontDesc.h"
#include "skin/AdjustingTextVectorBox.h"
#include "skin/SkinNames.h"
#include "skin/TextVectorBox.h"
#include "support/SkinFolder.h"
#include "support/TextFixtures.h"
#include "toolkit/GuiProperties.h"

#include <gtest/gtest.h>

using namespace VSTGUI;
using namespace Vantor;

namespace {

const CColor red(255, 0, 0);
const CColor blue(0, 0, 255);
const CColor green(0, 160, 0);

// A box whose look is set by the test.
class PlainBox : public AbstractVectorBox {
public:
    // The look is copied into the box, so a test may pass a temporary. It is returned for every
    // variant, which means that hovering this box is counted but does not change its colours.
    PlainBox(const CRect& size, const VectorBoxProperties& look) : AbstractVectorBox(size, nullptr, 0), look(look) {}
    const VectorBoxProperties* getProperties(const char* variant) override { return &look; }
    void onHoverChanged() override
    {
        // Counted here and then passed on, so the box still does its own work on a hover change.
        ++hoverChanges;
        AbstractVectorBox::onHoverChanged();
    }
    VectorBoxProperties look;
    int hoverChanges = 0;
};

// Builds a look from the four values the cases vary. The foreground simply takes the border's
// colour, as these boxes have no text.
VectorBoxProperties look(CColor border, CColor background, int32_t width, int32_t radius)
{
    VectorBoxProperties p;
    p.borderColor = border;
    p.backgroundColor = background;
    p.foregroundColor = border;
    p.borderWidth = width;
    p.radius = radius;
    return p;
}

// Pixels of rect that are neither white nor the given background (text).
int inkPixels(const COffscreenContext* image, const CRect& rect, const CColor& background)
{
    // Any shade that is neither white nor the background counts, so the blended edges of glyphs
    // are included. A border or another view within the rectangle would count as well, so callers
    // pick areas free of them. Right and bottom are left out, as in the drawing itself.
    int count = 0;
    for (int y = static_cast<int>(rect.top); y < rect.bottom; ++y)
        for (int x = static_cast<int>(rect.left); x < rect.right; ++x) {
            CColor c = image->getPixel(x, y);
            count += c != kWhiteCColor && c != background;
        }
    return count;
}

class VectorBoxTest : public OffscreenFrameTest {};

} // namespace

TEST_F(VectorBoxTest, EveryLookOfABox)
{
    // The box lies at (10, 10, 50, 40); the box drawn is inset by the border width.
    struct Case {
        // A width of 2 insets the drawn box to (12, 12, 48, 38). Thus (12, 25) is on its left
        // line, (30, 25) is inside, (10, 25) is left of it and (12, 12) is its corner. A
        // transparent border still insets the fill, while a width of 0 draws no line and lets the
        // fill reach x 10. With a radius of 10 the corner pixel stays white.
        const char* name;
        VectorBoxProperties look;
        // Pixels: on the left border line, inside, left of the inset box, a corner of the inset box.
        CColor border, inside, outside, corner;
    } cases[] = {
        {"filled-stroked", look(red, blue, 2, 0), red, blue, kWhiteCColor, red},
        {"stroked", look(red, kTransparentCColor, 2, 0), red, kWhiteCColor, kWhiteCColor, red},
        {"filled-inset", look(kTransparentCColor, blue, 2, 0), blue, blue, kWhiteCColor, blue},
        {"zero-width", look(red, blue, 0, 0), blue, blue, blue, blue},
        {"transparent", look(kTransparentCColor, kTransparentCColor, 2, 0), kWhiteCColor, kWhiteCColor,
         kWhiteCColor, kWhiteCColor},
        {"rounded", look(kTransparentCColor, blue, 2, 10), blue, blue, kWhiteCColor, kWhiteCColor},
        {"rounded-stroked", look(red, blue, 2, 10), red, blue, kWhiteCColor, kWhiteCColor},
    };
    for (const Case& c : cases) {
        auto* box = new PlainBox(CRect(10, 10, 50, 40), c.look);
        ASSERT_TRUE(frame->addView(box));
        render(std::string("vector-box-") + c.name);
        EXPECT_EQ(c.border, pixel(12, 25)) << c.name;
        EXPECT_EQ(c.inside, pixel(30, 25)) << c.name;
        EXPECT_EQ(c.outside, pixel(10, 25)) << c.name;
        EXPECT_EQ(c.corner, pixel(12, 12)) << c.name;
        // Drawing has to clear the mark that asks for a repaint, or the box would be painted again
        // and again.
        EXPECT_FALSE(box->isDirty()) << c.name;
        frame->removeView(box);
        // Marks the whole frame for repainting, so no pixels of this box are left for the next
        // case to meet.
        frame->invalid();
    }
}

TEST_F(VectorBoxTest, HoverChangesOnlyOnRealEntriesAndExits)
{
    auto* box = new PlainBox(CRect(10, 10, 50, 40), look(red, blue, 1, 0));
    frame->addView(box);
    // Two points inside the box and one outside. The second inner move and the exit that follows
    // the outer move find the hover state already right, so the count goes to 1 and then to 2, not
    // to 4.
    CPoint in(20, 20), alsoIn(30, 30), out(100, 100);
    frame->onMouseMoved(in, 0);
    frame->onMouseMoved(alsoIn, 0);
    EXPECT_TRUE(box->hovered);
    EXPECT_EQ(1, box->hoverChanges);
    EXPECT_EQ(VARIANT_HOVER, box->getVariantName());
    frame->onMouseMoved(out, 0);
    frame->onMouseExited(out, 0);
    EXPECT_FALSE(box->hovered);
    EXPECT_EQ(2, box->hoverChanges);
    EXPECT_EQ(VARIANT_NONE, box->getVariantName());

    // A new value marks the box for repainting, and 5 comes back as it was set.
    box->setValue(5);
    EXPECT_EQ(5, box->getValue());
    EXPECT_TRUE(box->isDirty());
}

namespace {

// The three boxes serve different tests. DragBox has a background for each state, so one pixel
// tells the state. HelpBox has no fill, and its hover font carries no size and cannot be read.
// TextLink has a far larger hover font, so the size of the link shows which font measured it.
const char* textBoxSkin =
    "DragBox.borderColor = none\nDragBox.backgroundColor = #0000FF\nDragBox.foregroundColor = #000000\n"
    "DragBox.font = Sans-14\n"
    "DragBox.backgroundColor.hover = #FF0000\nDragBox.foregroundColor.hover = #000000\n"
    "DragBox.backgroundColor.selected = #00A000\nDragBox.foregroundColor.selected = #000000\n"
    "HelpBox.borderColor = none\nHelpBox.backgroundColor = none\nHelpBox.foregroundColor = #000000\n"
    "HelpBox.font = Sans-14\nHelpBox.font.hover = Sans-Bold\n"
    "TextLink.borderColor = none\nTextLink.backgroundColor = none\nTextLink.foregroundColor = #000000\n"
    "TextLink.font = Sans-10\nTextLink.font.hover = Sans-24\nTextLink.position = 5x6\n";

using TextBox = TextVectorBox<DragBoxName>;

} // namespace

TEST_F(VectorBoxTest, TextBoxLooksFollowHoverAndSelection)
{
    // Declared before the box, so the skin's files are in place when the box looks up its colours
    // and font.
    SkinFolder skin(textBoxSkin);
    auto* box = new TextBox(CRect(10, 10, 110, 40));
    box->setText("Preset");
    frame->addView(box);
    // Selection wins over hover, and it takes the full value: 0.999 under the pointer still draws
    // the hover look.
    struct Case {
        const char* name;
        bool hovered;
        float value;
        CColor background;
    } cases[] = {
        {"default", false, 0, blue},
        {"hover", true, 0, red},
        {"selected-hovered", true, 1, green},
        {"almost-selected", true, 0.999f, red},
        {"selected", false, 1, green},
    };
    for (const Case& c : cases) {
        // The pointer is really moved in or out for each case, as hovered follows from mouse
        // events; (150, 100) is outside the box.
        CPoint where = c.hovered ? CPoint(12, 12) : CPoint(150, 100);
        frame->onMouseMoved(where, 0);
        box->setValue(c.value);
        render(std::string("text-box-") + c.name);
        EXPECT_EQ(c.background, pixel(12, 12)) << c.name;
        // The text on the box's fill.
        EXPECT_GT(inkPixels(frame->getBackBuffer(), box->getViewSize(), c.background), 10) << c.name;
    }
    // A null text is taken as an empty one. The cast picks the overload for C strings.
    box->setText(static_cast<const char*>(nullptr));
    EXPECT_EQ("", box->text);
}

TEST_F(VectorBoxTest, TransparentTextBoxStillDrawsItsText)
{
    SkinFolder skin(textBoxSkin);
    auto* box = new TextVectorBox<HelpBoxName>(CRect(10, 10, 110, 40), kLeftText);
    box->setText("Help");
    frame->addView(box);
    render("text-box-transparent");
    // The text is set to the left and is short, so the left half must have ink and the right half
    // none. A box that skipped drawing because it has no fill would fail on the left half.
    CRect leftHalf(10, 10, 60, 40), rightHalf(60, 10, 110, 40);
    EXPECT_GT(inkPixels(frame->getBackBuffer(), leftHalf, kWhiteCColor), 10);
    EXPECT_EQ(0, inkPixels(frame->getBackBuffer(), rightHalf, kWhiteCColor));
}

TEST_F(VectorBoxTest, SkinErrorWhileDrawingStaysInTheFrame)
{
    // The hover font cannot be read: the box fails to draw, the rest draws.
    SkinFolder skin(textBoxSkin);
    std::vector<std::string> log;
    auto* box = new TextVectorBox<HelpBoxName>(CRect(10, 10, 110, 40));
    // Added after the failing box and so drawn after it. Its blue pixel shows that the error ended
    // the drawing of one view and not of the whole frame.
    auto* other = new RecordingView(CRect(120, 10, 140, 40), &log, "other");
    frame->addView(box);
    frame->addView(other);
    CPoint over(20, 20);
    // The move switches the box to its hover look, but the unreadable font must throw out of
    // neither the move nor the repaint.
    EXPECT_NO_THROW(frame->onMouseMoved(over, 0));
    EXPECT_NO_THROW(render("text-box-skin-error"));
    EXPECT_EQ(blue, pixel(130, 20));
}

namespace {

using Link = AdjustingTextVectorBox<TextLinkName>;

} // namespace

TEST_F(VectorBoxTest, LinkSizesItselfToItsTextAndTellsItsParentOnce)
{
    SkinFolder skin(textBoxSkin);
    auto* parent = new SizeWatcher(CRect(0, 0, 200, 120));
    parent->setBackgroundColor(kWhiteCColor);
    auto* link = new Link("Buy more credits");
    // Before it is measured, a link is one pixel in size at the skin's position 5x6.
    EXPECT_EQ(CRect(5, 6, 6, 7), link->getViewSize());
    parent->addView(link);
    frame->addView(parent);

    // The measuring pass resizes and draws nothing; the next one draws.
    render("link-measured");
    // The expected size is worked out apart from the link, from the same starting rectangle, font
    // and text.
    CRect expected = measuredText(CRect(5, 6, 6, 7), "Sans-10", "Buy more credits");
    EXPECT_EQ(expected, link->getViewSize());
    // The area that takes the mouse must grow along with the view; otherwise the link would still
    // react on its first single pixel alone.
    EXPECT_EQ(expected, link->getMouseableArea());
    // One resize, one message to the parent. The drawing pass that follows must not send another.
    EXPECT_EQ(1, parent->sizeChanges);
    EXPECT_EQ(0, inkPixels(frame->getBackBuffer(), expected, kWhiteCColor));
    render("link-drawn");
    EXPECT_GT(inkPixels(frame->getBackBuffer(), expected, kWhiteCColor), 10);
    EXPECT_EQ(1, parent->sizeChanges);

    // The same text measures again but changes nothing.
    link->setText(std::string("Buy more credits"));
    render("link-same-text");
    EXPECT_EQ(expected, link->getViewSize());
    EXPECT_EQ(1, parent->sizeChanges);

    // A hovered link is measured in its hover font.
    CPoint over(8, 8);
    frame->onMouseMoved(over, 0);
    link->setText("Buy");
    render("link-hover");
    EXPECT_EQ(measuredText(CRect(5, 6, 6, 7), "Sans-24", "Buy"), link->getViewSize());
    EXPECT_EQ(2, parent->sizeChanges);
    EXPECT_EQ(nullptr, link->newCopy());
}
