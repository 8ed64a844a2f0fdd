// Text links and the web-page opener: a link that opens its address on a
// press of any button, links that fire an event of the instance's block, the addresses the opener refuses, and the default
// opener handing the address to xdg-open as one argument (a script of the
// test's own stands in for xdg-open).
#include "core/KelConfiguration.h"
#include "editor/TextLink.h"
#include "editor/TextLinkUrl.h"
#include "editor/TextLinkWithEvent.h"
#include "plugin/PresetBrowserEvents.h"
#include "platform/os/WebPageOpener.h"

#include "GuiFixtures.h"
#include "support/EventRecorder.h"
#include "support/SkinnedFrameTest.h"
#include "support/TempHome.h"
#include "support/TextFixtures.h"

#include <Poco/Environment.h>
#include <Poco/File.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>

#include <sys/wait.h>

using namespace VSTGUI;
using namespace Vantor;

namespace {

const char* linkSkin = "TextLink.borderColor = none\nTextLink.backgroundColor = none\nTextLink.font = Sans-12\n"
                       "TextLink.foregroundColor = #0000FF\n";

// Puts a recording opener in for the test's time.
class RecordingOpener {
public:
    RecordingOpener() : previous(os::installWebPageOpener(recorder)) {}
    ~RecordingOpener() { os::installWebPageOpener(previous); }
    std::shared_ptr<os::RecordingWebPageOpener> recorder = std::make_shared<os::RecordingWebPageOpener>();

private:
    std::shared_ptr<os::WebPageOpener> previous;
};

// PATH set for the test's time.
class PathSetting {
public:
    explicit PathSetting(const std::string& path) : previous(Poco::Environment::get("PATH", ""))
    {
        Poco::Environment::set("PATH", path);
    }
    ~PathSetting() { Poco::Environment::set("PATH", previous); }

private:
    std::string previous;
};

class TextLinkTest : public SkinnedFrameTest {
protected:
    TextLinkTest() : SkinnedFrameTest(linkSkin) {}
};

} // namespace

TEST_F(TextLinkTest, UrlLinkOpensItsAddressOnAnyButtonAndSizesToItsText)
{
    RecordingOpener opener;
    const std::string address = makerWebAddress + "/kel";
    auto* link = new TextLinkUrl(CRect(20, 30, 21, 31), "the product page", address);
    frame->addView(link);
    render("text-link-measured");
    EXPECT_EQ(measuredText(CRect(20, 30, 21, 31), "Sans-12", "the product page"), link->getViewSize());
    render("text-link");

    for (int32_t buttons : {int32_t(kLButton), int32_t(kRButton), int32_t(kLButton | kShift | kControl)}) {
        CPoint inside(25, 35);
        EXPECT_EQ(kMouseDownEventHandledButDontNeedMovedOrUpEvents, frame->onMouseDown(inside, buttons));
    }
    EXPECT_EQ((std::vector<std::string>{address, address, address}), opener.recorder->opened());
    EXPECT_TRUE(link->isTypeOf("TextLinkUrl"));
    EXPECT_TRUE(link->isTypeOf("TextLink"));

    // The plain link takes the press and opens nothing.
    auto* plain = new TextLink(CRect(20, 60, 120, 80), "plain");
    frame->addView(plain);
    CPoint onPlain(25, 65);
    EXPECT_EQ(kMouseDownEventHandledButDontNeedMovedOrUpEvents, frame->onMouseDown(onPlain, kLButton));
    EXPECT_EQ(3u, opener.recorder->opened().size());
}

