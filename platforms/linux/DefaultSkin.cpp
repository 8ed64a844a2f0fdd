// The default skin's bitmaps. Each bitmap is a strip of frames of equal
// height stacked from the top, in the order its widget reads them: buttons
// and list entries two (off, on), tag icons six (required, excluded, on the
// current preset, matching, not matching, unavailable), glow overlays and the
// level meter one.
#include "DefaultSkin.h"

#include "DefaultSkinFiles.h"
#include "platform/gui/CFontDesc.h"
#include "platform/gui/CGraphicsPath.h"
#include "platform/gui/COffscreenContext.h"
#include "toolkit/GuiProperties.h"

#include <Poco/AutoPtr.h>
#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Util/PropertyFileConfiguration.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

using namespace VSTGUI;

namespace DefaultSkin {
namespace {

// The named colours of "colors.properties".
struct Palette {
    // The configuration reads the whole stream while it is being constructed, so the local stream
    // may go away when this constructor returns.
    explicit Palette(const char* text)
    {
        std::istringstream in(text);
        colors = new Poco::Util::PropertyFileConfiguration(in);
    }
    // Looks a colour up by its key and parses it as hex. A key that the text lacks makes getString
    // throw a Poco exception, which write() turns into its error text.
    CColor operator()(const char* name) const
    {
        return Vantor::GuiProperties::parseHexColor(name, colors->getString(name));
    }
    // Takes over the reference made by new, so nothing has to release the configuration by hand.
    Poco::AutoPtr<Poco::Util::PropertyFileConfiguration> colors;
};

// The rectangles of "skin.properties" that the editor's background frames.
struct Layout {
    explicit Layout(const char* text)
    {
        std::istringstream in(text);
        keys = new Poco::Util::PropertyFileConfiguration(in);
    }
    // Joins the two keys of a widget, "name.position" and "name.size", into one rectangle. A
    // position of (10, 20) with a size of (120, 24) gives left 10, top 20, right 130, bottom 44. A
    // missing key throws, as in Palette.
    CRect operator()(const std::string& name) const
    {
        CPoint position = Vantor::GuiProperties::parsePoint(name, keys->getString(name + ".position"));
        CPoint size = Vantor::GuiProperties::parsePoint(name, keys->getString(name + ".size"));
        return CRect(position.x, position.y, position.x + size.x, position.y + size.y);
    }
    Poco::AutoPtr<Poco::Util::PropertyFileConfiguration> keys;
};

// The editor's size: the background's size is the window's.
const int kEditorWidth = 1001;
const int kEditorHeight = 700;

// The tag lists in the order they stand, with the captions the background
// writes above them.
const std::pair<const char*, const char*> kTagLists[] = {
    {"Categories", "CATEGORIES"}, {"Plugins", "SYNTHS"},   {"Authors", "AUTHORS"},
    {"Banks", "BANKS"},           {"Timbres", "TIMBRES"}, {"User-Defined", "MY TAGS"},
};

// The colour comes in by value, so the caller's own colour keeps its alpha.
CColor withAlpha(CColor color, uint8_t alpha)
{
    color.alpha = alpha;
    return color;
}

// How one frame looks: its plate, border and the colour of its glyph.
struct Look {
    CColor fill;
    CColor border;
    CColor glyph;
};

using Glyph = std::function<void(CDrawContext&, const CRect&, const CColor&)>;

// Fills the shape first and strokes the border over it, so the border stays visible on top of the
// fill. A border with alpha 0 means no border, which is how glyphs and flat rows ask for a plain
// fill.
void roundRect(CDrawContext& context, const CRect& rect, double radius, const CColor& fill, const CColor& border)
{
    CGraphicsPath* path = context.createGraphicsPath();
    path->addRoundRect(rect, radius);
    context.setFillColor(fill);
    context.drawGraphicsPath(path, CDrawContext::kPathFilled);
    if (border.alpha != 0) {
        CGraphicsPath* edge = context.createGraphicsPath();
        CRect inner(rect);
        // Half a pixel inwards puts the one-pixel line on pixel centres and keeps it inside the
        // rectangle: for a plate from 0 to 32 the line runs at 0.5 and 31.5 and covers pixels 0
        // and 31. inset changes the rectangle it is called on, hence the copy.
        edge->addRoundRect(inner.inset(0.5, 0.5), radius);
        context.setFrameColor(border);
        context.setLineWidth(1);
        context.drawGraphicsPath(edge, CDrawContext::kPathStroked);
        edge->forget();
    }
    // The paths made by createGraphicsPath belong to the caller here, so each one needs its own
    // forget().
    path->forget();
}

// A square of side 2 x radius whose corners are rounded by that same radius is a circle, so no
// separate ellipse call is needed.
void disc(CDrawContext& context, const CPoint& centre, double radius, const CColor& color)
{
    CGraphicsPath* path = context.createGraphicsPath();
    path->addRoundRect(CRect(centre.x - radius, centre.y - radius, centre.x + radius, centre.y + radius), radius);
    context.setFillColor(color);
    context.drawGraphicsPath(path, CDrawContext::kPathFilled);
    path->forget();
}

void polygon(CDrawContext& context, const std::vector<CPoint>& points, const CColor& color)
{
    context.setFillColor(color);
    context.drawPolygon(points, kDrawFilled);
}

// Sets colour and width on the context and leaves them there. The other helpers set what they use
// before drawing too, so glyph parts can be drawn in any sequence without saving the state.
void line(CDrawContext& context, double x1, double y1, double x2, double y2, double width, const CColor& color)
{
    context.setFrameColor(color);
    context.setLineWidth(width);
    context.drawLine(CPoint(x1, y1), CPoint(x2, y2));
}

// Glyphs, drawn into the square of side s centred in r.
struct Square {
    // Takes the shorter side and centres the square along the longer one. A rectangle 68 wide and
    // 34 high at (0, 2) gives s = 34, x = 17, y = 2, so at(0.5, 0.5) is its middle, (34, 19).
    // Glyphs in these unit coordinates keep their proportions at any size and in any frame of a
    // strip.
    explicit Square(const CRect& r)
    {
        s = std::min(r.getWidth(), r.getHeight());
        x = r.left + (r.getWidth() - s) / 2;
        y = r.top + (r.getHeight() - s) / 2;
    }
    double px(double u) const { return x + u * s; }
    double py(double v) const { return y + v * s; }
    CPoint at(double u, double v) const { return CPoint(px(u), py(v)); }
    double x, y, s;
};

void triangleLeft(CDrawContext& c, const CRect& r, const CColor& color)
{
    Square q(r);
    polygon(c, {q.at(0.62, 0.3), q.at(0.62, 0.7), q.at(0.36, 0.5)}, color);
}

void triangleRight(CDrawContext& c, const CRect& r, const CColor& color)
{
    Square q(r);
    polygon(c, {q.at(0.38, 0.3), q.at(0.38, 0.7), q.at(0.64, 0.5)}, color);
}

// The shaft ends inside the head, not at its base, so no gap shows between them: pointing up, the
// shaft stops at 0.3 while the head reaches from 0.4 to its tip at 0.22. The base line at 0.76 is
// shared by both directions.
void arrow(CDrawContext& c, const CRect& r, const CColor& color, bool up)
{
    Square q(r);
    double w = q.s * 0.08;
    if (up) {
        line(c, q.px(0.5), q.py(0.64), q.px(0.5), q.py(0.3), w, color);
        polygon(c, {q.at(0.34, 0.4), q.at(0.66, 0.4), q.at(0.5, 0.22)}, color);
    } else {
        line(c, q.px(0.5), q.py(0.22), q.px(0.5), q.py(0.56), w, color);
        polygon(c, {q.at(0.34, 0.48), q.at(0.66, 0.48), q.at(0.5, 0.66)}, color);
    }
    line(c, q.px(0.26), q.py(0.76), q.px(0.74), q.py(0.76), w, color);
}

// The stroke is centred on the ring's radius, so the ring covers 0.17 to 0.23 of the side and
// leaves a gap around the dot, which ends at 0.08. In a button of 32 pixels the ring has a radius
// of 6.4 and the dot one of 2.56.
void online(CDrawContext& c, const CRect& r, const CColor& color)
{
    Square q(r);
    CGraphicsPath* ring = c.createGraphicsPath();
    double radius = q.s * 0.2;
    ring->addRoundRect(CRect(q.px(0.5) - radius, q.py(0.5) - radius, q.px(0.5) + radius, q.py(0.5) + radius), radius);
    c.setFrameColor(color);
    c.setLineWidth(q.s * 0.06);
    c.drawGraphicsPath(ring, CDrawContext::kPathStroked);
    ring->forget();
    disc(c, q.at(0.5, 0.5), q.s * 0.08, color);
}

void sliders(CDrawContext& c, const CRect& r, const CColor& color)
{
    Square q(r);
    // rows and knobs are read in pairs by the loop: entry i of one is the height of a track, entry
    // i of the other the place of the knob along it.
    const double rows[] = {0.32, 0.5, 0.68};
    const double knobs[] = {0.62, 0.38, 0.55};
    for (int i = 0; i < 3; ++i) {
        line(c, q.px(0.26), q.py(rows[i]), q.px(0.74), q.py(rows[i]), q.s * 0.05, color);
        disc(c, q.at(knobs[i], rows[i]), q.s * 0.07, color);
    }
}

void info(CDrawContext& c, const CRect& r, const CColor& color)
{
    Square q(r);
    disc(c, q.at(0.5, 0.3), q.s * 0.06, color);
    // The alpha of 0 in the last colour switches the border off in roundRect.
    roundRect(c, CRect(q.px(0.45), q.py(0.42), q.px(0.55), q.py(0.72)), q.s * 0.03, color, CColor(0, 0, 0, 0));
}

void cross(CDrawContext& c, const CRect& r, const CColor& color)
{
    Square q(r);
    line(c, q.px(0.34), q.py(0.34), q.px(0.66), q.py(0.66), q.s * 0.08, color);
    line(c, q.px(0.66), q.py(0.34), q.px(0.34), q.py(0.66), q.s * 0.08, color);
}

void plus(CDrawContext& c, const CRect& r, const CColor& color)
{
    Square q(r);
    line(c, q.px(0.5), q.py(0.28), q.px(0.5), q.py(0.72), q.s * 0.1, color);
    line(c, q.px(0.28), q.py(0.5), q.px(0.72), q.py(0.5), q.s * 0.1, color);
}

void sortLines(CDrawContext& c, const CRect& r, const CColor& color)
{
    Square q(r);
    line(c, q.px(0.28), q.py(0.34), q.px(0.72), q.py(0.34), q.s * 0.07, color);
    line(c, q.px(0.28), q.py(0.5), q.px(0.6), q.py(0.5), q.s * 0.07, color);
    line(c, q.px(0.28), q.py(0.66), q.px(0.46), q.py(0.66), q.s * 0.07, color);
}

void trash(CDrawContext& c, const CRect& r, const CColor& color)
{
    Square q(r);
    line(c, q.px(0.3), q.py(0.3), q.px(0.7), q.py(0.3), q.s * 0.05, color);
    roundRect(c, CRect(q.px(0.43), q.py(0.22), q.px(0.57), q.py(0.28)), 1, color, CColor(0, 0, 0, 0));
    polygon(c, {q.at(0.34, 0.36), q.at(0.66, 0.36), q.at(0.62, 0.76), q.at(0.38, 0.76)}, color);
}

void star(CDrawContext& c, const CRect& r, const CColor& color)
{
    Square q(r);
    std::vector<CPoint> points;
    // Ten corners 36 degrees apart, alternately on the outer and the inner radius, starting
    // straight up because y grows downwards. Corner 0 lies at (0.5, 0.25), corner 1 at about
    // (0.565, 0.431). The centre sits at 0.52 because a five-pointed star reaches less far down
    // than up: its lowest points are at about 0.74, so it looks centred on 0.5.
    for (int i = 0; i < 10; ++i) {
        double angle = -M_PI / 2 + i * M_PI / 5;
        double radius = (i % 2 == 0) ? 0.27 : 0.11;
        points.push_back(q.at(0.5 + radius * std::cos(angle), 0.52 + radius * std::sin(angle)));
    }
    polygon(c, points, color);
}

void cart(CDrawContext& c, const CRect& r, const CColor& color)
{
    Square q(r);
    line(c, q.px(0.2), q.py(0.3), q.px(0.3), q.py(0.3), q.s * 0.05, color);
    polygon(c, {q.at(0.3, 0.34), q.at(0.78, 0.34), q.at(0.72, 0.58), q.at(0.36, 0.58)}, color);
    disc(c, q.at(0.4, 0.7), q.s * 0.05, color);
    disc(c, q.at(0.66, 0.7), q.s * 0.05, color);
}

void bars(CDrawContext& c, const CRect& r, const CColor& color)
{
    Square q(r);
    const double heights[] = {0.24, 0.44, 0.32, 0.52, 0.2};
    for (int i = 0; i < 5; ++i) {
        // Bars are 0.08 wide at a pitch of 0.13, so the five of them run from 0.2 to 0.8 and stay
        // centred. Their heights are split evenly around 0.5: the third, 0.32 high, reaches from
        // 0.34 to 0.66.
        double left = 0.2 + i * 0.13;
        roundRect(c, CRect(q.px(left), q.py(0.5 - heights[i] / 2), q.px(left + 0.08), q.py(0.5 + heights[i] / 2)),
                  q.s * 0.03, color, CColor(0, 0, 0, 0));
    }
}

// One bitmap: frames stacked from the top, each drawn by frame(context, rect, index).
struct Bitmap {
    std::string file;
    int width;
    int frameHeight;
    int frames;
    // The index counts from 0 at the top. The rectangle is the frame's place within the whole
    // strip, so a function for more than one frame must draw relative to it and not to the origin.
    std::function<void(CDrawContext&, const CRect&, int)> frame;
};

// Turns palette names into Bitmap descriptions without drawing anything. The colours are looked up
// when a method is called and captured by value in the frame function, so a Bitmap no longer needs
// the Painter or the Palette, and a missing colour name throws while the list is built, before the
// first picture is drawn.
class Painter {
public:
    explicit Painter(const Palette& palette) : color(palette) {}

