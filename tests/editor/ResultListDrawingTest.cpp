// What the result boxes draw, by pixels of the editor's frame over a full
// home: one box per result of the page, the rating stars in each of their
// cases, the price column, the pulsing state message, long and Japanese
// names, an empty database, and a skin whose result records cannot be built.
// The pictures are left in <build>/gui-shots/result-*.png.
#include "ResultListFixture.h"

#include "core/KelDBContext.h"
#include "editor/PresetBrowserVstiEditor.h"
#include "platform/gui/CFontDesc.h"
#include "platform/gui/CFrame.h"
#include "platform/gui/COffscreenContext.h"
#include "platform/gui/PlatformFont.h"
#include "toolkit/GlowManager.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

using namespace VSTGUI;
using Text = Vantor::PresetSearchResultLook::Text<Vantor::VARIANT_NONE>;
using SelectedText = Vantor::PresetSearchResultLook::Text<Vantor::VARIANT_SELECTED>;
using Look = PresetSearchResultBox::GlobalProperties;

namespace {

// How far a is from b, channel by channel.
int distance(const CColor& a, const CColor& b)
{
    return std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue);
}

// Which of the named colours pixel is, blended over background at some
// coverage (anti-aliased edges): the one that explains it best; "" when
// the pixel is the background.
std::string blendOf(const CColor& pixel, const CColor& background,
                    const std::vector<std::pair<std::string, CColor>>& colours)
{
    if (distance(pixel, background) < 24)
        return "";
    std::string best;
    double bestResidual = 1e9;
    for (const auto& named : colours) {
        const double dr = named.second.red - background.red, dg = named.second.green - background.green,
                     db = named.second.blue - background.blue;
        const double pr = pixel.red - background.red, pg = pixel.green - background.green,
                     pb = pixel.blue - background.blue;
        const double length = dr * dr + dg * dg + db * db;
        if (length == 0)
            continue;
        const double coverage = std::min(1.0, std::max(0.0, (pr * dr + pg * dg + pb * db) / length));
        const double residual = std::fabs(pr - coverage * dr) + std::fabs(pg - coverage * dg) +
                                std::fabs(pb - coverage * db);
        if (coverage > 0.3 && residual < bestResidual) {
            bestResidual = residual;
            best = named.first;
        }
    }
    return bestResidual < 30 ? best : "?";
}

// The moments of the glow: the test advances it tick by tick through a
// manager without a timer, put in place of the process's for the test.
class ManualGlow {
public:
    ManualGlow() : slot(Vantor::GlowManager::instance(true)), previous(*slot) { *slot = &manager; }
    ~ManualGlow() { *slot = previous; }
    Vantor::GlowManager manager{false};

private:
    Vantor::GlowManager** slot;
    Vantor::GlowManager* previous;
};

} // namespace

