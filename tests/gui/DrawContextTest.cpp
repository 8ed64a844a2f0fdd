// Drawing checked by pixels on an off-screen image; each test leaves a PNG of
// what it drew in <build>/gui-shots.
#include "GuiFixtures.h"

#include "platform/gui/CBitmap.h"
#include "platform/gui/CFontDesc.h"
#include "platform/gui/CGraphicsPath.h"
#include "platform/gui/DrawableText.h"
#include "platform/gui/PlatformFont.h"
#include "platform/gui/TextLayoutCache.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace VSTGUI;

namespace {

const CColor red(255, 0, 0);
const CColor blue(0, 0, 255);
const CColor white(255, 255, 255);
const CColor clear(0, 0, 0, 0);

struct Canvas {
    explicit Canvas(int w = 100, int h = 80) : image(w, h) { image.clear(white); }
    ~Canvas() { image.savePNG(shotPath(::testing::UnitTest::GetInstance()->current_test_info()->name())); }
    CColor at(int x, int y) const { return image.getPixel(x, y); }
    // The smallest rectangle holding every pixel that is not white.
    CRect ink() const
    {
        CRect box(1e9, 1e9, -1e9, -1e9);
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixel(x, y) != white) {
                    box.left = std::min<double>(box.left, x);
                    box.top = std::min<double>(box.top, y);
                    box.right = std::max<double>(box.right, x + 1);
                    box.bottom = std::max<double>(box.bottom, y + 1);
                }
        return box;
    }
    COffscreenContext image;
};

} // namespace

TEST(DrawContext, FilledRectangleCoversExactlyItsPixels)
{
    Canvas canvas;
    canvas.image.setFillColor(red);
    canvas.image.drawRect(CRect(10, 20, 30, 25), kDrawFilled);
    EXPECT_EQ(canvas.ink(), CRect(10, 20, 30, 25));
    EXPECT_EQ(canvas.at(10, 20), red);
    EXPECT_EQ(canvas.at(29, 24), red);
}

TEST(DrawContext, StrokedRectangleIsABandAroundTheOutermostPixels)
{
    struct Case {
        CCoord width;
        int outside;   // first column left of the band
        int first;     // band columns first..last
        int last;
    };
    // A frame of (20, 10, 80, 60): width 1 lights column 20 and 79, width 3 grows one pixel each way.
    for (Case c : {Case{1, 19, 20, 20}, Case{3, 18, 19, 21}, Case{5, 17, 18, 22}}) {
        SCOPED_TRACE(c.width);
        Canvas canvas;
        canvas.image.setLineWidth(c.width);
        canvas.image.setFrameColor(blue);
        canvas.image.drawRect(CRect(20, 10, 80, 60), kDrawStroked);
        int mirror = 20 + 79;   // column x on the left matches column mirror - x on the right
        EXPECT_EQ(canvas.at(c.outside, 30), white);
        EXPECT_EQ(canvas.at(mirror - c.outside, 30), white);
        for (int x = c.first; x <= c.last; ++x) {
            EXPECT_EQ(canvas.at(x, 30), blue) << x;
            EXPECT_EQ(canvas.at(mirror - x, 30), blue) << mirror - x;
        }
        EXPECT_EQ(canvas.at(c.last + 1, 30), white);
        EXPECT_EQ(canvas.at(50, 10), blue);
        EXPECT_EQ(canvas.at(50, 59), blue);
    }
}

TEST(DrawContext, FilledAndStrokedPaintsTheFillInsideTheFrame)
{
    Canvas canvas;
    canvas.image.setFillColor(red);
    canvas.image.setFrameColor(blue);
    canvas.image.drawRect(CRect(10, 10, 40, 40), kDrawFilledAndStroked);
    EXPECT_EQ(canvas.at(10, 20), blue);
    EXPECT_EQ(canvas.at(11, 20), red);
    EXPECT_EQ(canvas.at(39, 20), blue);
    EXPECT_EQ(canvas.ink(), CRect(10, 10, 40, 40));
}

