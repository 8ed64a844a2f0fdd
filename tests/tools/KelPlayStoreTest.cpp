// Kel.so in kel-play --gui buying from the stand-in preset service on
// loopback, driven through the X server as a musician would: a preset for
// sale made current by a click on its result, its "Buy this preset" link
// clicked with enough credits (the preset bought, the price display showing
// what a bought preset shows, the store panel making way for the help line),
// then a dearer preset whose link, with the credits left too few, opens the
// buy-credits page and buys nothing.
#include "support/PngPicture.h"
#include "KelPlayActions.h"
#include "X11Fixtures.h"
#include "editor/EditorSkinTest.h"

#include "core/KelConfiguration.h"
#include "editor/CurrentPresetPriceDisplayer.h"
#include "kel-preset-service/KelPresetService.h"
#include "support/DbHome.h"
#include "support/DesktopStandIns.h"
#include "support/EditorHome.h"
#include "support/PluginHome.h"
#include "support/ProgramRun.h"
#include "support/ShotPath.h"

#include <Poco/File.h>
#include <Poco/TemporaryFile.h>
#include <Poco/Util/PropertyFileConfiguration.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The stand-in service in this process, listening on loopback, with its
// data in a folder of its own.
struct StandInService {
    StandInService() : folder(Poco::TemporaryFile::tempName() + "/")
    {
        Poco::File(folder).createDirectories();
        service = std::make_unique<KelPresetService>(folder);
        service->start(0);
    }
    ~StandInService()
    {
        service->stop();
        service.reset();
        Poco::File(folder).remove(true);
    }
    // The first column of the first row of a query on the catalogue.
    std::string scalar(const std::string& sql) const { return DbHome::scalarFile(folder + "catalogue.s3db", sql); }

    std::string folder;
    std::unique_ptr<KelPresetService> service;
};

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// EditorHome online with the stand-in service under a user key, the
// desktop stand-ins on kel-play's PATH, an X server of the test's own; an
// off-screen frame of the editor over the default skin in this process.
class KelPlayStore : public EditorSkinTest {
protected:
    void SetUp() override
    {
        EditorSkinTest::SetUp();
        Poco::File(standIn.service->publicKeyPath()).copyTo(home.db().folder() + "server.pem");
        skin = new Poco::Util::PropertyFileConfiguration(home.skinFolder() + "skin.properties");
    }

    // A skin key's rectangle in the editor.
    Rect rectOf(const std::string& key) const
    {
        const auto pair = [&](const std::string& value, int& a, int& b) {
            a = std::stoi(value.substr(0, value.find('x')));
            b = std::stoi(value.substr(value.find('x') + 1));
        };
        Rect rect;
        int width = 0, height = 0;
        pair(skin->getString(key + ".position"), rect.left, rect.top);
        pair(skin->getString(key + ".size"), width, height);
        rect.right = rect.left + width;
        rect.bottom = rect.top + height;
        return rect;
    }
    static std::string point(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }
    // Actions making the preset named name current: typed into the search
    // box, its result (the only one) clicked, and the switch seen in the
    // plug-in's program name; then the editor idles to draw it.
    std::string makeCurrent(const std::string& name) const
    {
        const Rect list = rectOf("PresetSearchResultList");
        const std::string box = skin->getString("PresetSearchResultBox.size");
        const int x = list.left + std::stoi(box) / 2, y = list.top + std::stoi(box.substr(box.find('x') + 1)) / 2;
        return "+0 click TextSearchBox\n+0 wait idles 2\n+0 type " + name + "\n+0 click " + point(x, y) +
               "\n+0 wait name " + name + "\n+0 wait idles 2\n";
    }
    // A file kel-play waits for ("wait file") until the test makes it.
    std::string sign(const std::string& name) { return home.home().root() + "/" + name + ".sign"; }
    std::string paymentKey(Poco::UInt32 presetId)
    {
        return home.db().scalar("select ITEM_PAYMENT_KEY from ITEMS where ITEM_ID=" + std::to_string(presetId));
    }