class ResultList : public ResultListTest {
protected:
    // What star k of the preset's box shows, "" for nothing, else
    // "on", "off" or "entered", followed by " filled" when its centre is.
    std::string star(Poco::UInt32 presetId, int k)
    {
        const Look* look = Look::get();
        const bool current = kel->context->currentPresetId.load() == presetId;
        const Vantor::PresetSearchResultTextProperties& text =
            current ? static_cast<const Vantor::PresetSearchResultTextProperties&>(*SelectedText::get())
                    : static_cast<const Vantor::PresetSearchResultTextProperties&>(*Text::get());
        const std::vector<std::pair<std::string, CColor>> colours = {{"on", text.starRatingsOnColor},
                                                                     {"off", text.starRatingsOffColor},
                                                                     {"entered", text.starRatingsEnteredColor}};
        // The star stands in the middle of its area, 10 pixels tall; the
        // background shows at the area's top left corner.
        const CRect& area = look->starAreas[static_cast<size_t>(k)];
        const CPoint middle = at(presetId, (area.left + area.right) / 2, (area.top + area.bottom) / 2);
        const CPoint corner = at(presetId, area.left, area.top);
        const CColor background = pixel(corner.x, corner.y);
        std::string seen;
        int inked = -1;
        // Within 4 pixels of the middle: a stroked star reaches 5.3 to the
        // side, where its neighbour's ink begins.
        for (int dy = -5; dy <= 5; ++dy)
            for (int dx = -4; dx <= 4; ++dx) {
                const CColor p = pixel(middle.x + dx, middle.y + dy);
                const int ink = distance(p, background);
                if (ink > inked) {
                    inked = ink;
                    seen = blendOf(p, background, colours);
                }
            }
        if (seen.empty())
            return "";
        const std::string centre = blendOf(pixel(middle.x, middle.y), background, colours);
        return centre == seen ? seen + " filled" : seen;
    }
    std::vector<std::string> stars(Poco::UInt32 presetId)
    {
        std::vector<std::string> seen;
        for (int k = 0; k < 5; ++k)
            seen.push_back(star(presetId, k));
        return seen;
    }
    // The frame's pixels as drawn now.
    struct Shot {
        int width = 0;
        std::vector<CColor> pixels;
        CColor at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
    };
    Shot snapshot()
    {
        idle(2);
        const COffscreenContext& drawn = *frame()->getBackBuffer();
        Shot shot;
        shot.width = drawn.getWidth();
        for (int y = 0; y < drawn.getHeight(); ++y)
            for (int x = 0; x < drawn.getWidth(); ++x)
                shot.pixels.push_back(drawn.getPixel(x, y));
        return shot;
    }
    // The pixels of area (frame coordinates) in a shot, row by row.
    static std::vector<CColor> pixelsOf(const Shot& shot, const CRect& area)
    {
        std::vector<CColor> seen;
        for (int y = static_cast<int>(area.top); y < area.bottom; ++y)
            for (int x = static_cast<int>(area.left); x < area.right; ++x)
                seen.push_back(shot.at(x, y));
        return seen;
    }
    // The area of the preset's box in frame coordinates.
    CRect frameArea(Poco::UInt32 presetId, const CRect& area)
    {
        const CPoint corner = at(presetId, area.left, area.top);
        return CRect(corner.x, corner.y, corner.x + area.getWidth(), corner.y + area.getHeight());
    }
};

TEST_F(ResultList, OneBoxPerResultOfThePageAndAClickLoadsIt)
{
    ASSERT_TRUE(openEditor());
    const std::vector<Poco::UInt32> page = pageIds();
    ASSERT_EQ(page.size(), 20u);
    EXPECT_EQ(list()->getBoxCount(), 20);
    const Poco::UInt32 chosen = page[3];
    render("result-list");

    press(centreOf(chosen), kLButton);
    idle(2);
    EXPECT_EQ(recorder->payloads("presetSelectRequested"), (std::vector<std::string>{std::to_string(chosen)}));
    EXPECT_EQ(kel->context->currentPresetId.load(), chosen);
    render("result-list-current");
    // The current row draws the lower frame of its background and the selected record.
    EXPECT_EQ(boxOf(chosen)->getValue(), 1.f);
}

TEST_F(ResultList, StarsShowTheUsersRatingElseTheServicesRounded)
{
    ASSERT_TRUE(openEditor());
    const std::vector<Poco::UInt32> page = pageIds();
    const Poco::UInt32 current = page[0];
    makeCurrent(current);
    struct Case {
        const char* what;
        Poco::UInt32 preset;
        float server;
        float local;
        std::vector<std::string> stars;
    };
    const std::string on = "on", off = "off";
    const Case cases[] = {
        {"server 3.4: three outlined stars on", page[1], 3.4f, 0, {on, on, on, off, off}},
        {"server 3.5: four", page[2], 3.5f, 0, {on, on, on, on, off}},
        {"rated 2 by the user: filled, two on", page[3], 3.5f, 2,
         {"on filled", "on filled", "off filled", "off filled", "off filled"}},
        {"unrated: none", page[4], 0, 0, {"", "", "", "", ""}},
        {"unrated current row: five off", current, 0, 0, {off, off, off, off, off}},
    };
    for (const Case& c : cases)
        editRow(c.preset, [&c](KelDBBase::PresetResult& row) {
            row.serverRating = c.server;
            row.localRating = c.local;
        });
    list()->invalid();
    render("result-stars");
    for (const Case& c : cases)
        EXPECT_EQ(stars(c.preset), c.stars) << c.what;
}