TEST(DrawContext, RoundedRectanglePathLeavesTheCornersOut)
{
    Canvas canvas;
    canvas.image.setDrawMode(kAntiAliasing);
    canvas.image.setFillColor(red);
    CGraphicsPath* path = canvas.image.createGraphicsPath();
    path->addRoundRect(CRect(10, 10, 70, 50), 10);
    canvas.image.drawGraphicsPath(path, CDrawContext::kPathFilled);
    path->forget();

    EXPECT_EQ(canvas.at(10, 10), white);     // the corner itself
    EXPECT_EQ(canvas.at(11, 11), white);     // still outside the arc (centre 20, 20, radius 10)
    EXPECT_EQ(canvas.at(16, 16), red);       // inside the arc
    EXPECT_EQ(canvas.at(40, 10), red);       // the straight top edge
    EXPECT_EQ(canvas.at(10, 30), red);
    EXPECT_EQ(canvas.at(69, 49 - 1), white); // bottom-right corner is round too
    CColor edge = canvas.at(12, 12);         // across the arc: a blend
    EXPECT_GT(edge.green, 0);
    EXPECT_LT(edge.green, 255);
}

TEST(DrawContext, StrokedRoundedPathLeavesTheInsideEmpty)
{
    Canvas canvas;
    canvas.image.setDrawMode(kAntiAliasing);
    canvas.image.setFrameColor(blue);
    canvas.image.setLineWidth(2);
    CGraphicsPath* path = canvas.image.createGraphicsPath();
    path->addRoundRect(CRect(10, 10, 70, 50), 8);
    canvas.image.drawGraphicsPath(path, CDrawContext::kPathStroked);
    path->forget();
    EXPECT_EQ(canvas.at(40, 10), blue);
    EXPECT_EQ(canvas.at(40, 30), white);
}

TEST(DrawContext, PolygonFillsItsTriangle)
{
    Canvas canvas;
    canvas.image.setFillColor(red);
    canvas.image.drawPolygon({CPoint(10, 10), CPoint(50, 10), CPoint(10, 50)}, kDrawFilled);
    EXPECT_EQ(canvas.at(12, 12), red);
    EXPECT_EQ(canvas.at(45, 45), white);
    EXPECT_EQ(canvas.ink(), CRect(10, 10, 50, 50));
}

TEST(DrawContext, ClipRectangleAndOffsetBoundTheDrawing)
{
    Canvas canvas;
    canvas.image.setOffset(CPoint(20, 10));
    canvas.image.setClipRect(CRect(0, 0, 10, 10));   // device (20, 10, 30, 20)
    canvas.image.setFillColor(red);
    canvas.image.drawRect(CRect(-50, -50, 200, 200), kDrawFilled);
    EXPECT_EQ(canvas.ink(), CRect(20, 10, 30, 20));
    CRect clip;
    EXPECT_EQ(canvas.image.getClipRect(clip), CRect(0, 0, 10, 10));
}

