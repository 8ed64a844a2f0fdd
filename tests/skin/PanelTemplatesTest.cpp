// Panels, the message panel, check boxes and titled widgets over a skin:
// the panel keys, a message panel that closes only on its empty space, a
// check box's toggling and looks, and titles placed beside widgets or
// inside panels, one per widget.
#include "skin/ObjectWithTitle.h"
#include "skin/OptionsTitleClass.h"
#include "skin/Panel.h"
#include "skin/PanelNames.h"
#include "skin/SkinNames.h"
#include "skin/Slider.h"
#include "skin/TextEditVectorBox.h"
#include "skin/VectorCheckBox.h"

#include "GuiFixtures.h"
#include "support/SkinFolder.h"
#include "support/SkinnedFrameTest.h"

#include <Poco/Delegate.h>
#include <Poco/Exception.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

using namespace VSTGUI;
using namespace Vantor;

namespace {

// These match the skin text below, so a drawn pixel can be compared exactly: #FF0000, #0000FF,
// #00A000 (160 is hexadecimal A0) and #808080.
const CColor red(255, 0, 0), blue(0, 0, 255), green(0, 160, 0), grey(128, 128, 128);

// Each look under test has a colour of its own, so a single pixel tells which one was drawn: the
// check box is blue when plain, green when selected, red under the pointer. The message panel's
// border is red too but has width 0, which leaves the title as its red part.
// Options.UserKeyTextBox has no title key here; one test relies on that and another appends the
// key.
const char* panelSkin =
    "MsgPanel.position = 50x40\nMsgPanel.size = 400x300\nMsgPanel.backgroundColor = #0000FF\n"
    "MsgPanel.borderColor = #FF0000\nMsgPanel.radius = 0\nMsgPanel.borderWidth = 0\n"
    "MsgPanel.text.font = Sans-12\nMsgPanel.text.textColor = #000000\nMsgPanel.text.backgroundColor = none\n"
    "MsgPanel.Title.font = Sans-16-bold\nMsgPanel.Title.textColor = #FF0000\n"
    "MsgPanel.Title.backgroundColor = none\n"
    "Options.Title.font = Sans-12\nOptions.Title.textColor = #000000\nOptions.Title.backgroundColor = #808080\n"
    "Options.AutosortCheckBox.borderColor = #000000\nOptions.AutosortCheckBox.backgroundColor = #0000FF\n"
    "Options.AutosortCheckBox.backgroundColor.selected = #00A000\n"
    "Options.AutosortCheckBox.backgroundColor.hover = #FF0000\n"
    "Options.AutosortCheckBox.title = Sort automatically\n"
    "Options.AutosortCheckBox.title.position = 5x2\nOptions.AutosortCheckBox.title.size = 200x18\n"
    "Options.AvailableSynthsPanel.position = 20x30\nOptions.AvailableSynthsPanel.size = 300x200\n"
    "Options.AvailableSynthsPanel.backgroundColor = #FFFFFF\nOptions.AvailableSynthsPanel.borderColor = none\n"
    "Options.AvailableSynthsPanel.radius = 0\nOptions.AvailableSynthsPanel.borderWidth = 0\n"
    "Options.AvailableSynthsPanel.title = Synths\n"
    "Options.AvailableSynthsPanel.title.position = 5x2\nOptions.AvailableSynthsPanel.title.size = 200x18\n"
    "Options.UserKeyTextBox.borderColor = #000000\nOptions.UserKeyTextBox.backgroundColor = #FFFFFF\n"
    "Options.UserKeyTextBox.font = Sans-12\n";

using MessagePanel = GenericMessagePanel<MsgPanelName, MsgPanelNameTextClassName, MsgPanelTitleClassName>;
using CheckBox = VectorCheckBox<AutosortCheckBoxClassName>;
using TitledCheckBox = ObjectWithTitle<CheckBox, OptionsTitleClass>;
using TitledSynthsPanel = ObjectWithTitle<Panel<AvailableSynthsPanelName>, OptionsTitleClass>;
using TitledKeyBox = ObjectWithTitle<TextEditVectorBox<UserKeyTextBoxClassName>, OptionsTitleClass>;
using TitledSlider = ObjectWithTitle<Slider<BandwidthSliderClassName>, OptionsTitleClass>;

class Listener : public CControlListener {
public:
    void valueChanged(CControl* control) override { values.push_back(control->getValue()); }
    std::vector<float> values;
};

// Receives the panel's close event through a Poco delegate, so onClose must keep this exact
// signature. It stores the sender as a bare address, good only for comparison.
class Closer {
public:
    void onClose(const void* sender, const Poco::UInt64& value)
    {
        senders.push_back(sender);
        this->values.push_back(value);
    }
    std::vector<const void*> senders;
    std::vector<Poco::UInt64> values;
};

// The titles (labels of the options window) among the children of container.
std::vector<CView*> titlesIn(CViewContainer* container)
{
    // Looks at direct children only. A title inside a nested panel is not counted for the outer
    // container, which the tests use to tell the two placements apart.
    std::vector<CView*> titles;
    for (int32_t i = 0; i < container->getNbViews(); ++i)
        if (dynamic_cast<OptionsTitleClass*>(container->getView(i)))
            titles.push_back(container->getView(i));
    return titles;
}

// The right and bottom edges are excluded, and the match is exact: a pixel blended at a glyph's
// edge does not count, so text is found only where it has a fully covered pixel.
bool anyPixel(const COffscreenContext* image, const CRect& rect, const CColor& color)
{
    for (int y = static_cast<int>(rect.top); y < rect.bottom; ++y)
        for (int x = static_cast<int>(rect.left); x < rect.right; ++x)
            if (image->getPixel(x, y) == color)
                return true;
    return false;
}

// The odd width is useful for centring: a panel 400 wide leaves 601, half of which is 300.5, and
// the message panel is expected at 300.
class PanelTemplatesTest : public SkinnedFrameTest {
protected:
    PanelTemplatesTest() : SkinnedFrameTest(panelSkin, 1001, 700) {}
};

// Gives "left,top,right,bottom background border radius borderWidth" with the coordinates cut to
// whole numbers; the expected strings of the key test use this layout.
std::string panelText(const AbstractPanel& p)
{
    const CRect& r = p.getViewSize();
    return std::to_string(static_cast<int>(r.left)) + "," + std::to_string(static_cast<int>(r.top)) + "," +
           std::to_string(static_cast<int>(r.right)) + "," + std::to_string(static_cast<int>(r.bottom)) + " " +
           colorText(p.getBackgroundColor()) + " " + colorText(p.borderColor) + " " + std::to_string(p.radius) +
           " " + std::to_string(p.borderWidth);
}

} // namespace