TEST_F(ResultList, ClickedStarsOfTheCurrentPresetRequestTheRating)
{
    ASSERT_TRUE(openEditor());
    const Poco::UInt32 current = pageIds()[1];
    makeCurrent(current);
    editRow(current, [](KelDBBase::PresetResult& row) { row.localRating = 3; });
    const Look* look = Look::get();
    const auto centreOfStar = [&](int k) {
        const CRect& area = look->starAreas[static_cast<size_t>(k)];
        return at(current, (area.left + area.right) / 2, (area.top + area.bottom) / 2);
    };
    recorder->clear();
    press(centreOfStar(2), kLButton);
    EXPECT_TRUE(recorder->of("presetRatingRequested").empty()) << "the rating it has already";
    EXPECT_TRUE(recorder->of("presetSelectRequested").empty());

    // Hovering a star of the current row shows it in the entered colour.
    move(centreOfStar(4));
    render("result-star-hovered");
    EXPECT_EQ(star(current, 4), "entered filled");
    EXPECT_EQ(star(current, 3), "off filled");

    press(centreOfStar(4), kLButton);
    EXPECT_EQ(recorder->payloads("presetRatingRequested"),
              (std::vector<std::string>{std::to_string(current) + ",3,5"}));
}

// Each star is drawn in the middle of its click area: the five stars a
// rated row shows, found as blobs of the on colour, stand at the areas'
// middles, and a click at the middle of each drawn star of the current row
// stores the rating of that star.
TEST_F(ResultList, EachStarIsDrawnWhereItsClickRatesIt)
{
    ASSERT_TRUE(openEditor());
    const std::vector<Poco::UInt32> page = pageIds();
    const Poco::UInt32 current = page[1], rated = page[2];
    makeCurrent(current);
    editRow(rated, [](KelDBBase::PresetResult& row) { row.localRating = 5; });
    list()->invalid();
    render("result-stars-centred");

    const Look* look = Look::get();
    const CColor on = Text::get()->starRatingsOnColor;
    const CRect first = look->starAreas[0], last = look->starAreas[4];
    // The lower half of the stars' strip, with a margin of a star's radius
    // on each side: there the stars stand apart, while their side points
    // above nearly touch.
    const int left = static_cast<int>(first.left) - 6, right = static_cast<int>(last.right) + 6;
    const int top = static_cast<int>((first.top + first.bottom) / 2), bottom = static_cast<int>(first.bottom) + 2;
    const CColor background = pixel(at(rated, left, top).x, at(rated, left, top).y);
    const int width = right - left, height = bottom - top;
    std::vector<int> blob(static_cast<size_t>(width * height), -1);
    // Mostly the on colour: the stars' tips, where neighbours nearly touch, are not.
    const auto inked = [&](int x, int y) {
        const CPoint p = at(rated, left + x, top + y);
        return blendOf(pixel(p.x, p.y), background, {{"on", on}}) == "on" &&
               distance(pixel(p.x, p.y), background) * 4 >= distance(on, background) * 3;
    };
    // 4-connected blobs of the on colour: their horizontal middles in box coordinates.
    std::vector<double> middles;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (blob[static_cast<size_t>(y * width + x)] >= 0 || !inked(x, y))
                continue;
            const int id = static_cast<int>(middles.size());
            std::vector<std::pair<int, int>> todo{{x, y}};
            blob[static_cast<size_t>(y * width + x)] = id;
            double sum = 0;
            int count = 0;
            while (!todo.empty()) {
                const auto [px, py] = todo.back();
                todo.pop_back();
                sum += px + 0.5;
                ++count;
                for (const auto& [nx, ny] : {std::pair<int, int>{px + 1, py}, {px - 1, py}, {px, py + 1}, {px, py - 1}})
                    if (nx >= 0 && ny >= 0 && nx < width && ny < height &&
                        blob[static_cast<size_t>(ny * width + nx)] < 0 && inked(nx, ny)) {
                        blob[static_cast<size_t>(ny * width + nx)] = id;
                        todo.emplace_back(nx, ny);
                    }
            }
            middles.push_back(count >= 4 ? left + sum / count : -1000);
        }
    middles.erase(std::remove(middles.begin(), middles.end(), -1000.0), middles.end());
    std::sort(middles.begin(), middles.end());
    ASSERT_EQ(middles.size(), 5u) << "five separate stars";
    for (size_t k = 0; k < 5; ++k) {
        const CRect& area = look->starAreas[k];
        EXPECT_NEAR(middles[k], (area.left + area.right) / 2, 1.0) << "star " << k + 1;
    }

    // Clicks at the middles of the current row's drawn stars, in turn.
    for (int k = 0; k < 5; ++k) {
        const CRect& area = look->starAreas[static_cast<size_t>(k)];
        press(at(current, middles[static_cast<size_t>(k)], (area.top + area.bottom) / 2), kLButton);
        idle();
        EXPECT_EQ(home.db().scalar("select cast(LOCAL_RATINGS as integer) from USER_RATINGS where ITEM_ID = " +
                                   std::to_string(current)),
                  std::to_string(k + 1))
            << "a click on star " << k + 1;
    }
}

