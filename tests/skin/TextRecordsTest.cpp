// Labels and multi-line texts: the static-text records of each variant,
// labels drawn by pixels, labels that size themselves, and the layout of a
// multi-line text with titles, inline views and new lines.
#include "skin/MultiLineText.h"
#include "skin/OptionsTitleClass.h"
#include "skin/PanelNames.h"
#include "skin/StaticText.h"

#include "GuiFixtures.h"
#include "platform/gui/CFontDesc.h"
#include "support/SkinFolder.h"
#include "support/TextFixtures.h"
#include "toolkit/GuiProperties.h"

#include <Poco/Exception.h>
#include <gtest/gtest.h>

#include <functional>

using namespace VSTGUI;
using namespace Vantor;

namespace {

const CColor red(255, 0, 0), blue(0, 0, 255);

// The title has a solid blue background, so that a pixel of another colour inside it must belong
// to the text. Its hover look differs in both colour and font size, which lets the tests tell the
// two records apart in a drawn image.
const char* textSkin =
    "Options.Title.font = Sans-12\nOptions.Title.textColor = #000000\nOptions.Title.backgroundColor = #0000FF\n"
    "Options.Title.textColor.hover = #FF0000\nOptions.Title.font.hover = Sans-24\n"
    "MsgPanel.text.font = Sans-12\nMsgPanel.text.textColor = #000000\nMsgPanel.text.backgroundColor = none\n"
    "MsgPanel.Title.font = Sans-16-bold\nMsgPanel.Title.textColor = #FF0000\nMsgPanel.Title.backgroundColor = none\n"
    "MsgPanel.text.hspace = 4\nMsgPanel.text.vspace = 0x2\n";

using Title = StaticText<OptionsTitleClassName>;
template <const char* V>
using TitleRecord = Title::Properties<V>;
using Message = MultiLineText<MsgPanelNameTextClassName, MsgPanelTitleClassName>;

class TextRecordsTest : public OffscreenFrameTest {
protected:
    void SetUp() override
    {
        // The size has to be set before the base SetUp() runs, so that it is in place when the
        // base prepares the test.
        width = 300;
        height = 160;
        OffscreenFrameTest::SetUp();
    }
};

// The font's style is not part of the text, so these comparisons cover name, size and the two
// colours only.
std::string recordText(const StaticTextProperties* p)
{
    return p->font->getName() + "-" + std::to_string(static_cast<int>(p->font->getSize())) + " " +
           colorText(p->textColor) + " " + colorText(p->backgroundColor);
}

} // namespace

TEST(StaticTextRecordsTest, KeysOfEachVariant)
{
    // The background "none" prints as 255,255,255,0 in the rows below: transparent is white with
    // an alpha of 0.
    const char* plain = "Options.Title.font = Sans-12\nOptions.Title.textColor = #000000\n"
                        "Options.Title.backgroundColor = none\n";
    struct Case {
        std::string skin;
        std::function<std::string()> read;
        const char* expected;
    } cases[] = {
        // Without hover keys the hover record equals the default one.
        {plain, [] { return recordText(TitleRecord<VARIANT_HOVER>::get()); }, "Sans-12 0,0,0,255 255,255,255,0"},
        {plain, [] { return recordText(TitleRecord<VARIANT_NONE>::get()); }, "Sans-12 0,0,0,255 255,255,255,0"},
        {std::string(plain) + "Options.Title.textColor.hover = #FF0000\n",
         [] { return recordText(TitleRecord<VARIANT_HOVER>::get()); }, "Sans-12 255,0,0,255 255,255,255,0"},
        // A hover key alone builds the hover record; the default one fails.
        {"Options.Title.font = Sans-12\nOptions.Title.backgroundColor = none\n"
         "Options.Title.textColor.hover = #FF0000\n",
         [] { return recordText(TitleRecord<VARIANT_HOVER>::get()); }, "Sans-12 255,0,0,255 255,255,255,0"},
        {"Options.Title.font = Sans-12\nOptions.Title.backgroundColor = none\n"
         "Options.Title.textColor.hover = #FF0000\n",
         [] { return recordText(TitleRecord<VARIANT_NONE>::get()); }, "Not found: Options.Title.textColor"},
        // A malformed hover value never falls back.
        {std::string(plain) + "Options.Title.font.hover = Sans-Bold\n",
         [] { return recordText(TitleRecord<VARIANT_HOVER>::get()); }, "Syntax error: Options.Title.font.hover = Sans-Bold"},
        {"Options.Title.font = Sans-12\nOptions.Title.textColor = #000000\n",
         [] { return recordText(TitleRecord<VARIANT_NONE>::get()); }, "Not found: Options.Title.backgroundColor"},
    };
    for (const Case& c : cases) {
        // A folder for each row, so that a hover key from one row cannot satisfy the next.
        SkinFolder skin(c.skin);
        EXPECT_EQ(c.expected, readOutcome(c.read)) << c.skin;
    }

    // Selectors by address: only the two of the class.
    SkinFolder skin(plain);
    // The same word in another array. Since selectors are compared by address, this one must not
    // find the hover record.
    static const char otherHover[] = "hover";
    auto* label = new Title(CRect(0, 0, 10, 10));
    EXPECT_EQ(nullptr, label->getProperties(VARIANT_SELECTED));
    EXPECT_EQ(nullptr, label->getProperties(otherHover));
    // The same pointer on both sides: the label hands out the shared record and makes none of its
    // own.
    EXPECT_EQ(TitleRecord<VARIANT_HOVER>::get(), label->getProperties(VARIANT_HOVER));
    EXPECT_TRUE(label->isTypeOf("StaticText"));
    EXPECT_TRUE(label->isTypeOf("CControl"));
    EXPECT_FALSE(label->isTypeOf("CViewContainer"));
    // The start of a class name is not enough for a match; the whole name has to agree.
    EXPECT_FALSE(label->isTypeOf("Static"));
    label->forget();
}