TEST(PanelKeysTest, PanelReadsItsKeysAtConstruction)
{
    const std::string colours = "InfoPanel.backgroundColor = #0000FF\nInfoPanel.borderColor = none\n";
    // The first case leaves out the size and gets 1x1 at its position, 100,50 to 101,51; the
    // second leaves out the position and starts at 0,0. A width of 0x2 reads as 2, and the colour
    // none as white with alpha 0. Radius and background colour have no default: without them the
    // outcome is the error text.
    struct Case {
        std::string skin;
        const char* expected;
    } cases[] = {
        {colours + "InfoPanel.radius = 8\nInfoPanel.borderWidth = 0x2\nInfoPanel.position = 100x50\n",
         "100,50,101,51 0,0,255,255 255,255,255,0 8 2"},
        {colours + "InfoPanel.radius = 0\nInfoPanel.borderWidth = 1\nInfoPanel.size = 400x300\n",
         "0,0,400,300 0,0,255,255 255,255,255,0 0 1"},
        {colours + "InfoPanel.borderWidth = 1\n", "Not found: InfoPanel.radius"},
        {colours + "InfoPanel.radius = round\nInfoPanel.borderWidth = 1\n", "Syntax error: InfoPanel.radius"},
        {"InfoPanel.borderColor = none\nInfoPanel.radius = 0\nInfoPanel.borderWidth = 1\n",
         "Not found: InfoPanel.backgroundColor"},
    };
    for (const Case& c : cases) {
        SkinFolder skin(c.skin);
        // When the constructor throws, the new expression frees the storage itself, so the forget
        // calls are needed only on the path that returns text.
        EXPECT_EQ(c.expected, readOutcome([] {
                      auto* panel = new Panel<InfoPanelName>();
                      std::string text = panelText(*panel);
                      EXPECT_TRUE(panel->isTypeOf("Panel"));
                      EXPECT_TRUE(panel->isTypeOf("AbstractPanel"));
                      // The copy is an object of its own with its own reference, hence the two
                      // forget calls.
                      auto* copy = static_cast<AbstractPanel*>(panel->newCopy());
                      EXPECT_EQ(text, panelText(*copy));
                      copy->forget();
                      panel->forget();
                      return text;
                  }))
            << c.skin;
    }
}