namespace {

// Which pixels of area (frame coordinates) carry ink of colour over the
// blank shot's pixels, at a coverage of a third or more.
std::vector<bool> inkOver(const std::vector<CColor>& drawn, const std::vector<CColor>& blank, const CColor& colour)
{
    std::vector<bool> ink;
    for (size_t i = 0; i < drawn.size(); ++i) {
        const int full = std::max(1, distance(colour, blank[i]));
        ink.push_back(distance(drawn[i], blank[i]) * 3 >= full);
    }
    return ink;
}

// The same for text drawn alone, white on black, in font, aligned in a
// rectangle of area's size.
std::vector<bool> inkOf(const char* text, CFontDesc* font, const CRect& area, CHoriTxtAlign align)
{
    const int width = static_cast<int>(area.getWidth()), height = static_cast<int>(area.getHeight());
    COffscreenContext image(width, height);
    image.setFillColor(kBlackCColor);
    image.drawRect(CRect(0, 0, width, height), kDrawFilled);
    image.setFont(font);
    image.setFontColor(kWhiteCColor);
    image.drawString(text, CRect(0, 0, width, height), align, true);
    std::vector<bool> ink;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ink.push_back(distance(image.getPixel(x, y), kBlackCColor) * 3 >= 765);
    return ink;
}

int mismatches(const std::vector<bool>& a, const std::vector<bool>& b)
{
    int differing = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        differing += a[i] != b[i];
    return differing + static_cast<int>(std::max(a.size(), b.size()) - std::min(a.size(), b.size()));
}

int inked(const std::vector<bool>& ink)
{
    return static_cast<int>(std::count(ink.begin(), ink.end(), true));
}

} // namespace

TEST_F(ResultList, ThePriceColumnShowsTheStoreState)
{
    ASSERT_TRUE(openEditor());
    const std::vector<Poco::UInt32> page = pageIds();
    const Poco::UInt32 current = page[1];
    makeCurrent(current);
    const Look* look = Look::get();
    // The pointer rests over the current row's price.
    move(at(current, (look->priceArea.left + look->priceArea.right) / 2, (look->priceArea.top + look->priceArea.bottom) / 2));
    struct Case {
        const char* what;
        Poco::UInt32 preset;
        int policy;
        bool untagged;
        const char* paymentKey;
        bool mine;
        const char* text;   // "" for nothing
        bool buyIt;
    };
    const Case cases[] = {
        {"free and untagged", page[0], 0, true, "", false, "*", false},
        {"free and tagged", page[2], 0, false, "", false, "", false},
        {"bought", page[3], 1, false, "pk", false, "Bought", false},
        {"for sale", page[4], 1, false, "", false, "7c", false},
        {"for sale, current, under the pointer", current, 1, false, "", false, "Buy it", true},
    };
    const auto blankAll = [&] {
        for (const Case& c : cases)
            editRow(c.preset, [](KelDBBase::PresetResult& row) {
                row.pricingPolicy = 0;
                row.untagged = false;
            });
        list()->invalid();
    };
    blankAll();
    const Shot blank = snapshot();
    for (const Case& c : cases)
        editRow(c.preset, [&c](KelDBBase::PresetResult& row) {
            row.pricingPolicy = c.policy;
            row.untagged = c.untagged;
            row.paymentKey = c.paymentKey;
            row.mine = c.mine;
            row.price = 7;
        });
    list()->invalid();
    render("result-prices");
    const Shot drawn = snapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CRect area = frameArea(c.preset, look->priceArea);
        const auto& text = c.preset == current ? static_cast<const Vantor::PresetSearchResultTextProperties&>(*SelectedText::get())
                                               : static_cast<const Vantor::PresetSearchResultTextProperties&>(*Text::get());
        const std::vector<bool> ink = inkOver(pixelsOf(drawn, area), pixelsOf(blank, area), text.priceForegroundColor);
        const std::vector<bool> expected =
            inkOf(c.text, c.buyIt ? look->buyItFont : look->detailsFont, look->priceArea, kRightText);
        EXPECT_LE(mismatches(ink, expected), 4) << "inked " << inked(ink) << ", expected " << inked(expected);
        if (*c.text) {
            EXPECT_GT(inked(expected), 0);
        }
    }

    // The user's own preset is never offered to buy: its price shows.
    editRow(current, [](KelDBBase::PresetResult& row) {
        row.mine = true;
        row.pricingPolicy = 0;
    });
    list()->invalid();
    const Shot mineBlank = snapshot();
    editRow(current, [](KelDBBase::PresetResult& row) { row.pricingPolicy = 1; });
    list()->invalid();
    const Shot mine = snapshot();
    const CRect area = frameArea(current, look->priceArea);
    const std::vector<bool> ink =
        inkOver(pixelsOf(mine, area), pixelsOf(mineBlank, area), SelectedText::get()->priceForegroundColor);
    EXPECT_LE(mismatches(ink, inkOf("7c", look->detailsFont, look->priceArea, kRightText)), 4);
}