TEST_F(TextRecordsTest, LabelDrawsBackgroundAndTextInItsLook)
{
    SkinFolder skin(textSkin);
    auto* label = new Title(CRect(10, 10, 210, 40));
    frame->addView(label);
    render("label-empty");
    EXPECT_EQ(blue, pixel(12, 25));
    // An empty label draws its background only, so not one pixel of its area may differ from blue.
    EXPECT_EQ(0, pixelsOtherThan(frame->getBackBuffer(), label->getViewSize(), blue));

    label->setText("Bandwidth");
    // Marks the label for redrawing, so that the next render shows the new text.
    label->invalid();
    render("label-text");
    // The text is expected at the left. The first area must contain it, while the last 50 pixels
    // of the 200 wide label have to stay plain blue.
    CRect leftHalf(10, 10, 110, 40), rightHalf(160, 10, 210, 40);
    // A loose lower limit, since the exact number of text pixels depends on how the font is
    // rendered.
    EXPECT_GT(pixelsOtherThan(frame->getBackBuffer(), leftHalf, blue), 20);
    EXPECT_EQ(0, pixelsOtherThan(frame->getBackBuffer(), rightHalf, blue));

    // Hovered: the text in the hover colour.
    CPoint over(200, 20);
    // The point lies at the right end, away from the letters: hovering goes by the label's area,
    // not by its text.
    frame->onMouseMoved(over, 0);
    render("label-hover");
    // One pure red pixel is enough. Smoothed edges mix red with the blue background, so many text
    // pixels may match neither colour.
    bool redText = false;
    for (int y = 10; y < 40; ++y)
        for (int x = 10; x < 110; ++x)
            redText = redText || pixel(x, y) == red;
    EXPECT_TRUE(redText);
}

TEST_F(TextRecordsTest, SelfSizingLabelMeasuresOncePerText)
{
    SkinFolder skin(textSkin);
    // The parent counts the size changes reported by its children, which shows how often the label
    // really resized itself.
    auto* parent = new SizeWatcher(CRect(0, 0, 300, 160));
    parent->setBackgroundColor(kWhiteCColor);
    // Starts as a 1x1 rectangle: only the top left corner 5,6 matters, the rest is replaced when
    // the text is measured.
    auto* label = new OptionsTitleClass(CRect(5, 6, 6, 7));
    label->setText("Refresh");
    parent->addView(label);
    frame->addView(parent);

    // The first render measures the text and resizes the label; the text is checked only after the
    // second one.
    render("autosized-measured");
    CRect first = measuredText(CRect(5, 6, 6, 7), "Sans-12", "Refresh");
    EXPECT_EQ(first, label->getViewSize());
    // The mouse area has to grow along with the view, or the label would react only in its
    // original 1x1 spot.
    EXPECT_EQ(first, label->getMouseableArea());
    EXPECT_EQ(1, parent->sizeChanges);
    render("autosized-drawn");
    EXPECT_GT(pixelsOtherThan(frame->getBackBuffer(), first, blue), 10);

    // Hovering (a larger hover font) does not measure again.
    CPoint over(7, 8);
    // The point 7,8 lies outside the original rectangle, which ended at 6,7, so it reaches the
    // label only because the label has grown.
    frame->onMouseMoved(over, 0);
    render("autosized-hover");
    // The hover font is 24 against 12, so a new measurement would have given a visibly larger
    // rectangle.
    EXPECT_EQ(first, label->getViewSize());

    // A longer text grows it at the next draw, measured in the current (hover) font.
    label->setText("Refresh rate of the list");
    render("autosized-longer");
    // The mouse is still over the label, so the hover font applies. The corner 5,6 stays where it
    // was.
    EXPECT_EQ(measuredText(CRect(5, 6, 6, 7), "Sans-24", "Refresh rate of the list"), label->getViewSize());
    EXPECT_EQ(2, parent->sizeChanges);
}