    // A square button of two frames (off, on), in its plain or hover look.
    Bitmap button(const std::string& file, int size, Glyph glyph, bool hover) const
    {
        Look off{color(hover ? "SURFACEHOVER" : "SURFACE"), color(hover ? "LINEHOVER" : "LINE"),
                 color(hover ? "TEXT" : "TEXTMUTED")};
        // The on frame keeps its fill under the mouse and shows the hover through a brighter
        // border and glyph, whereas the off frame changes all three colours.
        Look on{color("SELECTION"), color(hover ? "ACCENTBRIGHT" : "ACCENT"), color(hover ? "TEXT" : "ACCENTBRIGHT")};
        return {file, size, size, 2, [off, on, glyph](CDrawContext& c, const CRect& r, int index) {
                    const Look& look = index == 0 ? off : on;
                    CRect plate(r);
                    // The inset leaves a margin of one pixel around the plate. It works on a copy
                    // because the glyph still needs the full frame.
                    roundRect(c, plate.inset(1, 1), 4, look.fill, look.border);
                    glyph(c, r, look.glyph);
                }};
    }
    // The disabled look: the same in both frames.
    Bitmap disabledButton(const std::string& file, int size, Glyph glyph) const
    {
        Look look{color("PANEL"), color("SURFACE"), color("TEXTDIM")};
        // The index goes unused, yet two frames are made, so the strip has the same size as the
        // one from button(): 32 x 64 for a size of 32.
        return {file, size, size, 2, [look, glyph](CDrawContext& c, const CRect& r, int) {
                    CRect plate(r);
                    roundRect(c, plate.inset(1, 1), 4, look.fill, look.border);
                    glyph(c, r, look.glyph);
                }};
    }
    // A glyph without a plate (the tag lists' expand button), closed then
    // open: a triangle 12 pixels across in either position, big enough to
    // see and to hit.
    Bitmap bareToggle(const std::string& file, int size, bool hover) const
    {
        CColor glyph = color(hover ? "ACCENTBRIGHT" : "TEXTMUTED");
        return {file, size, size, 2, [glyph](CDrawContext& c, const CRect& r, int index) {
                    Square q(r);
                    if (index == 0)
                        polygon(c, {q.at(0.2, 0.15), q.at(0.2, 0.85), q.at(0.85, 0.5)}, glyph);
                    else
                        polygon(c, {q.at(0.15, 0.25), q.at(0.85, 0.25), q.at(0.5, 0.8)}, glyph);
                }};
    }
    // A soft halo that fades towards the edges, drawn over a button.
    Bitmap glow(const std::string& file, int size, const char* name) const
    {
        // The name is a palette key, and the colour's own alpha is replaced in each ring below.
        CColor base = color(name);
        return {file, size, size, 1, [base](CDrawContext& c, const CRect& r, int) {
                    const int rings = 8;
                    for (int i = 0; i < rings; ++i) {
                        CRect ring(r);
                        // Each ring is inset further than the one before, by 1/18 of the side per
                        // step. For 32 pixels that is about 1.8 per ring, and the last, at about
                        // 12.4, still leaves some 7 pixels across, so the rectangle never turns
                        // inside out.
                        ring.inset(i * r.getWidth() / (2.0 * rings + 2), i * r.getHeight() / (2.0 * rings + 2));
                        // The fade comes from overlap: each ring adds only 26 of 255, about a
                        // tenth, and the middle lies under all eight while the rim lies under the
                        // first alone. The corner radius shrinks along with the rings, from 12 to
                        // 5.
                        roundRect(c, ring, 4 + (rings - i), withAlpha(base, 26), CColor(0, 0, 0, 0));
                    }
                }};
    }
    // A tag icon: six frames, one per state of the icon.
    Bitmap icon(const std::string& file, int width, int height, Glyph glyph, bool hover) const
    {
        // The position in this list is the frame index, so the sequence must stay as the icon
        // widget reads it, and the number of entries must match the 6 frames given below.
        std::vector<Look> looks = {
            {color("SELECTION"), color("ACCENT"), color("ACCENTBRIGHT")},      // required
            {color("SURFACE"), color("DANGER"), color("DANGER")},              // excluded
            {color("SURFACE"), color("ACCENT"), color("TEXT")},                // on the current preset
            {color("SURFACE"), color("LINE"), color("TEXT")},                  // matching
            {color("PANEL"), color("LINE"), color("TEXTMUTED")},               // not matching
            {color("PANEL"), color("SURFACE"), color("TEXTDIM")},              // unavailable
        };
        // Stops one short of the end, so the unavailable state looks the same with and without the
        // mouse over it. Borders and glyphs are left alone, which keeps the other five states
        // apart although they now share one fill.
        if (hover)
            for (size_t i = 0; i + 1 < looks.size(); ++i)
                looks[i].fill = color("SURFACEHOVER");
        return {file, width, height, 6, [looks, glyph](CDrawContext& c, const CRect& r, int index) {
                    const Look& look = looks[index];
                    CRect plate(r);
                    roundRect(c, plate.inset(2, 2), 8, look.fill, look.border);
                    // The glyph keeps to the upper part: the band below it
                    // holds the count ("IconTag.text").
                    const CRect upper(r.left, r.top + 2, r.right, r.bottom - 12);
                    glyph(c, upper, look.glyph);
                    // Excluded is also struck through, so it does not rest on colour alone. In the
                    // first column of numbers a 68 x 48 icon has an upper area 34 high, and the
                    // stroke there runs from about (24.5, 28.5) up to (43.5, 9.5), counted from
                    // the frame's top left corner.
                    if (index == 1) {
                        Square q(upper);
                        line(c, q.px(0.22), q.py(0.78), q.px(0.78), q.py(0.22), 2, look.glyph);
                    }
                }};
    }
    // A list entry: a flat row, then the selected row with an accent edge.
    Bitmap entry(const std::string& file, int width, int height, const char* fill, const char* selectedFill,
                 const char* edge, double radius) const
    {
        CColor plain = color(fill), selected = color(selectedFill), accent = color(edge);
        CColor border = color("LINE");
        return {file, width, height, 2, [=](CDrawContext& c, const CRect& r, int index) {
                    CRect row(r);
                    row.inset(1, 1);
                    // The radius also decides on the border: result cards pass 6 and get one, tag
                    // entries pass 3 and stay flat.
                    roundRect(c, row, radius, index == 0 ? plain : selected, radius > 4 ? border : CColor(0, 0, 0, 0));
                    // The accent is a bar three pixels wide, kept three pixels short of the row at
                    // both ends. In a 206 x 20 entry the selected frame starts at y = 20, its row
                    // spans 21 to 39, and the bar covers x 2 to 5 and y 24 to 36.
                    if (index == 1)
                        roundRect(c, CRect(row.left + 1, row.top + 3, row.left + 4, row.bottom - 3), 1.5, accent,
                                  CColor(0, 0, 0, 0));
                }};
    }
    // A result card; local presets and the user's own carry a mark at the
    // right edge, level with the stars and clear of them.
    Bitmap result(const std::string& file, int width, int height, bool hover, const char* mark) const
    {
        // The card is an entry with a larger radius. With no mark that is the whole picture.
        Bitmap base = entry(file, width, height, hover ? "SURFACEHOVER" : "SURFACE", "SELECTION", "ACCENT", 6);
        if (!mark)
            return base;
        CColor markColor = color(mark);
        // A copy of the plain card's function, taken before base.frame is replaced, so that the
        // new function calls the old one and not itself.
        auto plate = base.frame;
        base.frame = [plate, markColor](CDrawContext& c, const CRect& r, int index) {
            plate(c, r, index);
            // In a 330 x 52 card the centre is at (323, 36) from the frame's corner. The mark is
            // drawn in both frames, so it stays when the card is selected.
            disc(c, CPoint(r.right - 7, r.top + r.getHeight() / 2 + 10), 3, markColor);
        };
        return base;
    }
    // A line of the synth list: a check square, empty (disabled) then filled.
    Bitmap synthLine(const std::string& file, int width, int height, bool hover) const
    {
        CColor row = color(hover ? "SURFACEHOVER" : "BACKGROUND");
        CColor box = color("LINE"), on = color("ACCENT");
        return {file, width, height, 2, [=](CDrawContext& c, const CRect& r, int index) {
                    CRect plate(r);
                    roundRect(c, plate.inset(0, 1), 3, row, CColor(0, 0, 0, 0));
                    // Centres the square in the height of the line. In a 528 x 22 line it covers x
                    // 506 to 516 and y 6 to 16, and in the second frame y 28 to 38.
                    double side = 10, top = r.top + (r.getHeight() - side) / 2;
                    CRect check(r.right - 22, top, r.right - 22 + side, top + side);
                    // The empty square is filled with the row's own colour, so that just its
                    // outline shows. The filled one has a border of its fill colour and keeps the
                    // same outer size.
                    roundRect(c, check, 2, index == 0 ? row : on, index == 0 ? box : on);
                }};
    }
    // The level meter: segments from the bottom, the top ones warm.
    Bitmap level(const std::string& file, int width, int height, bool lit, bool hover) const
    {
        // Unlit, both colours become the same, so the background strip shows ten equal segments.
        // The segments have the same places lit or unlit, and so coincide when one picture is laid
        // over the other.
        CColor low = color(lit ? (hover ? "ACCENTBRIGHT" : "ACCENT") : "SURFACE");
        CColor high = color(lit ? "WARNING" : "SURFACE");
        CColor plate = color("PANEL"), edge = color("LINE");
        return {file, width, height, 1, [=](CDrawContext& c, const CRect& r, int) {
                    // The lit strip paints no plate, just its segments.
                    if (!lit) {
                        CRect back(r);
                        roundRect(c, back.inset(0.5, 0.5), 4, plate, edge);
                    }
                    const int segments = 10;
                    // Three pixels are kept free at the top and bottom. At a height of 40 that
                    // leaves 34, a step of 3.4 per segment: the lowest runs from 34.6 to 37, the
                    // highest from 4 to 6.4, with one pixel between neighbours. Segments 8 and 9
                    // take the high colour.
                    double inner = r.getHeight() - 6, step = inner / segments;
                    for (int i = 0; i < segments; ++i) {
                        double bottom = r.bottom - 3 - i * step;
                        CRect segment(r.left + 4, bottom - step + 1, r.right - 4, bottom);
                        roundRect(c, segment, 1, i >= segments - 2 ? high : low, CColor(0, 0, 0, 0));
                    }
                }};
    }
    // The about panel's mark: a wave of bars, glowing in its lower frame.
    Bitmap mark(const std::string& file, int size) const
    {
        CColor off = color("ACCENTDEEP"), on = color("ACCENT"), glyph = color("TEXT");
        return {file, size, size, 2, [=](CDrawContext& c, const CRect& r, int index) {
                    CRect plate(r);
                    roundRect(c, plate.inset(2, 2), 10, index == 0 ? off : on, CColor(0, 0, 0, 0));
                    bars(c, r, glyph);
                }};
    }

