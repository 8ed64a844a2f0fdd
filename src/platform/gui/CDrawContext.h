// Drawing on a Cairo target: lines, rectangles, polygons, graphics paths,
// text and bitmaps, with a line width, frame, fill and font colours, a font,
// an aliasing mode, an offset (the origin of the current view system) and a
// clip rectangle.
//
// Pixel rules: a filled rectangle (l, t, r, b) covers the pixels l to r - 1
// and t to b - 1. A stroked rectangle or line is centred on pixel centres: a
// frame of width 1 around (l, t, r, b) lights columns l and r - 1 and rows t
// and b - 1, a wider frame grows around them. Graphics paths are drawn as
// given. New contexts draw aliased (whole pixels only); anti-aliased drawing
// is switched on with setDrawMode.
//
// Text is laid out with Pango. drawString centres the line box (ascent plus
// descent) vertically in the rectangle and places it left, centred or right;
// a line wider than the rectangle ends in an ellipsis inside it. Text is
// drawn in its drawable form (DrawableText.h). The context keeps the layouts
// of the lines it drew lately (TextLayoutCache.h), so it is drawn with by one
// thread at a time.
#pragma once

#include "CBaseObject.h"
#include "CColor.h"
#include "CRect.h"

#include <memory>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _PangoLayout PangoLayout;

namespace Vantor {
namespace gui {
class TextLayoutCache;
}
} // namespace Vantor

namespace VSTGUI {

class CBitmap;
class CFontDesc;
class CGraphicsPath;

class CDrawContext : public CBaseObject {
public:
    enum PathDrawMode { kPathFilled, kPathFilledEvenOdd, kPathStroked };

    // Draws through cr (the context keeps a reference on it); clipRect bounds
    // every drawing (device coordinates).
    CDrawContext(cairo_t* cr, const CRect& clipRect);
    ~CDrawContext() override;
    CDrawContext(const CDrawContext&) = delete;
    CDrawContext& operator=(const CDrawContext&) = delete;

    void setLineWidth(CCoord width) { lineWidth = width; }
    CCoord getLineWidth() const { return lineWidth; }
    void setFrameColor(const CColor& color) { frameColor = color; }
    const CColor& getFrameColor() const { return frameColor; }
    void setFillColor(const CColor& color) { fillColor = color; }
    const CColor& getFillColor() const { return fillColor; }
    void setFontColor(const CColor& color) { fontColor = color; }
    const CColor& getFontColor() const { return fontColor; }
    void setDrawMode(CDrawMode mode) { drawMode = mode; }
    CDrawMode getDrawMode() const { return drawMode; }

    // The font for text; size 0 keeps the font's size, style -1 its style.
    // The context holds a reference on the font (or on a copy of it).
    void setFont(CFontDesc* font, const CCoord& size = 0, const int32_t& style = -1);
    // The current font (a 12 pixel "DejaVu Sans" until one is set).
    CFontDesc* getFont() const;

    void drawLine(const CPoint& start, const CPoint& end);
    void drawRect(const CRect& rect, CDrawStyle style = kDrawStroked);
    void drawPolygon(const std::vector<CPoint>& points, CDrawStyle style = kDrawStroked);
    // A new empty path (one reference for the caller); never null.
    CGraphicsPath* createGraphicsPath();
    void drawGraphicsPath(CGraphicsPath* path, PathDrawMode mode = kPathFilled);
    void drawString(UTF8StringPtr text, const CRect& rect, CHoriTxtAlign align = kCenterText,
                    bool antialias = true);
    // The width of text in the current font, in pixels.
    CCoord getStringWidth(UTF8StringPtr text);
    // See CBitmap::draw.
    void drawBitmap(CBitmap* bitmap, const CRect& rect, const CPoint& offset = CPoint(0, 0),
                    float alpha = 1.f);

    // The origin of the current system in device pixels.
    void setOffset(const CPoint& offset) { origin = offset; }
    const CPoint& getOffset() const { return origin; }
    // The clip rectangle in the current system; set cuts it to the target.
    void setClipRect(const CRect& rect);
    CRect& getClipRect(CRect& rect) const;
    void resetClipRect();

    cairo_t* getCairo() const { return cr; }

private:
    // Saves the Cairo state and sets clip, origin and aliasing for one drawing.
    void begin(bool antialias);
    void end();
    void setSource(const CColor& color);
    // Strokes the current path with the line width and frame colour.
    void stroke();
    // The cached layout of text in the current font (see TextLayoutCache).
    PangoLayout* layoutOf(UTF8StringPtr text, bool antialias, CCoord maxWidth);

    cairo_t* cr;
    CRect targetRect;   // device coordinates
    CRect clip;         // device coordinates
    CPoint origin;
    CCoord lineWidth = 1;
    CColor frameColor = kBlackCColor;
    CColor fillColor = kWhiteCColor;
    CColor fontColor = kBlackCColor;
    CDrawMode drawMode = kAliasing;
    mutable CFontDesc* font = nullptr;
    std::unique_ptr<Vantor::gui::TextLayoutCache> layouts;
};

} // namespace VSTGUI