TEST_F(TextRecordsTest, MultiLineTextPlacesWordsViewsAndLines)
{
    SkinFolder skin(textSkin);
    auto* text = new Message(CRect(10, 10, 290, 150));
    // Both gaps come from the keys of the body class, not the title class; the vertical one is
    // written as 0x2.
    EXPECT_EQ(4, text->strategy.hspace);
    EXPECT_EQ(2, text->strategy.vspace);
    EXPECT_TRUE(text->getTransparency());
    frame->addView(text);

    std::vector<std::string> log;
    auto* inline_ = new RecordingView(CRect(0, 0, 12, 12), &log, "inline");
    // The list is a small protocol: a leading \x02 marks a title, "\n" starts a new line, and \x01
    // announces that the next entry is a view pointer and not text. A null pointer ends the list,
    // and the \x01 just before it adds no view, so four views remain.
    const char* lines[] = {"\x02Title", "\n", "First", "\x01", reinterpret_cast<const char*>(inline_),
                           "\n", "Second", "\x01", nullptr};
    text->setText(lines);
    // Stops the test on a wrong count, because the views are fetched by index from here on.
    ASSERT_EQ(4, text->getNbViews());
    // Title and body pieces are different instantiations, so the cast also proves which set of
    // keys a piece reads.
    auto* title = dynamic_cast<AutosizedStaticText<MsgPanelTitleClassName>*>(text->getView(0));
    auto* first = dynamic_cast<AutosizedStaticText<MsgPanelNameTextClassName>*>(text->getView(1));
    auto* second = dynamic_cast<AutosizedStaticText<MsgPanelNameTextClassName>*>(text->getView(3));
    ASSERT_TRUE(title && first && second);
    EXPECT_EQ("Title", title->text);
    EXPECT_EQ(inline_, text->getView(2));

    // As with a single label, the first render measures the pieces and lays them out; the second
    // draws them in their final places.
    render("multi-line-measured");
    render("multi-line");
    // The layout begins at 2,2 inside the text, and each piece starts as a 1x1 rectangle there.
    CRect t = measuredText(CRect(2, 2, 3, 3), "Sans-16-bold", "Title");
    EXPECT_EQ(t, title->getViewSize());
    // The next line starts one pixel plus the vertical gap of 2 below the title. The same pattern
    // holds sideways for the inline view: one pixel plus the horizontal gap of 4 right of the
    // word.
    CRect f = measuredText(CRect(2, t.bottom + 1 + 2, 3, t.bottom + 4), "Sans-12", "First");
    EXPECT_EQ(f, first->getViewSize());
    // The view right of the first word, the second word below the first.
    EXPECT_EQ(CRect(f.right + 1 + 4, f.top, f.right + 5 + 12, f.top + 12), inline_->getViewSize());
    // Back at the left edge 2, and again 1 + 2 below the first word.
    EXPECT_EQ(measuredText(CRect(2, f.bottom + 3, 3, f.bottom + 4), "Sans-12", "Second"), second->getViewSize());
    // Drawn where they lie: the title in red, the inline view in blue.
    EXPECT_EQ(blue, pixel(10 + static_cast<int>(inline_->getViewSize().left) + 2,
                          10 + static_cast<int>(inline_->getViewSize().top) + 2));
    CRect titleInFrame(t);
    // Child rectangles are relative to the text, which itself lies at 10,10 in the frame; pixels
    // are read in frame coordinates.
    titleInFrame.offset(10, 10);
    bool redTitle = false;
    for (int y = static_cast<int>(titleInFrame.top); y < titleInFrame.bottom; ++y)
        for (int x = static_cast<int>(titleInFrame.left); x < titleInFrame.right; ++x)
            redTitle = redTitle || pixel(x, y) == red;
    EXPECT_TRUE(redTitle);
}