    // kel-play --gui over the home for seconds with actions, after -c chunk
    // when one is given; the run's standard output.
    std::string play(const std::string& actions, int seconds, const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> arguments = {PluginHome::kelLibraryPath(), "--gui", "--skin", home.skinFolder(),
                                              "-s", std::to_string(seconds), "-o", home.home().root() + "/kel.wav",
                                              "--actions", actions};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const ProgramRun run = ProgramRun::start(PluginHome::playProgramPath(), arguments, home.home().root(), [&] {
            Poco::Process::Env environment = desktop.environment();
            environment["DISPLAY"] = server.display();
            return environment;
        }());
        EXPECT_EQ(run.code, 0) << run.errors << run.output;
        EXPECT_EQ(run.output.find("still running"), std::string::npos) << run.output;
        return run.output;
    }
    // A state chunk saved with "Pluck Lead 05" (EditorHome::forSale) current.
    std::string chunkWithPresetForSale()
    {
        const std::string chunk = home.home().root() + "/for-sale.chunk";
        play("0.5 wait idles 2\n" + makeCurrent("Pluck Lead 05") + "+0 end", 240, {"--save-chunk", chunk});
        return chunk;
    }

    XvfbServer server{1280, 800};
    StandInService standIn;
    EditorHome home{{"server.listenerURL: " + standIn.service->listenerURL(), "server.userKey: user-key",
                     "server.offlineMode: false", "server.httpRequestPause: 5", "server.httpMaxRetries: 3"}};
    DesktopStandIns desktop{home.home().root() + "/desktop"};
    Poco::AutoPtr<Poco::Util::PropertyFileConfiguration> skin;
    PresetBrowserEvents events;   // of the views drawn here; outlives the frame
};

} // namespace