TEST_F(PanelTemplatesTest, MessagePanelShowsItsTextInsideAndClosesOnlyOnEmptySpace)
{
    // Declared before the event, and so destroyed after it: the delegate keeps only a pointer to
    // this object.
    Closer closer;
    MessagePanel::CloseEvent closeEvent;
    closeEvent += Poco::delegate(&closer, &Closer::onClose);
    auto* panel = new MessagePanel(frame, &closeEvent);
    EXPECT_EQ(CRect(50, 40, 450, 340), panel->getViewSize());
    // The text lies in the panel's own coordinates, 10 inside each edge.
    EXPECT_EQ(CRect(10, 10, 390, 290), panel->text->getViewSize());
    EXPECT_EQ(panel, panel->text->getParentView());

    std::vector<std::string> log;
    auto* button = new RecordingView(CRect(0, 0, 20, 20), &log, "button", green);
    // The list mixes text and views: after the "\x01" entry comes the address of a view, cast to
    // fit the array, and the null pointer ends the list. The line that starts with "\x02" is the
    // title, looked for in red below.
    const char* lines[] = {"\x02Server unavailable", "\n", "Press", "\x01", reinterpret_cast<const char*>(button),
                           nullptr};
    panel->text->setText(lines);
    frame->setModalView(panel);
    // As modal view the panel leaves its skin position of 50x40 for the middle of the frame: (700
    // - 300) / 2 = 200 from the top, and 300 from the left.
    EXPECT_EQ(CRect(300, 200, 700, 500), panel->getViewSize());
    render("message-panel-measured");
    render("message-panel");
    // The title is drawn at the panel's top-left corner, inside the panel.
    EXPECT_TRUE(anyPixel(frame->getBackBuffer(), CRect(310, 210, 400, 240), red));
    EXPECT_FALSE(anyPixel(frame->getBackBuffer(), CRect(0, 0, 300, 700), red));

    // A click on empty space closes; one on a child that takes it does not.
    CRect b = button->getViewSize();
    // Frame coordinates: the panel's corner (300, 200), plus the text's inset of 10, plus the
    // button's place in the text, plus 2 to land inside it. The button's rectangle is read back
    // after drawing because the text, not the test, decides where it sits.
    CPoint onButton(300 + 10 + b.left + 2, 200 + 10 + b.top + 2), onEmpty(650, 450), onText(315, 215);
    EXPECT_EQ(kMouseEventHandled, frame->onMouseDown(onButton, kLButton));
    EXPECT_TRUE(closer.values.empty());
    auto presses = std::count_if(log.begin(), log.end(),
                                 [](const std::string& e) { return e.find(" down ") != std::string::npos; });
    EXPECT_EQ(1, presses);
    // onMouseDown takes its point by non-const reference, so a copy is passed and set again before
    // the second call.
    CPoint where = onEmpty;
    EXPECT_EQ(kMouseEventHandled, panel->onMouseDown(where, kLButton));
    where = onText;
    EXPECT_EQ(kMouseEventHandled, panel->onMouseDown(where, kRButton));
    // Two closes: the left click on empty space and the right click on the title. Plain text
    // therefore counts as empty space, and either button closes. The assertion stops the test here
    // because the lines below index the vector.
    ASSERT_EQ(2u, closer.values.size());
    EXPECT_EQ(0u, closer.values[0]);
    // Untyped pointers compare by raw address, and a base class part may lie at another address
    // than the whole object, so the frame is first cast to CView.
    EXPECT_EQ(static_cast<const void*>(static_cast<CView*>(frame)), closer.senders[0]);
    EXPECT_TRUE(panel->isTypeOf("myclass"));
    EXPECT_TRUE(panel->isTypeOf("Panel"));
    closeEvent -= Poco::delegate(&closer, &Closer::onClose);
    // The frame has to let go of the panel before the test gives up its own reference.
    frame->setModalView(nullptr);
    panel->forget();
}

