// Drawing through Cairo and Pango.
//
// Every drawing call saves the Cairo state, applies the clip rectangle, the
// origin and the aliasing mode, draws and restores the state, so nothing a
// caller does leaks into the next call.
#include "CDrawContext.h"

#include "CBitmap.h"
#include "CFontDesc.h"
#include "CGraphicsPath.h"
#include "DrawableText.h"
#include "PlatformBitmap.h"
#include "PlatformFont.h"
#include "TextLayoutCache.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace VSTGUI {

// Each drawing method puts its Cairo calls between begin() and end() and takes colours, line width
// and mode from the context's fields, so callers set those rather than the cairo_t. The clip is
// stored in untransformed coordinates while callers give rectangles relative to origin;
// setClipRect and getClipRect convert between the two. Measuring and drawing text share one layout
// cache, used under the text lock. The context keeps its own reference to the cairo_t and to its
// font until it is destroyed.
CDrawContext::CDrawContext(cairo_t* cr, const CRect& clipRect)
    : cr(cairo_reference(cr)), targetRect(clipRect), clip(clipRect)
{
}

CDrawContext::~CDrawContext()
{
    if (font)
        font->forget();
    cairo_destroy(cr);
}

void CDrawContext::setFont(CFontDesc* newFont, const CCoord& size, const int32_t& style)
{
    if (!newFont)
        return;
    CFontDesc* chosen = newFont;
    // A size of 0 or less and a negative style mean "keep the font's own". A real difference goes
    // into a private copy, because changing newFont would alter it for everyone else who holds it.
    if ((size > 0 && size != newFont->getSize()) || (style >= 0 && style != newFont->getStyle())) {
        chosen = new CFontDesc(*newFont);
        if (size > 0)
            chosen->setSize(size);
        if (style >= 0)
            chosen->setStyle(style);
    } else {
        chosen->remember();
    }
    // The old font goes only after the new reference is held: setting the current font again at
    // count 1 goes to 2 and back to 1, where the other order would delete it.
    if (font)
        font->forget();
    font = chosen;
}

CFontDesc* CDrawContext::getFont() const
{
    // Made on first use when no font was set; the new object's first reference is the one the
    // destructor drops.
    if (!font)
        font = new CFontDesc(Vantor::gui::PlatformFont::fallbackFamily(), 12);
    return font;
}

