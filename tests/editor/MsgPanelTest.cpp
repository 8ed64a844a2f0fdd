// The editor's message panel over the default skin: long lines and Japanese
// text size their pieces but draw nothing outside the panel, every character
// finds a glyph, and an empty message list shows an empty panel.
#include "editor/MsgPanel.h"

#include "EditorSkinTest.h"
#include "GuiFixtures.h"
#include "platform/gui/PlatformFont.h"
#include "toolkit/AbstractStaticText.h"

#include <Poco/Delegate.h>
#include <gtest/gtest.h>

#include <pango/pangocairo.h>

using namespace VSTGUI;
using namespace Vantor;

namespace {

// "Welcome to Kel: your presets, always at hand" in Japanese.
const std::string japanese = "\xE3\x82\x88\xE3\x81\x86\xE3\x81\x93\xE3\x81\x9D\xE3\x80\x81Kel\xE3\x81\xB8\xEF\xBC\x9A"
                             "\xE3\x83\x97\xE3\x83\xAA\xE3\x82\xBB\xE3\x83\x83\xE3\x83\x88\xE3\x82\x92\xE3\x81\x84"
                             "\xE3\x81\xA4\xE3\x82\x82\xE6\x89\x8B\xE5\x85\x83\xE3\x81\xAB";

class MsgPanelTest : public EditorSkinTest {
protected:
    void SetUp() override
    {
        // The base SetUp comes first because the panel is built on the frame it provides.
        EditorSkinTest::SetUp();
        closeEvent += Poco::delegate(this, &MsgPanelTest::onClose);
        panel = new MsgPanel(frame, &closeEvent);
    }
    void TearDown() override
    {
        // The frame has to let go of the modal panel before forget gives up the reference that new
        // returned. The panel holds a pointer to closeEvent, so the handler comes off last.
        frame->setModalView(nullptr);
        panel->forget();
        closeEvent -= Poco::delegate(this, &MsgPanelTest::onClose);
        EditorSkinTest::TearDown();
    }
    void onClose(const void*, const Poco::UInt64&) { ++closes; }

    // Shows lines the way the editor does: the panel modal, its old pieces gone.
    void show(const std::vector<const char*>& lines)
    {
        frame->setModalView(panel);
        panel->text->removeAll();
        // The array ends with a null pointer, so {nullptr} alone is an empty list.
        panel->text->setText(lines.data());
    }
    // Pixels outside rect that differ from the frame's background colour.
    int pixelsOutside(const CRect& rect) const
    {
        // The corner pixel stands for the background, so this holds only while the panel stays
        // clear of (0, 0) and after a render.
        const CColor background = pixel(0, 0);
        int count = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (!rect.pointInside(CPoint(x, y)) && pixel(x, y) != background)
                    ++count;
        return count;
    }

    MsgPanel::CloseEvent closeEvent;
    MsgPanel* panel = nullptr;
    int closes = 0;
};

} // namespace

TEST_F(MsgPanelTest, LongAndJapaneseLinesStayInsideThePanelWithEveryGlyph)
{
    std::string longLine;
    // Sixteen copies of 32 characters make 512, cut back to 500; the text is plain ASCII, so the
    // cut splits no character.
    while (longLine.size() < 500)
        longLine += "Long line of the message panel. ";
    longLine.resize(500);
    std::string longJapanese;
    // The sizes are in bytes: 25 whole copies of 60 bytes reach 1500, which is 550 characters, and
    // nothing is cut inside a character.
    while (longJapanese.size() < 500 * 3)
        longJapanese += japanese;
    const std::string title = "\x02" + japanese;
    show({title.c_str(), longLine.c_str(), "\x01=", japanese.c_str(), "\n", longJapanese.c_str(), nullptr});
    // Rendered twice so that the picture checked below is drawn after a first pass has measured
    // the texts.
    render("msg-panel-long-measured");
    render("msg-panel-long");

    const CRect panelRect = panel->getViewSize();
    ASSERT_EQ(4, panel->text->getNbViews());
    bool wider = false;
    for (int32_t i = 0; i < panel->text->getNbViews(); ++i) {
        auto* piece = dynamic_cast<AbstractStaticText*>(panel->text->getView(i));
        ASSERT_NE(nullptr, piece);
        wider = wider || piece->getWidth() > panelRect.getWidth();
        const gui::PlatformFont* font = piece->getCurrentProperties()->font->getPlatformFont();
        PangoLayout* layout = font->createLayout(piece->text.c_str(), piece->text.size(), true);
        // EXPECT and not ASSERT: a fatal failure would return before the layout is released.
        EXPECT_EQ(0, pango_layout_get_unknown_glyphs_count(layout)) << piece->text;
        g_object_unref(layout);
    }
    // Unless some piece really is wider than the panel, the pixel check below would pass without
    // testing any clipping.
    EXPECT_TRUE(wider) << "a 500-character piece should size itself past the panel's edge";
    EXPECT_EQ(0, pixelsOutside(panelRect)) << panelRect;
}

TEST_F(MsgPanelTest, EmptyMessageListShowsAnEmptyPanelThatStillCloses)
{
    // Text is shown first, so the empty list has to replace something.
    show({"earlier message", nullptr});
    show({nullptr});
    render("msg-panel-empty");
    EXPECT_EQ(0, panel->text->getNbViews());
    const CRect panelRect = panel->getViewSize();
    CRect inside(panelRect);
    // Ten pixels in from each edge keeps the panel's border out of the comparison with a single
    // fill colour.
    inside.inset(10, 10);
    const CColor fill = pixel(static_cast<int>(inside.left), static_cast<int>(inside.top));
    for (int y = static_cast<int>(inside.top); y < inside.bottom; ++y)
        for (int x = static_cast<int>(inside.left); x < inside.right; ++x)
            ASSERT_EQ(fill, pixel(x, y)) << x << "," << y;
    EXPECT_EQ(0, pixelsOutside(panelRect));

    CPoint middle((inside.left + inside.right) / 2, (inside.top + inside.bottom) / 2);
    EXPECT_EQ(kMouseEventHandled, frame->onMouseDown(middle, kLButton));
    // Each test gets a new fixture object, so the count started at 0 and one press must notify
    // closeEvent exactly once.
    EXPECT_EQ(1, closes);
}