TEST(DrawContext, TextOfAKnownWidthSitsWhereItsAlignmentPutsIt)
{
    CFontDesc* font = new CFontDesc("DejaVu Sans", 20);
    // DejaVu Sans gives every digit an advance of 1303/2048 em.
    Canvas probe;
    probe.image.setFont(font);
    CCoord digit = probe.image.getStringWidth("0");
    EXPECT_NEAR(digit, 20 * 1303.0 / 2048.0, 0.01);
    EXPECT_NEAR(probe.image.getStringWidth("0000"), 4 * digit, 0.01);

    struct Case {
        CHoriTxtAlign align;
        double left;   // where the text's box starts
    };
    CRect box(10, 10, 190, 60);
    double textWidth = 4 * digit;
    for (Case c : {Case{kLeftText, 10}, Case{kCenterText, 10 + (180 - textWidth) / 2}, Case{kRightText, 190 - textWidth}}) {
        SCOPED_TRACE(c.align);
        Canvas canvas(200, 70);
        canvas.image.setFont(font);
        canvas.image.setFontColor(kBlackCColor);
        canvas.image.drawString("0000", box, c.align, true);
        CRect ink = canvas.ink();
        // The ink of "0" starts a little right of its box and ends a little left of its advance.
        EXPECT_GE(ink.left, std::floor(c.left));
        EXPECT_LE(ink.left, c.left + 3);
        EXPECT_LE(ink.right, std::ceil(c.left + textWidth));
        EXPECT_GE(ink.right, c.left + textWidth - 3);
        // Vertically centred: the digits' ink is centred a little above the box's middle.
        double middle = (ink.top + ink.bottom) / 2;
        EXPECT_NEAR(middle, 35, 3);
        EXPECT_NEAR(ink.getHeight(), 15, 2);   // digit height of DejaVu Sans at 20 pixels
    }
    font->forget();
}

TEST(DrawContext, MissingFaceFallsBackToDejaVuSansAndStylesChangeTheText)
{
    CFontDesc missing("No Such Face Anywhere", 16);
    CFontDesc dejavu("DejaVu Sans", 16);
    CFontDesc bold("DejaVu Sans", 16, kBoldFace);
    EXPECT_EQ(missing.getPlatformFont()->getStringWidth("Preset 12"), dejavu.getPlatformFont()->getStringWidth("Preset 12"));
    EXPECT_GT(bold.getPlatformFont()->getStringWidth("Preset 12"), dejavu.getPlatformFont()->getStringWidth("Preset 12"));
    EXPECT_GT(dejavu.getAscent(), 10);
    EXPECT_GT(dejavu.getDescent(), 2);
    EXPECT_NEAR(dejavu.getAscent() + dejavu.getDescent(), 16 * 1.16, 1.5);

    // A context asked for size 0 and style -1 keeps the font's own.
    Canvas canvas;
    canvas.image.setFont(&bold, 0, -1);
    EXPECT_EQ(canvas.image.getFont(), &bold);
    canvas.image.setFont(&bold, 32, kNormalFace);
    EXPECT_EQ(canvas.image.getFont()->getSize(), 32);
    EXPECT_EQ(canvas.image.getFont()->getStyle(), kNormalFace);
}

TEST(DrawContext, UnderlineDrawsBelowTheBaseline)
{
    auto inkBottom = [](int32_t style) {
        CFontDesc font("DejaVu Sans", 20, style);
        Canvas canvas(120, 50);   // the context lets go of the font first
        canvas.image.setFont(&font);
        canvas.image.drawString("ace", CRect(0, 0, 120, 50), kLeftText, false);
        return canvas.ink().bottom;
    };
    EXPECT_GT(inkBottom(kUnderlineFace), inkBottom(kNormalFace));
}

TEST(DrawContext, BitmapDrawsFromAnOffsetWithAlpha)
{
    // 20 x 40: the top half red, the bottom half blue (two frames of a button).
    std::string path = writePng("two-frames", 20, 40, [](CDrawContext& c) {
        c.setFillColor(red);
        c.drawRect(CRect(0, 0, 20, 20), kDrawFilled);
        c.setFillColor(blue);
        c.drawRect(CRect(0, 20, 20, 40), kDrawFilled);
    });
    CBitmap* bitmap = new CBitmap(path.c_str());
    ASSERT_TRUE(bitmap->isLoaded());
    EXPECT_EQ(bitmap->getWidth(), 20);
    EXPECT_EQ(bitmap->getHeight(), 40);

    Canvas canvas;
    bitmap->draw(&canvas.image, CRect(10, 10, 30, 30), CPoint(0, 20));        // the second frame
    bitmap->draw(&canvas.image, CRect(50, 10, 70, 30), CPoint(0, 0), 0.5f);  // the first, half covering
    EXPECT_EQ(canvas.at(10, 10), blue);
    EXPECT_EQ(canvas.at(29, 29), blue);
    EXPECT_EQ(canvas.at(30, 30), white);   // nothing outside the rectangle
    CColor half = canvas.at(60, 20);
    EXPECT_EQ(half.red, 255);
    EXPECT_NEAR(half.green, 128, 1);
    EXPECT_NEAR(half.blue, 128, 1);
    EXPECT_EQ(canvas.ink(), CRect(10, 10, 70, 30));
    bitmap->forget();
}