TEST_F(PanelTemplatesTest, CheckBoxTogglesAndDrawsItsState)
{
    Listener listener;
    auto* box = new CheckBox(CRect(10, 10, 30, 30), &listener);
    frame->addView(box);
    EXPECT_EQ(0.f, box->getValue());
    CPoint in(20, 20);
    // A click turns the value v into 1 - v, with the left or the right button: 0.25 becomes 0.75.
    // Only a full 1 counts as selected, so 0.75 still draws the plain or the hover look. Selected
    // wins over hover, as "checked-hovered" stays green.
    struct Step {
        const char* name;
        float before;
        bool hovered;
        int32_t buttons;
        float after;
        const char* variant;
        CColor drawn;
    } steps[] = {
        {"check", 0.f, false, kLButton, 1.f, VARIANT_SELECTED, green},
        {"uncheck-right", 1.f, false, kRButton, 0.f, VARIANT_NONE, blue},
        {"checked-hovered", 0.f, true, kLButton, 1.f, VARIANT_SELECTED, green},
        {"partial", 0.25f, false, kLButton, 0.75f, VARIANT_NONE, blue},
        {"partial-hovered", 0.25f, true, kLButton, 0.75f, VARIANT_HOVER, red},
    };
    for (const Step& s : steps) {
        box->setValue(s.before);
        CPoint pointer = s.hovered ? in : CPoint(500, 500);
        // The hover state comes from the frame's mouse tracking, so the pointer is moved before
        // the click; (500, 500) is well outside the box.
        frame->onMouseMoved(pointer, 0);
        // Drops whatever the setup reported, so that the comparison below proves exactly one
        // notification per click.
        listener.values.clear();
        EXPECT_EQ(kMouseEventHandled, box->onMouseDown(in, s.buttons)) << s.name;
        EXPECT_FLOAT_EQ(s.after, box->getValue()) << s.name;
        EXPECT_EQ(std::vector<float>{s.after}, listener.values) << s.name;
        // Both sides are C strings, so this compares addresses: getVariantName must return the
        // VARIANT constant itself, not an equal text.
        EXPECT_EQ(s.variant, box->getVariantName()) << s.name;
        render(std::string("check-box-") + s.name);
        EXPECT_EQ(s.drawn, pixel(20, 20)) << s.name;
    }
    EXPECT_EQ(nullptr, box->getProperties(VARIANT_DISABLED));
    EXPECT_TRUE(box->isTypeOf("_parentClass"));
    EXPECT_TRUE(box->isTypeOf("VectorBox"));
}

TEST_F(PanelTemplatesTest, TitlesBesideWidgetsAndInsidePanelsOncePerWidget)
{
    auto* container = new CViewContainer(CRect(0, 0, 1001, 700));
    container->setBackgroundColor(kWhiteCColor);
    frame->addView(container);

    // Beside a widget: relative to its top-left corner, in its container.
    auto* box = new TitledCheckBox(CRect(30, 100, 50, 120), nullptr);
    container->addView(box);
    std::vector<CView*> titles = titlesIn(container);
    ASSERT_EQ(1u, titles.size());
    EXPECT_EQ(box->title, titles[0]);
    // The box's corner (30, 100) plus the title position 5x2 gives (35, 102); the size 200x18
    // gives the far corner (235, 120).
    EXPECT_EQ(CRect(35, 102, 235, 120), titles[0]->getViewSize());
    EXPECT_EQ("Sort automatically", static_cast<OptionsTitleClass*>(titles[0])->text);
    render("titled-check-box-measured");
    render("titled-check-box");
    EXPECT_TRUE(anyPixel(frame->getBackBuffer(), CRect(35, 102, 60, 118), grey));

    // Inside a panel: relative to the panel.
    auto* panel = new TitledSynthsPanel();
    container->addView(panel);
    ASSERT_EQ(1u, titlesIn(panel).size());
    // The panel sits at 20x30, yet that offset does not appear here: the title is a child of the
    // panel and uses its coordinates.
    EXPECT_EQ(CRect(5, 2, 205, 20), panel->title->getViewSize());
    EXPECT_EQ(1u, titlesIn(container).size());

    // Attached again after a removal: still one title each.
    box->remember();
    container->removeView(box);
    // The title outlives the removal of its box: the container still holds the very same view.
    // Adding the box again must therefore not leave a second one beside it.
    EXPECT_EQ(titles, titlesIn(container));
    container->addView(box);
    EXPECT_EQ(1u, titlesIn(container).size());
    panel->remember();
    container->removeView(panel);
    container->addView(panel);
    EXPECT_EQ(1u, titlesIn(panel).size());
    // Attaching an attached widget makes none.
    CView* before = box->title;
    // Calls the hook directly, without a removal in between; the title must stay the same object,
    // not just the same in number.
    box->attached(container);
    EXPECT_EQ(before, box->title);
    EXPECT_EQ(1u, titlesIn(container).size());

    EXPECT_TRUE(box->isTypeOf("ChildObjectCreator"));
    EXPECT_TRUE(box->isTypeOf("_myClass"));
    EXPECT_TRUE(panel->isTypeOf("CViewContainer"));

    // No title key: no title, and a removal releases nothing.
    auto* key = new TitledKeyBox(CRect(400, 100, 500, 120));
    container->addView(key);
    EXPECT_EQ(nullptr, key->title);
    EXPECT_EQ(1u, titlesIn(container).size());
    EXPECT_TRUE(container->removeView(key));
}

