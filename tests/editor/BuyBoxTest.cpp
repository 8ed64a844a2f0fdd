// The store panel in Kel's editor over the editor home: the row a preset for
// sale gets at each level of credits (link texts, prices, the event each link
// fires), its layout after the sizing draws, the credits line, hiding and
// releasing, purchases that run off the GUI thread, selection events from
// task threads, long and Japanese names, failing queries, and purchases
// over loopback from the stand-in preset service.
#include "HomeEditorFixture.h"

#include "core/KelConfiguration.h"
#include "core/KelDB.h"
#include "editor/BuyBox.h"
#include "editor/BuyBoxCreditsText.h"
#include "editor/HelpBox.h"
#include "editor/TextLink.h"
#include "platform/gui/DrawableText.h"
#include "platform/gui/GuiQueue.h"
#include "kel-preset-service/KelPresetService.h"
#include "support/EventRecorder.h"
#include "sync/KelServerInterface.h"

#include <Poco/File.h>
#include <Poco/TemporaryFile.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace VSTGUI;

namespace {

// The text of a link, a price or the credits.
std::string textOf(CView* view)
{
    if (auto* box = dynamic_cast<Vantor::TextVectorBox<TextLinkName>*>(view))
        return box->text;
    if (auto* box = dynamic_cast<Vantor::TextVectorBox<BuyBoxTextName>*>(view))
        return box->text;
    return "?";
}

const std::set<std::string> storeEvents = {"buyPresetRequested", "buySetRequested", "buyCartRequested",
                                           "buyCreditsPageRequested"};

class BuyBoxTest : public HomeEditorTest {
protected:
    void SetUp() override
    {
        HomeEditorTest::SetUp();
        DbHome& data = home->db();
        // The preset for sale at 250 cents, in the set (250 cents, by Ada);
        // the cart holds one preset of 100 cents.
        data.exec("update ITEMS set ITEM_PRICE=250 where ITEM_ID=" + std::to_string(EditorHome::forSale));
        data.exec("insert into ATTRIBUTES_MAP (ITEM_ID, ATTRIBUTE_ID) values (" + std::to_string(EditorHome::forSale) +
                  ", " + std::to_string(EditorHome::setBank) + ")");
        data.exec("update SETS set PRICE=250, DESIGNER_ID=" + std::to_string(EditorHome::ada));
        data.exec("update ITEMS set ITEM_PRICE=100 where ITEM_ID=" + std::to_string(EditorHome::inCart));
        ASSERT_TRUE(openEditor());
        box = find<BuyBox>(frame(), "BuyBox");
        ASSERT_NE(box, nullptr);
    }

    void setCredits(Poco::Int32 credits)
    {
        KelPluginEventHub::creditsChanged.notify(this, credits);
        Vantor::gui::GuiQueue::instance().drain();
    }
    // A second preset of 1 cent joins the cart.
    void growCart()
    {
        KelDB::instance()->_sqlite3_exec("update ITEMS set ITEM_PRICE=1 where ITEM_ID=" +
                                         std::to_string(EditorHome::firstTone + 1));
        KelDB::instance()->_sqlite3_exec("insert into ATTRIBUTES_MAP (ITEM_ID, ATTRIBUTE_ID) values (" +
                                         std::to_string(EditorHome::firstTone + 1) + ", 20006)");
    }
    std::vector<std::string> rowTexts() const
    {
        std::vector<std::string> texts;
        for (int32_t i = 0; i < box->getNbViews(); ++i)
            texts.push_back(textOf(box->getView(i)));
        return texts;
    }
    // The store events a press of buttons on view fires, purchases waited for
    // (the hub's forward of a purchase, with the same sender, counts once).
    std::vector<std::string> eventsOfPress(CView* view, int32_t buttons = kLButton)
    {
        EventRecorder recorder(&kel->events);
        clickOn(view, buttons);
        box->getPurchases()->wait();
        Vantor::gui::GuiQueue::instance().drain();
        std::vector<std::string> lines;
        for (const EventRecorder::Event& event : recorder.all())
            if (storeEvents.count(event.name) && event.sender == dynamic_cast<const void*>(view)) {
                const std::string line = event.name + (event.payload.empty() ? "" : " " + event.payload);
                if (lines.empty() || lines.back() != line)
                    lines.push_back(line);
            }
        return lines;
    }