// The user holds 7 cents. "Pluck Lead 05" (EditorHome::forSale) costs 5 at
// Kel and at the service: bought, 2 cents stay. "Pluck Pad 06"
// (EditorHome::inCart) costs 8: its link opens the buy-credits page. The
// help line is shot first, before any preset is current, with the pointer
// where the later shot has it.
TEST_F(KelPlayStore, EnoughCreditsBuyThePresetAndTooFewOpenTheBuyCreditsPage)
{
    ASSERT_TRUE(standIn.service->catalogue().exec(
        "INSERT INTO synths (id, name, unique_id) VALUES (600, 'KelTestSynth', 1263825713);"
        "INSERT INTO presets (id, synth, name, pricing, price) VALUES (704, 600, 'Pluck Lead 05', 1, 5);"
        "INSERT INTO users (id, user_key, credits) VALUES (1, 'user-key', 7)"));
    const Rect price = rectOf("CurrentPresetPriceDisplayer");
    const Rect panel = rectOf("BuyBox");
    ASSERT_EQ(skin->getString("HelpBox.position"), skin->getString("BuyBox.position"));
    ASSERT_EQ(skin->getString("HelpBox.size"), skin->getString("BuyBox.size"));
    // "Buy this preset", the row's first link, starts where the skin puts the panel's texts.
    const std::string buyThisPreset =
        point(panel.left + std::stoi(skin->getString("BuyBoxText.position")) + 20, (panel.top + panel.bottom) / 2);
    const std::string helpLine = shotPath("kel-play-store-help-line");
    const std::string before = shotPath("kel-play-store-for-sale");
    const std::string after = shotPath("kel-play-store-bought");
    const std::string tooFew = shotPath("kel-play-store-too-few-credits");

    // Each action follows the one before it. The first row waits for the
    // service to have been asked for the credits, each step after a link
    // for what the link asked of the service or the desktop.
    const std::string credited = sign("credited"), paid = sign("paid"), opened = sign("opened");
    const std::string actions = "0 click HelpBox\n+0 wait idles 2\n+0 shot " + helpLine + "\n+0 wait file " +
                                credited + "\n" + makeCurrent("Pluck Lead 05") + "+0 shot " + before +
                                "\n+0 click " + buyThisPreset + "\n+0 wait file " + paid +
                                "\n+0 wait idles 2\n+0 click HelpBox\n+0 wait idles 2\n+0 shot " + after + "\n" +
                                makeCurrent("Pluck Pad 06") + "+0 click " + buyThisPreset + "\n+0 wait file " +
                                opened + "\n+0 shot " + tooFew + "\n+0 end";
    ProgramRun run;
    std::thread player([&] {
        Poco::Process::Env environment = desktop.environment();
        environment["DISPLAY"] = server.display();
        run = ProgramRun::start(PluginHome::playProgramPath(),
                                {PluginHome::kelLibraryPath(), "--gui", "--skin", home.skinFolder(), "-s", "120", "-o",
                                 home.home().root() + "/kel.wav", "--actions", actions},
                                home.home().root(), environment);
    });
    const auto asked = [&](const std::string& command) {
        for (const KelPresetService::Request& request : standIn.service->requests())
            if (request.command == command)
                return true;
        return false;
    };
    // Bounds for a run that hangs; each sign is given in any case, so that
    // the run goes on to its end and the checks below say what is missing.
    EXPECT_TRUE(waitFor([&] { return asked("getCredits"); }, std::chrono::seconds(60)));
    Poco::File(credited).createFile();
    EXPECT_TRUE(waitFor([&] { return asked("buyPreset") && !paymentKey(EditorHome::forSale).empty(); },
                          std::chrono::seconds(60)));
    Poco::File(paid).createFile();
    EXPECT_TRUE(desktop.waitForPages(1, std::chrono::seconds(60)));
    Poco::File(opened).createFile();
    player.join();
    ASSERT_EQ(run.code, 0) << run.errors << run.output;
    EXPECT_EQ(run.output.find("still running"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("not done"), std::string::npos) << run.output;

    // One purchase, of the preset for sale: paid at the service, its payment
    // key in the home's database; the dearer preset is not bought.
    std::vector<std::string> purchases;
    for (const KelPresetService::Request& request : standIn.service->requests())
        if (request.command == "buyPreset" || request.command == "buySet")
            purchases.push_back(request.command + " " + request.members.objectMember("presetID").toText());
    EXPECT_EQ(std::vector<std::string>{"buyPreset " + std::to_string(EditorHome::forSale)}, purchases);
    EXPECT_EQ("2", standIn.scalar("select credits from users where id=1"));
    EXPECT_EQ(standIn.scalar("select payment_key from credits where preset=704"), paymentKey(EditorHome::forSale));
    EXPECT_FALSE(paymentKey(EditorHome::forSale).empty());
    EXPECT_EQ("", paymentKey(EditorHome::inCart));
    // The link with too few credits opened the buy-credits page, once.
    EXPECT_EQ(std::vector<std::string>{makerWebAddress + "/kel/buy-credits"}, desktop.openedPages());

    // Before the purchase the store row stands over the help line; after it
    // the help line is back as it was at the start.
    const PngPicture start(helpLine), forSale(before), bought(after);
    ASSERT_FALSE(start.pixels.empty());
    const auto differences = [](const PngPicture& a, const PngPicture& b, const Rect& r) {
        return a.differences(b, r.left, r.top, r.right, r.bottom);
    };
    EXPECT_EQ(0, differences(start, bought, panel)) << after;
    EXPECT_LT(0, differences(start, forSale, panel)) << before;

    // The price display shows "Bought" after the purchase, as the display
    // draws it here, and the price before it. Inside its border: the
    // corners blend with a backdrop this frame does not have.
    auto* display = new CurrentPresetPriceDisplayer(VSTGUI::CRect(price.left, price.top, price.right, price.bottom),
                                                    events);
    display->setText("Bought");
    frame->addView(display);
    render("kel-play-store-bought-drawn");
    int drawnDifferences = 0, beforeDifferences = 0;
    for (int y = price.top + 4; y < price.bottom - 4; ++y)
        for (int x = price.left + 4; x < price.right - 4; ++x) {
            const VSTGUI::CColor drawn = pixel(x, y);
            const std::uint32_t rgb = std::uint32_t(drawn.red) << 16 | std::uint32_t(drawn.green) << 8 | drawn.blue;
            drawnDifferences += bought.at(x, y) != rgb ? 1 : 0;
            beforeDifferences += forSale.at(x, y) != rgb ? 1 : 0;
        }
    EXPECT_EQ(0, drawnDifferences) << after;
    EXPECT_LT(0, beforeDifferences) << before;
}

namespace {

// The runs of columns of r where picture shows nothing but the colour at
// r's top-left corner, between the first and the last drawn column.
std::vector<int> blankRuns(const PngPicture& picture, const Rect& r)
{
    const std::uint32_t back = picture.at(r.left, r.top);
    std::vector<bool> drawn;
    for (int x = r.left; x < r.right; ++x) {
        bool any = false;
        for (int y = r.top; y < r.bottom && !any; ++y)
            any = picture.at(x, y) != back;
        drawn.push_back(any);
    }
    std::vector<int> runs;
    int run = -1;   // -1 before the first drawn column
    for (bool column : drawn) {
        if (column) {
            if (run > 0)
                runs.push_back(run);
            run = 0;
        } else if (run >= 0) {
            ++run;
        }
    }
    return runs;
}

} // namespace

// A state saved with a preset for sale current, restored before the window
// opens: the store row shows at the first opening and after a close and
// reopen, each link apart from its price; two Ctrl-clicks on the cart icon
// put the preset in the cart and take it out again, and the row's cart link
// follows both.
TEST_F(KelPlayStore, TheRowOfARestoredPresetShowsAtEachOpeningAndFollowsTheCart)
{
    const std::string chunk = chunkWithPresetForSale();
    ASSERT_TRUE(Poco::File(chunk).exists());
    const Rect panel = rectOf("BuyBox");
    const std::string opened = shotPath("kel-play-store-row-opened"), reopened = shotPath("kel-play-store-row-reopened");
    const std::string added = shotPath("kel-play-store-row-cart-added"),
                      removed = shotPath("kel-play-store-row-cart-removed");
    // Each action a pause after the one before it is done.
    play("0.5 shot " + opened + " idles 3\n+0.5 close\n+0.5 open\n+0.5 shot " + reopened +
             " idles 3\n+0.5 click ShopCartIcon ctrl\n+1 shot " + added +
             " idles 3\n+0.5 click ShopCartIcon ctrl\n+1 shot " + removed + " idles 3\n+0 end",
         240, {"-c", chunk});

    const PngPicture first(opened), again(reopened), more(added), fewer(removed);
    ASSERT_FALSE(first.pixels.empty());
    ASSERT_FALSE(again.pixels.empty());
    // The row at both openings: links, prices and credits drawn over the panel.
    EXPECT_EQ(0, first.differences(again, panel.left, panel.top, panel.right, panel.bottom)) << reopened;
    // "Buy this preset", "for 5 cts.", "Buy 1 presets in cart", "for 8 cts.",
    // then the credits at the right edge: the four blanks between texts are
    // wider than any blank between two words of one text.
    const std::vector<int> runs = blankRuns(first, panel);
    int wide = 0;
    for (int run : runs)
        wide += run >= 7 ? 1 : 0;
    EXPECT_EQ(4, wide) << opened;
    // The cart link grows by the preset and shrinks back to what it showed.
    EXPECT_LT(0, first.differences(more, panel.left, panel.top, panel.right, panel.bottom)) << added;
    EXPECT_EQ(0, first.differences(fewer, panel.left, panel.top, panel.right, panel.bottom)) << removed;
}

// A double click on the first control slider set to its right end by a
// click leaves it there, as the host's automation shows; then the options window
// at both ends of the refresh-rate slider, with the known synths listed with
// their counts.
TEST_F(KelPlayStore, ADoubleClickLeavesTheSlidersValueAndTheOptionsSliderEnds)
{
    const std::string chunk = chunkWithPresetForSale();
    const Rect options = rectOf("Options");
    const Rect rate = rectOf("Options.RefreshRateSlider");
    const int y = options.top + (rate.top + rate.bottom) / 2;
    const Rect slider = rectOf("ControlSlider.Slider1");
    const std::string opened = shotPath("kel-play-options-opened");
    const std::string high = shotPath("kel-play-options-slider-high"), low = shotPath("kel-play-options-slider-low");
    const std::string output = play(
        "0.5 click " + point(slider.right - 1, (slider.top + slider.bottom) / 2) +
            "\n+1 click ControlSlider.Slider1 double\n+0.5 click ConfigButton\n+1 shot " + opened +
            " idles 3\n+0.5 drag " + point(options.left + rate.left + 40, y) + " " +
            point(options.left + rate.right + 40, y) + "\n+0.5 shot " + high + " idles 3\n+0.5 drag " +
            point(options.left + rate.right - 12, y) + " " + point(options.left + rate.left - 40, y) +
            "\n+0.5 shot " + low + " idles 3\n+0 end",
        240, {"-c", chunk});
    EXPECT_NE(output.find("parameter 0 automated "), std::string::npos) << output;
    EXPECT_NE(output.find("last 1.0000, now 1.0000"), std::string::npos) << output;
    // The slider went from one end to the other in the open window.
    const PngPicture atHigh(high), atLow(low);
    ASSERT_FALSE(atHigh.pixels.empty());
    EXPECT_LT(0, atHigh.differences(atLow, options.left + rate.left, options.top + rate.top,
                                    options.left + rate.right, options.top + rate.bottom))
        << high;
}