TEST_F(TextLinkTest, EventLinksFireTheirEventWithTheLinkAsSenderOnAPressOfAnyButton)
{
    PresetBrowserEvents events;
    EventRecorder recorder(&events);
    auto* preset = new IdLink("Buy this preset", &events.buyPresetRequested, 704);
    auto* page = new SignalLink("Buy credits", &events.buyCreditsPageRequested);
    for (auto [link, rect] : {std::make_pair<CView*, CRect>(preset, CRect(10, 10, 200, 30)),
                              std::make_pair<CView*, CRect>(page, CRect(10, 40, 200, 60))}) {
        link->setViewSize(rect);
        link->setMouseableArea(rect);
    }
    frame->addView(preset);
    frame->addView(page);
    const struct {
        CView* link;
        CPoint where;
        std::string line;
    } cases[] = {{preset, CPoint(15, 15), "buyPresetRequested 704"}, {page, CPoint(15, 45), "buyCreditsPageRequested"}};
    for (const auto& c : cases) {
        for (int32_t buttons : {int32_t(kLButton), int32_t(kRButton), int32_t(kLButton | kShift | kControl),
                                int32_t(kLButton | kDoubleClick)}) {
            recorder.clear();
            CPoint where = c.where;
            EXPECT_EQ(kMouseDownEventHandledButDontNeedMovedOrUpEvents, frame->onMouseDown(where, buttons));
            // Fired by the press itself, before any release.
            ASSERT_EQ((std::vector<std::string>{c.line}), recorder.lines()) << buttons;
            EXPECT_EQ(dynamic_cast<const void*>(c.link), recorder.all().front().sender);
        }
        EXPECT_TRUE(c.link->isTypeOf("TextLinkWithEvent"));
        EXPECT_TRUE(c.link->isTypeOf("TextLink"));
    }

    // A copy fires the same event with the same value, as its own sender.
    auto* copy = static_cast<IdLink*>(preset->newCopy());
    recorder.clear();
    copy->fire();
    EXPECT_EQ((std::vector<std::string>{"buyPresetRequested 704"}), recorder.lines());
    EXPECT_EQ(static_cast<const void*>(copy), recorder.all().front().sender);
    copy->forget();
}

TEST(WebPageOpenerTest, OnlyPlainWebAddressesReachTheOpener)
{
    RecordingOpener opener;
    const struct {
        std::string address;
        bool opened;
    } cases[] = {
        {"http://www.vantor-audio.example/kel", true},
        {"https://www.vantor-audio.example/kel/buy-credits?from=kel&x=$(id);y", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"-x", false},
        {"--help", false},
        {"", false},
        {"https://", false},
        {"http:///etc/passwd", false},
        {"HTTP://upper.example", false},
        {" https://lead.example", false},
        {"https://a.example/\nhttps://b.example", false},
        {"https://a.example/\r", false},
        {"https://a.example/ b", false},
        {"https://a.example/\x7f", false},
        {"xhttps://a.example", false},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        EXPECT_EQ(c.opened, os::openWebPage(c.address)) << c.address;
        if (c.opened)
            expected.push_back(c.address);
    }
    EXPECT_EQ(expected, opener.recorder->opened());
}

TEST(WebPageOpenerTest, DefaultOpenerHandsTheAddressToXdgOpenAsOneArgument)
{
    TempHome home(false);
    const std::string folder = home.root() + "/bin";
    Poco::File(folder).createDirectories();
    const std::string record = home.root() + "/argv";
    // Writes its argument count, then each argument on a line, and renames
    // the file into place when complete.
    TempHome::writeFile(folder + "/xdg-open",
                        "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" + record +
                            ".part'\nmv '" + record + ".part' '" + record + "'\n");
    Poco::File(folder + "/xdg-open").setExecutable(true);
    auto previous = os::installWebPageOpener(nullptr);

    // A shell would split, expand or unquote this; xdg-open must see it as written.
    const std::string address = "https://www.vantor-audio.example/kel?a=1&b=$(id);c='d'|e`f`*";
    {
        PathSetting path(folder + ":/usr/bin:/bin");
        EXPECT_TRUE(os::openWebPage(address));
    }
    // Nothing is left for Kel to reap: xdg-open is no child of Kel's.
    errno = 0;
    EXPECT_EQ(-1, waitpid(-1, nullptr, WNOHANG));
    EXPECT_EQ(ECHILD, errno);
    // xdg-open runs detached from Kel; wait for its record.
    for (int i = 0; i < 3000 && !Poco::File(record).exists(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ("1\n" + address + "\n", TempHome::readFile(record));

    // Without xdg-open: a logged failure.
    {
        PathSetting path(home.root() + "/nothing-here");
        EXPECT_FALSE(os::openWebPage(address));
    }
    os::installWebPageOpener(previous);
}