TEST_F(ResultList, StateMessagesPulseWhileTheyShowAndUploadingWins)
{
    ManualGlow glow;
    ASSERT_TRUE(openEditor());
    const std::vector<Poco::UInt32> page = pageIds();
    const Poco::UInt32 uploading = page[0], downloading = page[1], both = page[2];
    const Look* look = Look::get();
    for (Poco::UInt32 id : {uploading, downloading, both})
        editRow(id, [](KelDBBase::PresetResult& row) { row.serverRating = 5; });
    list()->invalid();
    const Shot plain = snapshot();
    editRow(uploading, [](KelDBBase::PresetResult& row) { row.uploadingId = -1; });
    editRow(downloading, [](KelDBBase::PresetResult& row) { row.status = 3; });
    editRow(both, [](KelDBBase::PresetResult& row) {
        row.uploadingId = -1;
        row.status = 3;
    });
    list()->invalid();
    render("result-state-messages");
    const Shot bright = snapshot();
    const CColor colour = Text::get()->infoMessageForegroundColor;
    struct Case {
        Poco::UInt32 preset;
        const char* text;
    };
    for (const Case& c : {Case{uploading, "uploading..."}, Case{downloading, "downloading"}, Case{both, "uploading..."}}) {
        SCOPED_TRACE(c.text);
        const CRect area = frameArea(c.preset, look->infoMessageArea);
        const std::vector<bool> ink = inkOver(pixelsOf(bright, area), pixelsOf(plain, area), colour);
        EXPECT_LE(mismatches(ink, inkOf(c.text, look->infoMessageFont, look->infoMessageArea, kRightText)), 4);
        EXPECT_EQ(stars(c.preset), std::vector<std::string>(5, "")) << "no stars beside a state message";
    }
    EXPECT_EQ(glow.manager.entryCount(), 3u);
    // Both messages show whole.
    COffscreenContext measure(10, 10);
    measure.setFont(look->infoMessageFont);
    for (const char* message : {"uploading...", "downloading"})
        EXPECT_LE(measure.getStringWidth(message), look->infoMessageArea.getWidth()) << message;

    // Half way up the glow the text is half as strong.
    for (int tick = 0; tick < 5; ++tick)
        glow.manager.tick();
    list()->invalid();
    const Shot dim = snapshot();
    const CRect area = frameArea(downloading, look->infoMessageArea);
    const auto strongest = [&](const Shot& shot) {
        int most = 0;
        const std::vector<CColor> drawn = pixelsOf(shot, area), under = pixelsOf(plain, area);
        for (size_t i = 0; i < drawn.size(); ++i)
            most = std::max(most, distance(drawn[i], under[i]));
        return most;
    };
    const int full = strongest(bright), half = strongest(dim);
    EXPECT_GT(half, full / 3);
    EXPECT_LT(half, full * 2 / 3);

    // Once the states are over the boxes leave the glow manager.
    for (Poco::UInt32 id : {uploading, downloading, both})
        editRow(id, [](KelDBBase::PresetResult& row) {
            row.uploadingId = 0;
            row.status = 1;
        });
    list()->invalid();
    render("result-state-messages-over");
    glow.manager.tick();
    EXPECT_EQ(glow.manager.entryCount(), 0u);
    EXPECT_EQ(stars(downloading), std::vector<std::string>(5, "on"));
}