TEST(MultiLineTextTest, PiecesAndSpacingKeys)
{
    // Title and body pieces.
    struct Piece {
        // In the first row the marker and the word are separate literals on purpose: a hex escape
        // takes in all hex digits that follow, so in "\x02About" the letters A and b would become
        // part of the number. "\x02Title" needs no split, as T is not a hex digit.
        const char* text;
        bool title;
        // The text without its marker. A marker on its own still makes a title piece, with an
        // empty text.
        const char* shown;
    } pieces[] = {{"\x02" "About", true, "About"}, {"About", false, "About"}, {"\x02", true, ""}};
    SkinFolder skin(textSkin);
    for (const Piece& p : pieces) {
        auto* text = new Message(CRect(0, 0, 100, 100));
        EXPECT_TRUE(text->createTextPiece(p.text));
        CView* piece = text->getView(0);
        auto* title = dynamic_cast<AutosizedStaticText<MsgPanelTitleClassName>*>(piece);
        auto* body = dynamic_cast<AutosizedStaticText<MsgPanelNameTextClassName>*>(piece);
        // Together with the next check this requires exactly one of the two casts to succeed.
        EXPECT_EQ(p.title, title != nullptr) << p.text;
        EXPECT_EQ(!p.title, body != nullptr) << p.text;
        EXPECT_EQ(p.shown, static_cast<AbstractStaticText*>(piece)->text);
        // Not measured yet: a new piece is a 1x1 rectangle at the start position until it is
        // rendered.
        EXPECT_EQ(CRect(2, 2, 3, 3), piece->getViewSize());
        EXPECT_TRUE(text->isTypeOf("MultiLineText"));
        EXPECT_TRUE(text->isTypeOf("_containerClass"));
        text->forget();
    }

    // The gaps are optional: a missing or empty key gives 0, and 0x10 gives 16. A value that is no
    // number is an error and not a 0.
    struct Spacing {
        const char* skin;
        const char* expected;
    } spacings[] = {
        {"", "0 0"},
        {"MsgPanel.text.hspace = 0x10\n", "16 0"},
        {"MsgPanel.text.vspace = \n", "0 0"},
        {"MsgPanel.text.vspace = wide\n", "Syntax error: MsgPanel.text.vspace"},
    };
    for (const Spacing& s : spacings) {
        SkinFolder spacingSkin(s.skin);
        // The text is created inside the reader because the gaps are read during construction,
        // which is where the malformed value throws.
        EXPECT_EQ(s.expected, readOutcome([] {
                      auto* text = new Message(CRect(0, 0, 10, 10));
                      // The gaps are copied into a string first, since the text may be gone after
                      // forget().
                      std::string gaps =
                          std::to_string(text->strategy.hspace) + " " + std::to_string(text->strategy.vspace);
                      text->forget();
                      return gaps;
                  }))
            << s.skin;
    }
}

TEST_F(TextRecordsTest, TextWithoutTitleKeysDrawsItsBodyAndFailsAtTheTitle)
{
    // There are no title keys and no gap keys: the title's record cannot be built, and both gaps
    // are 0.
    SkinFolder skin("MsgPanel.text.font = Sans-12\nMsgPanel.text.textColor = #000000\n"
                    "MsgPanel.text.backgroundColor = #0000FF\n");
    auto* text = new Message(CRect(0, 0, 300, 160));
    frame->addView(text);
    const char* lines[] = {"Body", "\n", "\x02Title", nullptr};
    // Creating the pieces needs no look yet, so the title can be added although its keys are
    // missing.
    text->setText(lines);
    EXPECT_NO_THROW(render("text-without-title-measured"));
    EXPECT_NO_THROW(render("text-without-title"));
    // The body starts at 2,2, so this pixel lies inside it and shows its blue background: the
    // broken title did not keep the body from being drawn.
    EXPECT_EQ(blue, pixel(3, 3));
    COffscreenContext context(300, 160);
    // View 1 is the title, because "\n" creates no view. Drawn directly instead of through
    // render(), its missing keys come out as an exception.
    EXPECT_THROW(text->getView(1)->draw(&context), Poco::NotFoundException);
}