TEST(DrawContext, AbsentBitmapHasNoSizeAndDrawsNothing)
{
    for (const char* path : {"/nonexistent/skin/button.png", "/etc/hostname"}) {
        SCOPED_TRACE(path);
        CBitmap bitmap(path);
        EXPECT_FALSE(bitmap.isLoaded());
        EXPECT_EQ(bitmap.getWidth(), 0);
        Canvas canvas;
        bitmap.draw(&canvas.image, CRect(0, 0, 50, 50));
        EXPECT_EQ(canvas.at(5, 5), white);
    }
}

TEST(DrawContext, TextWiderThanItsBoxEndsInAnEllipsisInsideIt)
{
    std::string name;
    while (name.size() < 300)
        name += "Warm Pad Massive ";
    name.resize(300);
    CFontDesc* font = new CFontDesc("DejaVu Sans", 16);
    const CRect box(10, 0, 150, 40);
    for (CHoriTxtAlign align : {kLeftText, kCenterText, kRightText}) {
        SCOPED_TRACE(align);
        Canvas canvas(240, 40);
        canvas.image.setFont(font);
        canvas.image.setFontColor(kBlackCColor);
        canvas.image.drawString(name.c_str(), box, align, true);
        CRect ink = canvas.ink();
        EXPECT_GE(ink.left, box.left);
        EXPECT_LE(ink.right, box.right);
        EXPECT_GT(ink.getWidth(), box.getWidth() - 20) << "the box is filled up to the ellipsis";
        // The last glyph is the ellipsis: dots on the baseline, not a tall letter cut through.
        int lastColumn = static_cast<int>(ink.right) - 1;
        int top = 1000;
        int bottom = -1;
        for (int x = lastColumn; x > lastColumn - 4; --x)
            for (int y = 0; y < 40; ++y)
                if (canvas.at(x, y) != white) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        EXPECT_LE(bottom - top + 1, 3);
        EXPECT_GE(top, ink.bottom - 6) << "dots sit low, on the baseline";
    }
    font->forget();
}