    // The editor's background: a top bar, and panels under the tag lists,
    // the result list and the bank, with a caption above each tag list.
    Bitmap background(const std::string& file, const Layout& layout) const
    {
        CColor back = color("BACKGROUND"), panel = color("PANEL"), edge = color("LINE"), caption = color("TEXTMUTED");
        std::vector<CRect> lists;
        // Keeps the order of kTagLists, because the drawing below pairs lists[i] with the caption
        // of the same index.
        for (const auto& list : kTagLists)
            lists.push_back(layout(std::string("ContextSearchResultList.") + list.first));
        CRect results = layout("PresetSearchResultList");
        CRect bank = layout("PresetsBank");
        CRect total = layout("SearchTotalBox");
        CRect sliders = layout("ControlSlider.Slider1");
        // Grows the first slider's rectangle in place until it also holds the eighth, so one panel
        // goes under the whole row. This local hides the glyph function of the same name within
        // the method.
        sliders.unite(layout("ControlSlider.Slider8"));
        return {file, kEditorWidth, kEditorHeight, 1, [=](CDrawContext& c, const CRect& r, int) {
                    c.setFillColor(back);
                    c.drawRect(r, kDrawFilled);
                    c.setFillColor(panel);
                    // The bar takes the rows 0 to 55. The line at 56.5 then fills row 56, directly
                    // beneath it.
                    c.drawRect(CRect(0, 0, r.right, 56), kDrawFilled);
                    line(c, 0, 56.5, r.right, 56.5, 1, edge);
                    // One panel spans all tag lists, from the first one's top to the last one's
                    // bottom, so kTagLists must run from the topmost list to the lowest. Its right
                    // edge follows the first list alone. The 26 pixels above leave room for the
                    // first caption, which starts 20 above its list.
                    roundRect(c, CRect(6, lists.front().top - 26, lists.front().right + 6, lists.back().bottom + 6), 8,
                              panel, edge);
                    roundRect(c, CRect(results.left - 6, results.top - 6, results.right + 6, total.bottom + 4), 8,
                              panel, edge);
                    // This panel and the sliders' end 44 pixels above the bottom edge, at 656 of
                    // 700, whatever the height of the widgets in them.
                    roundRect(c, CRect(bank.left - 6, bank.top - 6, bank.right + 6, r.bottom - 44), 8, panel, edge);
                    roundRect(c, CRect(sliders.left - 6, sliders.top - 6, sliders.right + 6, r.bottom - 44), 8, panel,
                              edge);
                    CFontDesc* font = new CFontDesc("DejaVu Sans", 11, kBoldFace);
                    c.setFont(font);
                    c.setFontColor(caption);
                    for (size_t i = 0; i < lists.size(); ++i) {
                        const CRect& list = lists[i];
                        // Left of the row's new-tag and expand buttons.
                        c.drawString(kTagLists[i].second,
                                     CRect(list.left + 4, list.top - 20, list.right - 46, list.top), kLeftText);
                        // The rule runs 22.5 above the list and so just over its caption, parting
                        // it from the list before. The first list needs none, since the panel's
                        // edge is there.
                        if (i > 0)
                            line(c, list.left, list.top - 22.5, list.right, list.top - 22.5, 1, edge);
                    }
                    font->forget();
                }};
    }

private:
    // A reference, not a copy: the palette must outlive the Painter.
    const Palette& color;
};

// Builds the complete list of pictures with their file names and sizes. Nothing is drawn yet;
// write() does that one entry at a time. The order decides just which file is written first.
std::vector<Bitmap> bitmaps(const Painter& paint, const Layout& layout)
{
    std::vector<Bitmap> list;
    struct Button {
        const char* name;
        int size;
        Glyph glyph;
    };
    // arrow takes a direction as well and so does not fit Glyph. These two wrappers fix it: down
    // for import, up for upload.
    const Glyph importGlyph = [](CDrawContext& c, const CRect& r, const CColor& k) { arrow(c, r, k, false); };
    const Glyph uploadGlyph = [](CDrawContext& c, const CRect& r, const CColor& k) { arrow(c, r, k, true); };
    const Button buttons[] = {
        {"previous-preset", 32, triangleLeft}, {"next-preset", 32, triangleRight}, {"import", 32, importGlyph},
        {"upload", 32, uploadGlyph},           {"online", 32, online},             {"config", 32, sliders},
        {"info", 32, info},                    {"clear-search", 28, cross},        {"sort-mode", 28, sortLines},
        {"close", 24, cross},                  {"new-tag", 20, plus},
    };
    // Each row yields two files, such as "config.png" and "config-hover.png", so the eleven rows
    // make 22 pictures.
    for (const Button& b : buttons) {
        list.push_back(paint.button(std::string(b.name) + ".png", b.size, b.glyph, false));
        list.push_back(paint.button(std::string(b.name) + "-hover.png", b.size, b.glyph, true));
    }
    list.push_back(paint.disabledButton("import-disabled.png", 32, importGlyph));
    list.push_back(paint.disabledButton("upload-disabled.png", 32, uploadGlyph));
    list.push_back(paint.glow("glow-32.png", 32, "ACCENT"));
    list.push_back(paint.glow("glow-upload-32.png", 32, "WARNING"));
    list.push_back(paint.glow("glow-48.png", 48, "ACCENTBRIGHT"));
    list.push_back(paint.bareToggle("expand.png", 20, false));
    list.push_back(paint.bareToggle("expand-hover.png", 20, true));
    const std::pair<const char*, Glyph> icons[] = {{"trash-icon", trash}, {"favorites-icon", star}, {"cart-icon", cart}};
    for (const auto& icon : icons) {
        list.push_back(paint.icon(std::string(icon.first) + ".png", 68, 48, icon.second, false));
        list.push_back(paint.icon(std::string(icon.first) + "-hover.png", 68, 48, icon.second, true));
    }
    list.push_back(paint.entry("tag-entry.png", 206, 20, "BACKGROUND", "SELECTION", "ACCENT", 3));
    list.push_back(paint.entry("tag-entry-hover.png", 206, 20, "SURFACEHOVER", "SELECTION", "ACCENTBRIGHT", 3));
    // Both frames share one fill here, so a selected entry that is disabled differs by its edge
    // bar alone.
    list.push_back(paint.entry("tag-entry-disabled.png", 206, 20, "BACKGROUND", "BACKGROUND", "TEXTDIM", 3));
    list.push_back(paint.entry("tag-entry-disabled-hover.png", 206, 20, "SURFACE", "SURFACE", "TEXTDIM", 3));
    list.push_back(paint.result("result.png", 330, 52, false, nullptr));
    list.push_back(paint.result("result-hover.png", 330, 52, true, nullptr));
    list.push_back(paint.result("result-local.png", 330, 52, false, "TEXTMUTED"));
    list.push_back(paint.result("result-local-hover.png", 330, 52, true, "TEXTMUTED"));
    list.push_back(paint.result("result-mine.png", 330, 52, false, "ACCENT"));
    list.push_back(paint.result("result-mine-hover.png", 330, 52, true, "ACCENT"));
    list.push_back(paint.synthLine("synth-line.png", 528, 22, false));
    list.push_back(paint.synthLine("synth-line-hover.png", 528, 22, true));
    list.push_back(paint.level("level.png", 16, 40, true, false));
    list.push_back(paint.level("level-hover.png", 16, 40, true, true));
    list.push_back(paint.level("level-background.png", 16, 40, false, false));
    list.push_back(paint.mark("info-panel-icon.png", 48));
    list.push_back(paint.background("background.png", layout));
    return list;
}

bool writeText(const std::string& path, const char* text, std::string& error)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing before the test flushes the buffer, so a write that fails late, on a full disk for
    // instance, is noticed too. A failed open also ends here, as the stream stays in its failed
    // state.
    out.close();
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace

// Writes the two text files first, then the pictures, and stops at the first failure with error
// set; files written until then stay. The folder must end in a slash, because file names are
// appended to it directly. Files of the same name are replaced.
bool write(const std::string& folder, std::string& error)
{
    try {
        Poco::File(folder).createDirectories();
        if (!writeText(folder + "skin.properties", defaultSkinProperties, error) ||
            !writeText(folder + "colors.properties", defaultSkinColors, error))
            return false;
        // Colours and rectangles come from the built-in texts, not from the files just written, so
        // nothing is read back from disk. The palette is declared before the painter that refers
        // to it.
        Palette palette(defaultSkinColors);
        Painter painter(palette);
        Layout layout(defaultSkinProperties);
        for (const Bitmap& bitmap : bitmaps(painter, layout)) {
            // The strip is as high as all its frames together: a tag icon of 68 x 48 with six
            // frames becomes 68 x 288.
            COffscreenContext image(bitmap.width, bitmap.frameHeight * bitmap.frames);
            image.setDrawMode(kAntiAliasing);
            for (int i = 0; i < bitmap.frames; ++i) {
                CRect frame(0, i * bitmap.frameHeight, bitmap.width, (i + 1) * bitmap.frameHeight);
                // Limits drawing to the current frame, so that nothing spills into the one above
                // or below. Frame 2 of a tag icon owns y 96 to 144.
                image.setClipRect(frame);
                bitmap.frame(image, frame, i);
            }
            if (!image.savePNG(folder + bitmap.file)) {
                error = "cannot write " + folder + bitmap.file;
                return false;
            }
        }
        return true;
    } catch (Poco::Exception& e) {
        // A missing key in the texts and a folder that cannot be created both arrive here.
        // Exceptions that do not derive from Poco's pass on to the caller.
        error = e.displayText();
    }
    return false;
}

} // namespace DefaultSkin