    // The columns of the frame where view drew other than the panel's
    // background: first and last, in frame coordinates (-1 for none).
    std::pair<int, int> inkColumns(CView* view) const
    {
        CPoint topLeft(view->getViewSize().left, view->getViewSize().top);
        box->localToFrame(topLeft);
        const int left = int(topLeft.x), top = int(topLeft.y);
        const int width = int(view->getViewSize().getWidth()), height = int(view->getViewSize().getHeight());
        const CColor back = box->getBackgroundColor();
        std::pair<int, int> ink(-1, -1);
        for (int x = left; x < left + width; ++x)
            for (int y = top; y < top + height; ++y)
                if (frame()->getBackBuffer()->getPixel(x, y) != back) {
                    if (ink.first < 0)
                        ink.first = x;
                    ink.second = x;
                    break;
                }
        return ink;
    }

    BuyBox* box = nullptr;
};

} // namespace

TEST_F(BuyBoxTest, RowAtEachLevelOfCreditsAndTheEventsItsLinksFire)
{
    const std::string bundle = "Buy Ada Lind's Test Chunks 'Studio Set' Bundle ";
    const std::string page = "buyCreditsPageRequested";
    const std::string preset = "buyPresetRequested " + std::to_string(EditorHome::forSale);
    const std::string set = "buySetRequested " + std::to_string(EditorHome::set);
    const struct {
        Poco::Int32 credits;
        bool biggerCart;
        std::vector<std::string> texts;
        std::vector<std::string> events;   // of each link, in row order
    } cases[] = {
        {0, false,
         {"Buy this preset", "for 250 cts.", bundle, "for 2.50$", "Buy 1 presets in cart", "for 100 cts.",
          "Credits: 0 cts"},
         {page, page, "buyCartRequested"}},
        {250, false,
         {"Buy this preset", "for 250 cts.", bundle, "for 2.50$", "Buy 1 presets in cart", "for 100 cts.",
          "Credits: 2.50 $"},
         {preset, set, "buyCartRequested"}},
        {1000, true,
         {"Buy this preset", "for 250 cts.", bundle, "for 2.50$", "Buy 2 presets in cart", "for 1.01 $.",
          "Credits: 10.00 $"},
         {preset, set, "buyCartRequested"}},
        // Not known yet: too few for anything.
        {-1, true,
         {"Buy this preset", "for 250 cts.", bundle, "for 2.50$", "Buy 2 presets in cart", "for 1.01 $.",
          "Credits: -1 cts"},
         {page, page, "buyCartRequested"}},
    };
    selectPreset(EditorHome::forSale);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.credits);
        if (c.biggerCart)
            growCart();
        setCredits(c.credits);
        kel->events.presetForSaleSelected.notify(this, EditorHome::forSale);
        render("store-row");
        ASSERT_TRUE(box->isVisible());
        EXPECT_EQ(c.texts, rowTexts());
        for (size_t link = 0; link < c.events.size(); ++link) {
            const size_t opened = pages->opened().size();
            EXPECT_EQ(std::vector<std::string>{c.events[link]}, eventsOfPress(box->getView(int32_t(2 * link))))
                << c.texts[2 * link];
            // The credits page opens; a purchase leaves the link as it was.
            EXPECT_EQ(opened + (c.events[link] == page ? 1u : 0u), pages->opened().size());
            EXPECT_EQ(0.f, static_cast<CControl*>(box->getView(int32_t(2 * link)))->getValue());
        }
    }
}

TEST_F(BuyBoxTest, PresetInNoBundleWithAnEmptyCartGivesLinkPriceAndCredits)
{
    KelDB::instance()->_sqlite3_exec("delete from ATTRIBUTES_MAP where ATTRIBUTE_ID=20006");
    KelDB::instance()->_sqlite3_exec("delete from ATTRIBUTES_MAP where ATTRIBUTE_ID=" +
                                     std::to_string(EditorHome::setBank) +
                                     " and ITEM_ID=" + std::to_string(EditorHome::forSale));
    setCredits(100);
    selectPreset(EditorHome::forSale);
    render("store-row-alone");
    EXPECT_EQ((std::vector<std::string>{"Buy this preset", "for 250 cts.", "Credits: 100 cts"}), rowTexts());
}