TEST(DrawContext, TextIsDrawnFromValidUtf8OfABoundedLength)
{
    using Vantor::gui::drawableText;
    using Vantor::gui::kMaxDrawnTextBytes;
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string raw;
        std::string drawn;
    } cases[] = {
        {"Pad 1", "Pad 1"},
        {"Pad\xff 1", "Pad" + fffd + " 1"},
        {"\xC3", fffd},                                  // a character cut short
        {"a\xE2\x82", "a" + fffd + fffd},                // each stray byte once
        {std::string("a\0b", 3), "a" + fffd + "b"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {std::string(kMaxDrawnTextBytes - 1, 'a') + "\xC3\xA9", std::string(kMaxDrawnTextBytes - 1, 'a')},
        {std::string(10 * 1000 * 1000, 'b'), std::string(kMaxDrawnTextBytes, 'b')},
        {std::string(kMaxDrawnTextBytes - 2, 'a') + "\xff\xff", std::string(kMaxDrawnTextBytes - 2, 'a')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw.substr(0, 20));
        EXPECT_EQ(c.drawn, drawableText(c.raw));
    }

    // Drawn, invalid bytes show as U+FFFD, and Pango has nothing to complain about.
    CFontDesc* font = new CFontDesc("DejaVu Sans", 16);
    for (const Case& c : cases) {
        if (c.raw.size() > 1000 || c.raw.find('\0') != std::string::npos)
            continue;
        SCOPED_TRACE(c.raw);
        Canvas raw(160, 30);
        Canvas clean(160, 30);
        for (Canvas* canvas : {&raw, &clean}) {
            canvas->image.setFont(font);
            canvas->image.setFontColor(kBlackCColor);
        }
        EXPECT_EQ("", stderrOf([&] {
                      for (int redraw = 0; redraw < 2; ++redraw) {
                          raw.image.clear(white);
                          raw.image.drawString(c.raw.c_str(), CRect(0, 0, 160, 30), kLeftText, true);
                      }
                  }));
        clean.image.drawString(c.drawn.c_str(), CRect(0, 0, 160, 30), kLeftText, true);
        EXPECT_TRUE(samePixels(raw.image, clean.image));
    }
    // A title of 10 MB draws what its first kilobyte draws.
    Canvas huge(300, 30);
    Canvas head(300, 30);
    huge.image.setFont(font);
    head.image.setFont(font);
    std::string title(10 * 1000 * 1000, 'W');
    huge.image.drawString(title.c_str(), CRect(0, 0, 300, 30), kLeftText, true);
    head.image.drawString(title.substr(0, kMaxDrawnTextBytes).c_str(), CRect(0, 0, 300, 30), kLeftText, true);
    EXPECT_TRUE(samePixels(huge.image, head.image));
    EXPECT_EQ(huge.image.getStringWidth(title.c_str()), head.image.getStringWidth(title.substr(0, kMaxDrawnTextBytes).c_str()));
    font->forget();
}

TEST(DrawContext, CachedLayoutsDrawTheSamePixelsAsFreshOnes)
{
    CFontDesc* regular = new CFontDesc("DejaVu Sans", 13);
    CFontDesc* bold = new CFontDesc("DejaVu Sans", 13, kBoldFace | kUnderlineFace);
    struct Line {
        const char* text;
        CFontDesc* font;
        CRect box;
        CHoriTxtAlign align;
        bool antialias;
    } lines[] = {
        {"Warm Pad 12", regular, CRect(0, 0, 200, 20), kLeftText, true},
        {"Warm Pad 12", bold, CRect(0, 20, 200, 40), kCenterText, true},
        {"Warm Pad 12", regular, CRect(0, 40, 200, 60), kRightText, false},
        {"Warm Pad 12", regular, CRect(0, 60, 50, 80), kLeftText, true},   // ellipsized
        {"\xE6\x9A\x96\xE3\x81\x8B\xE3\x81\x84 Pad", regular, CRect(0, 80, 200, 100), kLeftText, true},
    };
    auto drawAll = [&](COffscreenContext& image) {
        image.clear(white);
        image.setFontColor(kBlackCColor);
        for (const Line& line : lines) {
            image.setFont(line.font);
            image.drawString(line.text, line.box, line.align, line.antialias);
        }
    };
    // One context lays every line out afresh; the other draws them a second
    // time from its cache, each line in its own font, width and mode.
    COffscreenContext fresh(200, 100);
    COffscreenContext cached(200, 100);
    drawAll(fresh);
    drawAll(cached);
    drawAll(cached);
    cached.savePNG(shotPath("cached-layouts"));
    EXPECT_TRUE(samePixels(fresh, cached));
    regular->forget();
    bold->forget();
}

