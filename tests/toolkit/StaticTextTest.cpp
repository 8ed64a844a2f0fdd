// Labels take their text in drawable form: invalid UTF-8 becomes U+FFFD once,
// when it is set, and a huge text is cut.
#include "toolkit/AbstractStaticText.h"

#include "GuiFixtures.h"
#include "platform/gui/CFontDesc.h"
#include "platform/gui/DrawableText.h"

#include <gtest/gtest.h>

using namespace VSTGUI;
using namespace Vantor;

namespace {

// A label with one fixed look and no skin behind it. The variant name is ignored and a pointer to
// the member is handed out, so the look lives exactly as long as the label does.
class Label : public AbstractStaticText {
public:
    explicit Label(const CRect& size) : AbstractStaticText(size)
    {
        look.font = font();
        look.textColor = kBlackCColor;
        look.backgroundColor = kTransparentCColor;
    }
    const StaticTextProperties* getProperties(const char*) override { return &look; }
    static CFontDesc* font()
    {
        // Made on first use and kept for the whole run. The label and the comparison drawing share
        // it, so a difference in pixels cannot come from the font.
        static CFontDesc* shared = new CFontDesc("DejaVu Sans", 14);
        return shared;
    }
    StaticTextProperties look;
};

class StaticTextTest : public OffscreenFrameTest {
protected:
    void SetUp() override
    {
        // The size is set before the base SetUp runs, so that the base finds these values when it
        // prepares the frame.
        width = 200;
        height = 60;
        OffscreenFrameTest::SetUp();
    }
};

} // namespace

TEST_F(StaticTextTest, InvalidUtf8IsReplacedOnceWhenSetAndRedrawsQuietly)
{
    auto* label = new Label(CRect(0, 0, 200, 30));
    frame->addView(label);
    // Each of the two bad bytes gets its own replacement of three bytes, so the 8 bytes set here
    // become 12.
    label->setText("Pad \xff\xfe 7");
    EXPECT_EQ("Pad \xEF\xBF\xBD\xEF\xBF\xBD 7", label->text);
    // Ten million one-byte characters: no character straddles the limit, so the cut text has
    // exactly the greatest length allowed.
    std::string huge(10 * 1000 * 1000, 'x');
    label->setText(huge);
    EXPECT_EQ(gui::kMaxDrawnTextBytes, label->text.size());
    label->setText("Pad \xff\xfe 7");

    // invalid() asks for a repaint and idle() carries it out. The bad bytes went away in setText,
    // so three repaints must write nothing to the error stream.
    EXPECT_EQ("", stderrOf([&] {
                  for (int redraw = 0; redraw < 3; ++redraw) {
                      label->invalid();
                      frame->idle();
                  }
              }));
    frame->saveScreenshot(shotPath("label-replacement"));
    // The same pixels as the text written with U+FFFD in the first place.
    COffscreenContext shown(width, height);
    shown.clear(kWhiteCColor);
    shown.setFont(Label::font());
    shown.setFontColor(kBlackCColor);
    shown.drawString("Pad \xEF\xBF\xBD\xEF\xBF\xBD 7", CRect(0, 0, 200, 30), kLeftText, true);
    EXPECT_TRUE(samePixels(shown, *frame->getBackBuffer()));
}