TEST_F(BuyBoxTest, FailingQueriesAreLoggedAndLeaveTheirLinksOut)
{
    selectPreset(EditorHome::forSale);
    KelDB::instance()->_sqlite3_exec("alter table SETS rename to SETS_GONE");
    KelDB::instance()->_sqlite3_exec("alter table ITEMS rename column ITEM_PRICE to PRICE_GONE");
    kel->events.presetForSaleSelected.notify(this, EditorHome::forSale);
    render("store-row-failed-queries");
    EXPECT_EQ((std::vector<std::string>{"Buy this preset", "for 250 cts.", "Credits: 0 cts"}), rowTexts());
    EXPECT_FALSE(home->home().logLines("*** KelDBBase::_sqlite3_exec: no such table: sets").empty());
    EXPECT_FALSE(home->home().logLines("*** KelDBBase::_sqlite3_exec: no such column: i.item_price").empty());
}

TEST_F(BuyBoxTest, RowClosesUpAfterSizingAndCreditsKeepToTheRightEdge)
{
    selectPreset(EditorHome::forSale);
    // Two rebuilds in a row leave one row.
    kel->events.presetForSaleSelected.notify(this, EditorHome::forSale);
    render("store-row-layout");
    ASSERT_EQ(7, box->getNbViews());
    const auto checkRow = [this] {
        for (int32_t i = 1; i + 1 < box->getNbViews(); ++i) {
            const CRect before = box->getView(i - 1)->getViewSize(), now = box->getView(i)->getViewSize();
            EXPECT_GT(now.left, before.right) << textOf(box->getView(i));
            EXPECT_EQ(before.top, now.top) << textOf(box->getView(i));
            EXPECT_GT(now.getWidth(), 1) << "not measured: " << textOf(box->getView(i));
            // Each text stands clear of the one before, by more than the
            // blank its own letters leave: "Buy this preset  for 250 cts.".
            const int lastInk = inkColumns(box->getView(i - 1)).second, firstInk = inkColumns(box->getView(i)).first;
            ASSERT_GE(lastInk, 0) << textOf(box->getView(i - 1));
            ASSERT_GE(firstInk, 0) << textOf(box->getView(i));
            EXPECT_GE(firstInk - lastInk - 1, 5) << textOf(box->getView(i - 1)) << "|" << textOf(box->getView(i));
        }
        EXPECT_EQ(box->getWidth(), box->getCreditsText()->getViewSize().right);
    };
    checkRow();
    const double shortCredits = box->getCreditsText()->getViewSize().getWidth();

    // A longer credits text grows to the left.
    setCredits(123456);
    render("store-row-long-credits");
    EXPECT_EQ("Credits: 1234.56 $", box->getCreditsText()->text);
    EXPECT_GT(box->getCreditsText()->getViewSize().getWidth(), shortCredits);
    checkRow();
}

// The row follows the presets added to the cart and taken out of it by the
// cart icon's Ctrl-click while the preset stays current.
TEST_F(BuyBoxTest, TheCartLinkFollowsTheCart)
{
    selectPreset(EditorHome::forSale);
    render("store-row-cart-before");
    ASSERT_EQ(7, box->getNbViews());
    ASSERT_EQ("Buy 1 presets in cart", textOf(box->getView(4)));
    auto* cart = find<CView>(frame(), "ShopCartIcon");
    ASSERT_NE(cart, nullptr);
    const struct {
        const char* link;
        const char* price;
    } steps[] = {{"Buy 2 presets in cart", "for 3.50 $."}, {"Buy 1 presets in cart", "for 100 cts."}};
    for (const auto& step : steps) {
        clickOn(cart, kLButton | kControl);
        Vantor::gui::GuiQueue::instance().drain();
        render("store-row-cart-followed");
        ASSERT_EQ(7, box->getNbViews());
        EXPECT_EQ(step.link, textOf(box->getView(4)));
        EXPECT_EQ(step.price, textOf(box->getView(5)));
    }
}

// A preset for sale made current while no window is open shows its row when
// the window opens, and again in each window opened after it.
TEST_F(BuyBoxTest, EachOpeningBuildsTheRowOfTheCurrentPreset)
{
    closeEditor();
    selectPreset(EditorHome::forSale);
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        ASSERT_TRUE(openEditor());
        render("store-row-at-opening");
        box = find<BuyBox>(frame(), "BuyBox");
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());
        ASSERT_GE(box->getNbViews(), 2);
        EXPECT_EQ("Buy this preset", textOf(box->getView(0)));
        EXPECT_FALSE(editor->getHelpBox()->isVisible());
        closeEditor();
    }
}