TEST(TextLayoutCache, KeepsOneLayoutPerFontModeWidthAndTextWithinItsBounds)
{
    using Vantor::gui::TextLayoutCache;
    CFontDesc small("DejaVu Sans", 12);
    CFontDesc sameAsSmall("DejaVu Sans", 12);
    CFontDesc large("DejaVu Sans", 20);
    TextLayoutCache cache(4, 64);
    auto get = [&](const CFontDesc& font, const char* text, bool antialias = true, double width = 100) {
        return cache.get(*font.getPlatformFont(), text, std::strlen(text), antialias, width);
    };
    PangoLayout* first = get(small, "Pad");
    EXPECT_EQ(first, get(small, "Pad"));
    EXPECT_EQ(first, get(sameAsSmall, "Pad")) << "fonts alike share their layouts";
    std::set<PangoLayout*> others{get(large, "Pad"), get(small, "Pad", false), get(small, "Pad", true, 50)};
    EXPECT_EQ(3u, others.size());
    EXPECT_EQ(0u, others.count(first));
    EXPECT_EQ(4u, cache.size());

    // Full: the least recently used goes; the one just used stays.
    get(small, "Pad");
    get(small, "Lead");
    EXPECT_EQ(4u, cache.size());
    EXPECT_EQ(first, get(small, "Pad"));
    // Bounded in text too: a long line pushes out the others but itself.
    std::string longLine(62, 'x');
    get(small, longLine.c_str());
    EXPECT_LE(cache.textBytes(), 64u);
    EXPECT_EQ(1u, cache.size());
    std::string tooLong(100, 'y');
    get(small, tooLong.c_str());
    EXPECT_EQ(1u, cache.size()) << "the newest line is kept even past the bound";
}

// The host's GUI thread draws the editor while the window thread draws a
// message box: text laid out, measured and drawn on several threads at once, each
// in fonts and contexts of its own, comes out as it does on one thread alone.
TEST(DrawContextThreads, TextDrawnOnSeveralThreadsAtOnceIsWhatOneThreadDraws)
{
    struct Round {
        const char* text;
        double size;
        int32_t style;
    };
    const std::vector<Round> rounds = {
        {"Warm Pad 12", 11, kNormalFace},
        {"Preset 998 doesn't exist anymore.", 13, kNormalFace},
        {"\xE6\x9A\x96\xE3\x81\x8B\xE3\x81\x84 Pad", 15, kBoldFace},
        {"\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1 Lead", 17, kItalicFace},
        {"Bass 808 Sub", 19, kBoldFace | kUnderlineFace},
        {"Strings (slow attack)", 21, kNormalFace},
    };
    constexpr int kWidth = 220;
    constexpr int kHeight = 60;
    // Each round makes its fonts and its context anew, so that every round
    // loads fonts, measures and lays out, and lets layouts go.
    auto draw = [&](const Round& round, COffscreenContext& image) {
        CFontDesc* font = new CFontDesc("DejaVu Sans", round.size, round.style);
        image.clear(white);
        image.setFont(font);
        image.setFontColor(kBlackCColor);
        const CCoord width = image.getStringWidth(round.text);
        image.drawString(round.text, CRect(0, 0, kWidth, kHeight / 2), kLeftText, true);
        image.drawString(round.text, CRect(0, kHeight / 2, width / 2, kHeight), kRightText, false);
        font->forget();
    };
    std::vector<std::unique_ptr<COffscreenContext>> alone;
    for (const Round& round : rounds) {
        alone.push_back(std::make_unique<COffscreenContext>(kWidth, kHeight));
        draw(round, *alone.back());
    }
    alone.front()->savePNG(shotPath("text-drawn-alone"));

    constexpr int kThreads = 3;
    constexpr int kPasses = 8;
    std::atomic<int> ready{0};
    std::vector<std::string> faults(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < kThreads)
                std::this_thread::yield();
            for (int pass = 0; pass < kPasses; ++pass)
                for (size_t r = 0; r < rounds.size(); ++r) {
                    // The threads start at different rounds, so that they
                    // load different fonts at the same time.
                    const size_t i = (r + t) % rounds.size();
                    COffscreenContext image(kWidth, kHeight);
                    draw(rounds[i], image);
                    if (faults[t].empty() && !samePixels(image, *alone[i]))
                        faults[t] = std::string("thread ") + std::to_string(t) + " drew \"" + rounds[i].text +
                                    "\" otherwise in pass " + std::to_string(pass);
                }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (const std::string& fault : faults)
        EXPECT_EQ(fault, "");
}