TEST(TitledWidgetKeysTest, TitleRectangleErrorsLeaveTheAttachment)
{
    SkinFolder skin("Options.BandwidthSlider.title = Bandwidth\nOptions.BandwidthSlider.title.size = 10 x 2\n");
    auto* container = new CViewContainer(CRect(0, 0, 100, 100));
    auto* slider = new TitledSlider(CRect(0, 0, 50, 10));
    // The container is in no frame yet, so adding the slider does not attach it and its title keys
    // are still unread. The bad size, with spaces around the x, shows up only at the attached call
    // below.
    container->addView(slider);
    EXPECT_EQ(nullptr, slider->title);   // not attached: no title yet
    EXPECT_EQ("Syntax error: Options.BandwidthSlider.title.size", readOutcome([&] {
                  container->attached(nullptr);
                  return std::string("attached");
              }));
    // The exception cut the attachment short; removed is called to undo it before the last
    // reference goes.
    container->removed(nullptr);
    container->forget();
}

TEST_F(PanelTemplatesTest, TitlesOfTheOptionsWindowShareOneLook)
{
    // Must come before the key box is added, since the title keys are read on attachment. Without
    // a size the title starts as 1x1, and the offset of -20 puts it above the box: 100 - 20 = 80.
    skin->write("skin.properties", std::string(panelSkin) +
                                       "Options.UserKeyTextBox.title = User key\n"
                                       "Options.UserKeyTextBox.title.position = (0, -20)\n");
    auto* container = new CViewContainer(CRect(0, 0, 1001, 700));
    frame->addView(container);
    auto* box = new TitledCheckBox(CRect(30, 100, 50, 120), nullptr);
    auto* key = new TitledKeyBox(CRect(400, 100, 600, 120));
    container->addView(box);
    container->addView(key);
    ASSERT_TRUE(box->title && key->title);
    EXPECT_EQ(CRect(400, 80, 401, 81), key->title->getViewSize());
    auto* boxTitle = static_cast<OptionsTitleClass*>(box->title);
    auto* keyTitle = static_cast<OptionsTitleClass*>(key->title);
    // Equal pointers, not just equal values: both titles use one shared record.
    EXPECT_EQ(boxTitle->getProperties(VARIANT_NONE), keyTitle->getProperties(VARIANT_NONE));
    render("options-titles-measured");
    render("options-titles");
    // The last column of each label is past its text: the shared background.
    for (CView* title : {box->title, key->title}) {
        // Read after the drawings, because the key box's title began 1 high: the pixel at top + 1
        // belongs to it only once drawing has given it a larger size.
        const CRect& r = title->getViewSize();
        EXPECT_EQ(grey, pixel(static_cast<int>(r.right) - 1, static_cast<int>(r.top) + 1)) << r;
    }
}