TEST_F(BuyBoxTest, FreeAndBoughtPresetsHideThePanelAndReleaseItsRow)
{
    for (auto* notForSale : {&kel->events.freePresetSelected, &kel->events.boughtPresetSelected}) {
        selectPreset(EditorHome::forSale);
        render("store-row-before-hiding");
        ASSERT_TRUE(box->isVisible());
        ASSERT_FALSE(editor->getHelpBox()->isVisible());
        notForSale->notify(this, EditorHome::forSale);
        EXPECT_FALSE(box->isVisible());
        EXPECT_EQ(0, box->getNbViews());
        EXPECT_EQ(nullptr, box->getCreditsText());
        // The released credits line follows the credits no more.
        setCredits(7);
        render("store-row-hidden");
    }
    // A copy of the panel follows no selection.
    auto* copy = static_cast<BuyBox*>(box->newCopy());
    kel->events.presetForSaleSelected.notify(this, EditorHome::forSale);
    EXPECT_EQ(0, copy->getNbViews());
    EXPECT_TRUE(copy->isTypeOf("BuyBox"));
    copy->forget();

    // Selecting them for real does the same, and the help line comes back.
    selectPreset(EditorHome::forSale);
    selectPreset(EditorHome::bought);
    EXPECT_FALSE(box->isVisible());
    EXPECT_TRUE(editor->getHelpBox()->isVisible());
}

TEST_F(BuyBoxTest, CreditsLineFollowsCreditsChangedWhileTheLinksKeepTheirTargets)
{
    selectPreset(EditorHome::forSale);
    const struct {
        Poco::Int32 credits;
        const char* text;
    } cases[] = {{100, "Credits: 100 cts"}, {101, "Credits: 1.01 $"}, {0, "Credits: 0 cts"}, {-1, "Credits: -1 cts"}};
    for (const auto& c : cases) {
        setCredits(c.credits);
        EXPECT_EQ(c.text, box->getCreditsText()->text);
    }
    // The row was built with 0 credits: the preset link still opens the page.
    EXPECT_EQ(std::vector<std::string>{"buyCreditsPageRequested"}, eventsOfPress(box->getView(0)));
}

TEST_F(BuyBoxTest, OnlyALeftPressBuysWhileLinksToThePageTakeAnyButton)
{
    setCredits(1000);
    selectPreset(EditorHome::forSale);
    render("store-row-rich");
    for (int32_t link : {0, 2, 4})
        for (int32_t buttons : {int32_t(kRButton), int32_t(kMButton), int32_t(kRButton | kControl)})
            EXPECT_TRUE(eventsOfPress(box->getView(link), buttons).empty()) << textOf(box->getView(link));

    setCredits(0);
    kel->events.presetForSaleSelected.notify(this, EditorHome::forSale);
    render("store-row-poor");
    EXPECT_EQ(std::vector<std::string>{"buyCreditsPageRequested"}, eventsOfPress(box->getView(0), kRButton));
}

TEST_F(BuyBoxTest, PurchasesRunOnPurchaseThreadsWhileTheLinkShowsThatItWorks)
{
    // Threads in the name: ThreadSanitizer runs it. A service that answers
    // only when the test lets it.
    std::mutex lock;
    std::condition_variable changed;
    bool answer = false;
    std::thread::id purchaseThread;
    struct Slow {
        std::mutex& lock;
        std::condition_variable& changed;
        bool& answer;
        std::thread::id& thread;
        void onBuy(const void*, const unsigned int&)
        {
            std::unique_lock<std::mutex> guard(lock);
            thread = std::this_thread::get_id();
            changed.wait(guard, [this] { return answer; });
        }
    } slow{lock, changed, answer, purchaseThread};
    kel->events.buyPresetRequested += Poco::delegate(&slow, &Slow::onBuy);

    setCredits(1000);
    selectPreset(EditorHome::forSale);
    render("store-row-buying");
    auto* link = static_cast<CControl*>(box->getView(0));
    EventRecorder recorder(&kel->events);
    clickOn(link);
    // The click has returned while the purchase waits; the link shows it works
    // and takes no second purchase meanwhile.
    EXPECT_EQ(1.f, link->getValue());
    clickOn(link);
    clickOn(box->getView(2));
    render("store-row-buying-shown");
    {
        std::lock_guard<std::mutex> guard(lock);
        answer = true;
    }
    changed.notify_all();
    box->getPurchases()->wait();
    EXPECT_NE(std::this_thread::get_id(), purchaseThread);
    // The block's event, then the hub's it is forwarded to.
    EXPECT_EQ((std::vector<std::string>{std::to_string(EditorHome::forSale), std::to_string(EditorHome::forSale)}),
              recorder.payloads("buyPresetRequested"));
    EXPECT_TRUE(recorder.of("buySetRequested").empty());
    EXPECT_EQ(1.f, link->getValue());
    Vantor::gui::GuiQueue::instance().drain();
    EXPECT_EQ(0.f, link->getValue());
    kel->events.buyPresetRequested -= Poco::delegate(&slow, &Slow::onBuy);
}