void CDrawContext::begin(bool antialias)
{
    cairo_save(cr);
    // The clip is in untransformed coordinates, so it must be applied before the translation to
    // origin; after it, the clip would be shifted twice.
    cairo_identity_matrix(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, clip.left, clip.top, clip.getWidth(), clip.getHeight());
    cairo_clip(cr);
    cairo_translate(cr, origin.x, origin.y);
    cairo_set_antialias(cr, antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

void CDrawContext::end()
{
    // Cairo's save and restore do not cover the current path, so a leftover one would run into the
    // next drawing.
    cairo_new_path(cr);
    cairo_restore(cr);
}

void CDrawContext::setSource(const CColor& color)
{
    cairo_set_source_rgba(cr, color.red / 255.0, color.green / 255.0, color.blue / 255.0, color.alpha / 255.0);
}

void CDrawContext::stroke()
{
    setSource(frameColor);
    cairo_set_line_width(cr, lineWidth);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_stroke(cr);
}

void CDrawContext::drawLine(const CPoint& start, const CPoint& end)
{
    if (lineWidth <= 0)
        return;
    begin(drawMode == kAntiAliasing);
    // Half a pixel puts a line of width 1 on whole pixels: at y = 10 it covers 10 to 11, where
    // unshifted it would straddle two rows from 9.5 to 10.5.
    cairo_move_to(cr, start.x + 0.5, start.y + 0.5);
    cairo_line_to(cr, end.x + 0.5, end.y + 0.5);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    setSource(frameColor);
    cairo_set_line_width(cr, lineWidth);
    cairo_stroke(cr);
    this->end();
}

void CDrawContext::drawRect(const CRect& rect, CDrawStyle style)
{
    begin(drawMode == kAntiAliasing);
    if (style != kDrawStroked) {
        cairo_rectangle(cr, rect.left, rect.top, rect.getWidth(), rect.getHeight());
        setSource(fillColor);
        cairo_fill(cr);
    }
    if (style != kDrawFilled && lineWidth > 0) {
        // The outline runs half a pixel inside the edge, so at width 1 it stays within rect: for 0
        // to 10 the path goes from 0.5 to 9.5 and the stroke covers 0 to 10. It comes after the
        // fill, which would otherwise paint over it.
        cairo_rectangle(cr, rect.left + 0.5, rect.top + 0.5, rect.getWidth() - 1, rect.getHeight() - 1);
        stroke();
    }
    end();
}

void CDrawContext::drawPolygon(const std::vector<CPoint>& points, CDrawStyle style)
{
    if (points.size() < 2)
        return;
    begin(drawMode == kAntiAliasing);
    auto trace = [&] {
        cairo_move_to(cr, points[0].x, points[0].y);
        for (size_t i = 1; i < points.size(); ++i)
            cairo_line_to(cr, points[i].x, points[i].y);
    };
    if (style != kDrawStroked) {
        // cairo_fill consumes the path, so the points are traced again for the stroke. Only the
        // fill is closed; the stroke has no edge from the last point to the first.
        trace();
        cairo_close_path(cr);
        setSource(fillColor);
        cairo_fill(cr);
    }
    if (style != kDrawFilled && lineWidth > 0) {
        trace();
        stroke();
    }
    end();
}

CGraphicsPath* CDrawContext::createGraphicsPath()
{
    return new CGraphicsPath();
}

void CDrawContext::drawGraphicsPath(CGraphicsPath* path, PathDrawMode mode)
{
    if (!path)
        return;
    begin(drawMode == kAntiAliasing);
    for (const CGraphicsPath::Element& e : path->getElements()) {
        switch (e.kind) {
        case CGraphicsPath::Element::kRect:
            cairo_rectangle(cr, e.rect.left, e.rect.top, e.rect.getWidth(), e.rect.getHeight());
            break;
        case CGraphicsPath::Element::kRoundRect: {
            const CRect& r = e.rect;
            // Limited to half the shorter side so that the corner arcs cannot overlap: 8 on a 20 x
            // 10 rectangle becomes 5, which makes the short ends half circles.
            double radius = std::max(0.0, std::min({e.radius, r.getWidth() / 2, r.getHeight() / 2}));
            // Without a new subpath, Cairo would draw a line from the previous element's end to
            // the first arc. The straight sides come from Cairo joining each arc to the next.
            cairo_new_sub_path(cr);
            cairo_arc(cr, r.right - radius, r.top + radius, radius, -M_PI / 2, 0);
            cairo_arc(cr, r.right - radius, r.bottom - radius, radius, 0, M_PI / 2);
            cairo_arc(cr, r.left + radius, r.bottom - radius, radius, M_PI / 2, M_PI);
            cairo_arc(cr, r.left + radius, r.top + radius, radius, M_PI, 3 * M_PI / 2);
            cairo_close_path(cr);
            break;
        }
        case CGraphicsPath::Element::kBeginSubpath:
            cairo_move_to(cr, e.point.x, e.point.y);
            break;
        case CGraphicsPath::Element::kLine:
            cairo_line_to(cr, e.point.x, e.point.y);
            break;
        case CGraphicsPath::Element::kClose:
            cairo_close_path(cr);
            break;
        }
    }
    if (mode == kPathStroked) {
        if (lineWidth > 0)
            stroke();
    } else {
        // The rule matters where shapes overlap: one rectangle inside another leaves a hole with
        // even-odd, but is filled with winding, since both run the same way round.
        cairo_set_fill_rule(cr, mode == kPathFilledEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        setSource(fillColor);
        cairo_fill(cr);
    }
    end();
}

void CDrawContext::drawString(UTF8StringPtr text, const CRect& rect, CHoriTxtAlign align, bool antialias)
{
    if (!text || !*text)
        return;
    // Held until the text is drawn, because the layout belongs to the cache and layoutOf takes no
    // lock itself.
    std::lock_guard<std::recursive_mutex> guard(Vantor::gui::textLock());
    Vantor::gui::PlatformFont* platformFont = getFont()->getPlatformFont();
    // The layout without a width is the one getStringWidth measured; only
    // text wider than its box needs one cut to it with an ellipsis.
    PangoLayout* layout = layoutOf(text, antialias, 0);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    // Pango measures in units of 1/PANGO_SCALE pixel. Text 60 pixels wide in a box of 50 gets a
    // second layout limited to 50, and its extents are read again because the alignment below
    // needs the width really drawn.
    if (logical.width / double(PANGO_SCALE) > rect.getWidth()) {
        layout = layoutOf(text, antialias, rect.getWidth());
        pango_layout_get_extents(layout, nullptr, &logical);
    }
    double width = logical.width / double(PANGO_SCALE);
    double x = rect.left;
    if (align == kCenterText)
        x = rect.left + (rect.getWidth() - width) / 2;
    else if (align == kRightText)
        x = rect.right - width;
    // Centred by the font's ascent and descent, not the layout's height, so the baseline does not
    // depend on which characters the text holds. With ascent 11 and descent 3 in a box 20 high, it
    // lies 3 + 11 = 14 below the top.
    double lineHeight = platformFont->getAscent() + platformFont->getDescent();
    double baseline = rect.top + (rect.getHeight() - lineHeight) / 2 + platformFont->getAscent();
    // Cairo places a layout by its top, so the layout's own baseline is taken off.
    double top = baseline - pango_layout_get_baseline(layout) / double(PANGO_SCALE);

    begin(antialias);
    setSource(fontColor);
    cairo_move_to(cr, x, top);
    pango_cairo_show_layout(cr, layout);
    end();
}

CCoord CDrawContext::getStringWidth(UTF8StringPtr text)
{
    if (!text || !*text)
        return 0;
    std::lock_guard<std::recursive_mutex> guard(Vantor::gui::textLock());
    PangoRectangle logical;
    pango_layout_get_extents(layoutOf(text, true, 0), nullptr, &logical);
    return logical.width / double(PANGO_SCALE);
}

PangoLayout* CDrawContext::layoutOf(UTF8StringPtr text, bool antialias, CCoord maxWidth)
{
    if (!layouts)
        layouts = std::make_unique<Vantor::gui::TextLayoutCache>();
    // A maxWidth of 0 asks for the uncut layout. The caller must hold the text lock.
    return layouts->get(*getFont()->getPlatformFont(), text, Vantor::gui::drawnLength(text), antialias, maxWidth);
}

void CDrawContext::drawBitmap(CBitmap* bitmap, const CRect& rect, const CPoint& offset, float alpha)
{
    if (!bitmap || !bitmap->getPlatformBitmap() || alpha <= 0.f)
        return;
    begin(drawMode == kAntiAliasing);
    cairo_rectangle(cr, rect.left, rect.top, rect.getWidth(), rect.getHeight());
    cairo_clip(cr);
    // The image's origin goes to rect's corner less offset: with rect.left 100 and offset.x 30 it
    // starts at 70, so its column 30 lands on 100. The clip above hides the rest.
    cairo_set_source_surface(cr, bitmap->getPlatformBitmap()->getSurface(), rect.left - offset.x,
                             rect.top - offset.y);
    // The filter belongs to the pattern that the previous call created, so it must be set anew
    // after each source.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint_with_alpha(cr, std::min(alpha, 1.f));
    end();
}

void CDrawContext::setClipRect(const CRect& rect)
{
    clip = rect;
    // Shifted first, then cut, as targetRect is in untransformed coordinates: with origin (10,
    // 20), a clip from (0, 0) to (50, 50) becomes (10, 20) to (60, 70). A later change of origin
    // does not move it.
    clip.offset(origin);
    clip.bound(targetRect);
}

CRect& CDrawContext::getClipRect(CRect& rect) const
{
    rect = clip;
    // Undoes the shift but not the cut, so the result can be smaller than the rectangle given to
    // setClipRect.
    return rect.offset(-origin.x, -origin.y);
}

void CDrawContext::resetClipRect()
{
    // Back to the whole target, not to the clip set before; a caller wanting that one must save it
    // with getClipRect.
    clip = targetRect;
}

} // namespace VSTGUI