TEST_F(ResultList, LongAndJapaneseNamesStayInTheirTitleArea)
{
    ASSERT_TRUE(openEditor());
    const Poco::UInt32 named = pageIds()[2];
    const Look* look = Look::get();
    editRow(named, [](KelDBBase::PresetResult& row) {
        row.name = "Short";
        row.serverRating = 4;
        row.pricingPolicy = 1;
        row.price = 9;
    });
    list()->invalid();
    const Shot shortName = snapshot();
    editRow(named, [](KelDBBase::PresetResult& row) { row.name = std::string(250, 'W') + std::string(250, 'i'); });
    list()->invalid();
    render("result-long-name");
    const Shot longName = snapshot();
    PresetSearchResultBox* box = boxOf(named);
    const CRect whole = frameArea(named, CRect(0, 0, box->getWidth(), box->getHeight()));
    const CRect title = frameArea(named, look->titleArea);
    int outside = 0;
    for (int y = static_cast<int>(whole.top); y < whole.bottom; ++y)
        for (int x = static_cast<int>(whole.left); x < whole.right; ++x)
            if (!title.pointInside(CPoint(x, y)) && shortName.at(x, y) != longName.at(x, y))
                ++outside;
    EXPECT_EQ(outside, 0) << "the price, the stars and the synth are drawn as beside a short name";

    // "Warm pad, warm" in katakana and kanji.
    const std::string japanese = "\xE3\x82\xA6\xE3\x82\xA9\xE3\x83\xBC\xE3\x83\xA0 \xE3\x83\x91\xE3\x83\x83\xE3\x83\x89 "
                                 "\xE6\x9A\x96\xE3\x81\x8B\xE3\x81\x84";
    editRow(named, [&japanese](KelDBBase::PresetResult& row) { row.name = japanese; });
    list()->invalid();
    render("result-japanese-name");
    PangoLayout* layout = Text::get()->font->getPlatformFont()->createLayout(japanese.data(), japanese.size(), true);
    EXPECT_EQ(pango_layout_get_unknown_glyphs_count(layout), 0);
    g_object_unref(layout);
    const Shot drawn = snapshot();
    const std::vector<bool> ink =
        inkOver(pixelsOf(drawn, title), pixelsOf(longName, title), Text::get()->foregroundColor);
    EXPECT_GT(inked(ink), 40) << "the glyphs are drawn";
}

// A skin whose result boxes miss their details font.
class ResultListBrokenSkin : public ResultListTest {
protected:
    void SetUp() override
    {
        const std::string path = home.skinFolder() + "skin.properties";
        std::ifstream in(path);
        std::string kept, line;
        while (std::getline(in, line))
            if (line.compare(0, 32, "PresetSearchResultBox.detailsFon") != 0)
                kept += line + "\n";
        in.close();
        std::ofstream(path) << kept;
        ResultListTest::SetUp();
    }
};

TEST_F(ResultListBrokenSkin, BoxesDrawNothingAndTheFailureIsLoggedOnce)
{
    ASSERT_TRUE(openEditor());
    const Poco::UInt32 first = pageIds()[0];
    render("result-broken-skin");
    list()->invalid();
    render("result-broken-skin");
    press(centreOf(first), kLButton);
    EXPECT_TRUE(recorder->of("presetSelectRequested").empty());
    EXPECT_EQ(home.home().logLines("PresetSearchResultBox.detailsFont").size(), 1u);
    // Where a box would be, the list's own background shows.
    const CPoint centre = centreOf(first);
    EXPECT_EQ(pixel(centre.x, centre.y), list()->getBackgroundColor());
}

TEST_F(ResultList, ARenamedPresetsBoxShowsTheNewName)
{
    ASSERT_TRUE(openEditor());
    const Poco::UInt32 renamed = pageIds()[5];
    const Look* look = Look::get();
    editRow(renamed, [](KelDBBase::PresetResult& row) { row.name.clear(); });
    list()->invalid();
    const Shot blank = snapshot();
    editRow(renamed, [](KelDBBase::PresetResult& row) { row.name = "Old Name"; });
    list()->invalid();
    snapshot();

    const KelEventHub::IdAndName rename(renamed, "Renamed Pad");
    KelEventHub::presetRenameRequested.notify(nullptr, rename);
    render("result-renamed");
    const CRect title = frameArea(renamed, look->titleArea);
    const std::vector<bool> ink = inkOver(pixelsOf(snapshot(), title), pixelsOf(blank, title), Text::get()->foregroundColor);
    EXPECT_LE(mismatches(ink, inkOf("Renamed Pad", Text::get()->font, look->titleArea, kLeftText)), 4);
}