TEST_F(BuyBoxTest, SelectionsFromTaskThreadsRebuildAtTheNextDrain)
{
    // Threads in the name: ThreadSanitizer runs it.
    selectPreset(EditorHome::firstTone);
    ASSERT_FALSE(box->isVisible());
    std::thread task([this] {
        kel->events.presetForSaleSelected.notify(nullptr, EditorHome::forSale);
        KelPluginEventHub::creditsChanged.notify(nullptr, 250);
    });
    task.join();
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(0, box->getNbViews());
    Vantor::gui::GuiQueue::instance().drain();
    EXPECT_TRUE(box->isVisible());
    ASSERT_NE(nullptr, box->getCreditsText());
    EXPECT_EQ("Credits: 2.50 $", box->getCreditsText()->text);

    // The last of a burst decides; the credits line follows at the drain.
    std::thread burst([this] {
        kel->events.presetForSaleSelected.notify(nullptr, EditorHome::forSale);
        kel->events.boughtPresetSelected.notify(nullptr, EditorHome::forSale);
        KelPluginEventHub::creditsChanged.notify(nullptr, 5);
    });
    burst.join();
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ("Credits: 2.50 $", box->getCreditsText()->text);
    Vantor::gui::GuiQueue::instance().drain();
    EXPECT_FALSE(box->isVisible());
}

TEST_F(BuyBoxTest, LongJapaneseAndMissingNamesAreClippedOrLeftOutAndTheCreditsStayReadable)
{
    const std::string longName(500, 'W');
    const struct {
        std::string designer, synth, set, shot;
    } cases[] = {{longName, longName, longName, "store-row-long-names"},
                 {"山田太郎", "テスト音源", "夏のセット", "store-row-japanese"},
                 {"", "Test Chunks", "Studio Set", "store-row-no-designer"}};
    setCredits(12345);
    selectPreset(EditorHome::forSale);
    for (const auto& c : cases) {
        for (auto [id, name] : {std::make_pair(EditorHome::ada, c.designer),
                                std::make_pair(Poco::UInt32(SwitchHome::chunkSynth), c.synth),
                                std::make_pair(EditorHome::setBank, c.set)})
            {
                KelDBBase::AttributeRecord record;
                record.attributeId = id;
                record.name = name;
                record.typeId = KelDB::instance()->attributeInfo(id).typeId;
                ASSERT_TRUE(KelDB::instance()->addAttribute(record, false));
            }
        kel->events.presetForSaleSelected.notify(this, EditorHome::forSale);
        render(c.shot);
        // A text is cut to what a line can show; a set of no known designer
        // is named without one.
        const std::string owner = c.designer.empty() ? "" : c.designer + "'s ";
        EXPECT_EQ(Vantor::gui::drawableText("Buy " + owner + c.synth + " '" + c.set + "' Bundle "),
                  textOf(box->getView(2)));
        const CRect credits = box->getCreditsText()->getViewSize();
        EXPECT_EQ(box->getWidth(), credits.right);
        EXPECT_GT(credits.left, 0);
        // The credits line is drawn over whatever runs under it.
        const CColor fill = box->getCreditsText()->getProperties(Vantor::VARIANT_NONE)->backgroundColor;
        CPoint corner(credits.left + 1, credits.top + 1);
        box->localToFrame(corner);
        EXPECT_EQ(fill, frame()->getBackBuffer()->getPixel(int(corner.x), int(corner.y)));
    }
}

namespace {

// The store panel buying over loopback from the stand-in preset service,
// whose user holds the credits a test gives.
class BuyBoxPurchaseTest : public BuyBoxTest {
protected:
    void SetUp() override
    {
        serviceFolder = Poco::TemporaryFile::tempName() + "/";
        Poco::File(serviceFolder).createDirectories();
        service = std::make_unique<KelPresetService>(serviceFolder);
        service->start(0);
        settings = {"server.listenerURL: " + service->listenerURL(), "server.userKey: user-key",
                    "server.httpRequestPause: 5", "server.httpMaxRetries: 3"};
        BuyBoxTest::SetUp();
        Poco::File(service->publicKeyPath()).copyTo(home->db().folder() + "server.pem");
        // The preset at the price Kel knows (250), on the test instrument.
        ASSERT_TRUE(service->catalogue().exec(
            "INSERT INTO synths (id, name, unique_id) VALUES (600, 'KelTestSynth', 1263825713);"
            "INSERT INTO presets (id, synth, name, pricing, price) VALUES (704, 600, 'Pluck Lead 05', 1, 250)"));
        KelServerInterface::instance()->KelHttpClient::setOnline(true);
    }
    void TearDown() override
    {
        BuyBoxTest::TearDown();
        service->stop();
        Poco::File(serviceFolder).remove(true);
    }
    // The user's credits at the service, then asked for as going online does.
    void serviceCredits(int credits)
    {
        ASSERT_TRUE(service->catalogue().exec("INSERT INTO users (id, user_key, credits) VALUES (1, 'user-key', " +
                                              std::to_string(credits) + ")"));
        ASSERT_TRUE(KelServerInterface::instance()->getCredits());
        Vantor::gui::GuiQueue::instance().drain();
    }
    std::string paymentKey()
    {
        return home->db().scalar("select ITEM_PAYMENT_KEY from ITEMS where ITEM_ID=" +
                                 std::to_string(EditorHome::forSale));
    }
    size_t purchaseRequests()
    {
        size_t count = 0;
        for (const KelPresetService::Request& request : service->requests())
            count += request.command == "buyPreset" ? 1 : 0;
        return count;
    }

    std::string serviceFolder;
    std::unique_ptr<KelPresetService> service;
};

} // namespace

TEST_F(BuyBoxPurchaseTest, EnoughCreditsBuyThePresetAndThePanelMakesWayForTheHelpLine)
{
    serviceCredits(1000);
    selectPreset(EditorHome::forSale);
    render("store-row-before-purchase");
    ASSERT_TRUE(box->isVisible());
    ASSERT_EQ("Credits: 10.00 $", box->getCreditsText()->text);
    clickOn(box->getView(0));
    box->getPurchases()->wait();
    Vantor::gui::GuiQueue::instance().drain();
    render("store-row-after-purchase");
    EXPECT_EQ(1u, purchaseRequests());
    EXPECT_FALSE(paymentKey().empty());
    EXPECT_EQ(750, KelConfiguration::instance()->credits.load());
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(0, box->getNbViews());
    EXPECT_TRUE(editor->getHelpBox()->isVisible());
    EXPECT_TRUE(pages->opened().empty());
}

TEST_F(BuyBoxPurchaseTest, TooFewCreditsOpenTheBuyCreditsPageAndBuyNothing)
{
    serviceCredits(249);
    selectPreset(EditorHome::forSale);
    render("store-row-too-few-credits");
    clickOn(box->getView(0));
    box->getPurchases()->wait();
    Vantor::gui::GuiQueue::instance().drain();
    EXPECT_EQ(std::vector<std::string>{makerWebAddress + "/kel/buy-credits"}, pages->opened());
    EXPECT_EQ(0u, purchaseRequests());
    EXPECT_TRUE(paymentKey().empty());
    EXPECT_TRUE(box->isVisible());
}

TEST_F(BuyBoxPurchaseTest, APurchaseTheServiceRefusesBuysNothingAndTheLinkComesBack)
{
    serviceCredits(1000);
    selectPreset(EditorHome::forSale);
    render("store-row-refused");
    service->registerCommand("buyPreset", [](const KelPresetService::Request&, picojson::object& reply) {
        reply["retcode"] = picojson::value(false);
        reply["errmsg"] = picojson::value(std::string("refused"));
    });
    auto* link = static_cast<CControl*>(box->getView(0));
    clickOn(link);
    box->getPurchases()->wait();
    Vantor::gui::GuiQueue::instance().drain();
    EXPECT_EQ(1u, purchaseRequests());
    EXPECT_TRUE(paymentKey().empty());
    EXPECT_EQ(1000, KelConfiguration::instance()->credits.load());
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(0.f, link->getValue());
}
