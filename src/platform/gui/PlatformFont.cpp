// Fonts through Pango and fontconfig.
//
// All measuring and drawing uses Pango contexts with fixed font options,
// whatever the target surface would suggest: an X11 window and an off-screen
// image then lay text out identically. Outlines get slight hinting, which
// snaps horizontal strokes to the pixel grid (small text reads sharper) and
// leaves advance widths alone; metrics stay unhinted, so widths do not
// depend on the hinting.
#include "PlatformFont.h"

#include "CFontDesc.h"
#include "DrawableText.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cctype>
#include <set>

namespace Vantor {
namespace gui {

namespace {

// Folds case byte by byte, so that family names match whatever their capitals; the installed names
// and the looked-up name both pass through here.
std::string lower(std::string text)
{
    // The unsigned char parameter matters: std::tolower is undefined for the negative values that
    // plain char can give for UTF-8 bytes above 0x7F.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The toolkit's own font map, made once and kept for the process; used under
// textLock().
PangoFontMap* fontMap()
{
    static PangoFontMap* map = pango_cairo_font_map_new();
    return map;
}

// The caller owns the returned context. Call it under textLock(), since it reaches the shared font
// map.
PangoContext* makeContext(bool antialias)
{
    PangoFontMap* map = fontMap();
    PangoContext* context = pango_font_map_create_context(map);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_subpixel_order(options, CAIRO_SUBPIXEL_ORDER_DEFAULT);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_cairo_context_set_resolution(context, 96.0);
    // Whole-pixel glyph positions would make widths depend on rounding.
    pango_context_set_round_glyph_positions(context, FALSE);
    return context;
}

// The two contexts differ only in antialiasing. The family names are read once, when the object is
// made, so a font installed later counts as missing until the process restarts.
struct Contexts {
    PangoContext* antialiased = makeContext(true);
    PangoContext* aliased = makeContext(false);
    std::set<std::string> families;

    Contexts()
    {
        PangoFontFamily** list = nullptr;
        int count = 0;
        pango_font_map_list_families(fontMap(), &list, &count);
        for (int i = 0; i < count; ++i)
            families.insert(lower(pango_font_family_get_name(list[i])));
        // Only the array belongs to the caller; the families in it stay the font map's.
        g_free(list);
    }
    ~Contexts()
    {
        g_object_unref(antialiased);
        g_object_unref(aliased);
    }
};

// Built on the first call, which therefore has to hold textLock() like every later one.
Contexts& contexts()
{
    static Contexts shared;
    return shared;
}

} // namespace

std::recursive_mutex& textLock()
{
    static std::recursive_mutex lock;
    return lock;
}

PlatformFont::PlatformFont(const std::string& name, double size, int32_t style)
    : family(name), style(style)
{
    std::lock_guard<std::recursive_mutex> guard(textLock());
    // A known family keeps the caller's spelling. The fallback itself is not looked up in the set.
    if (family.empty() || !contexts().families.count(lower(family)))
        family = fallbackFamily();
    description = pango_font_description_new();
    pango_font_description_set_family(description, family.c_str());
    // An absolute size is in pixels and so bypasses the context's resolution. Pango counts 1024
    // units to a pixel: 12 gives 12288, and zero or a negative size is raised to one pixel, 1024.
    pango_font_description_set_absolute_size(description, std::max(size, 1.0) * PANGO_SCALE);
    pango_font_description_set_weight(description,
                                      (style & VSTGUI::kBoldFace) ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(description,
                                     (style & VSTGUI::kItalicFace) ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);

    char* described = pango_font_description_to_string(description);
    // Underline and strikethrough are layout attributes that the description's text does not
    // carry. Without these bits in the key, TextLayoutCache would hand a plain layout to an
    // underlined font.
    key = std::string(described) + " /" + std::to_string(style & (VSTGUI::kUnderlineFace | VSTGUI::kStrikethroughFace));
    g_free(described);

    // Taken from the antialiased context for both rendering modes, so a font has one ascent and
    // one descent.
    PangoFontMetrics* metrics = pango_context_get_metrics(contexts().antialiased, description, nullptr);
    ascent = pango_font_metrics_get_ascent(metrics) / double(PANGO_SCALE);
    descent = pango_font_metrics_get_descent(metrics) / double(PANGO_SCALE);
    pango_font_metrics_unref(metrics);
}

PlatformFont::~PlatformFont()
{
    pango_font_description_free(description);
}

// The lock taken here ends on return, so a caller that goes on to use the layout must hold
// textLock() itself; the recursive mutex allows that.
PangoLayout* PlatformFont::createLayout(const char* text, size_t length, bool antialias, double maxWidth) const
{
    std::lock_guard<std::recursive_mutex> guard(textLock());
    PangoLayout* layout = pango_layout_new(antialias ? contexts().antialiased : contexts().aliased);
    pango_layout_set_font_description(layout, description);
    // The attributes are given no range and so cover the whole text. The list takes over each
    // attribute and the layout keeps its own reference to the list, hence the single unref.
    if (style & (VSTGUI::kUnderlineFace | VSTGUI::kStrikethroughFace)) {
        PangoAttrList* attributes = pango_attr_list_new();
        if (style & VSTGUI::kUnderlineFace)
            pango_attr_list_insert(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        if (style & VSTGUI::kStrikethroughFace)
            pango_attr_list_insert(attributes, pango_attr_strikethrough_new(TRUE));
        pango_layout_set_attributes(layout, attributes);
        pango_attr_list_unref(attributes);
    }
    // Keeps line breaks in the text from starting a new paragraph.
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    if (maxWidth > 0) {
        // TextLayoutCache::get truncates the width to Pango units in the same way, so equal cache
        // keys mean equal widths: 100.5 pixels give 102912 in both. Change the two together.
        pango_layout_set_width(layout, static_cast<int>(maxWidth * PANGO_SCALE));
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    }
    // Null text is laid out as empty, whatever length came with it.
    if (!text) {
        text = "";
        length = 0;
    }
    if (isDrawableText(text, length)) {
        pango_layout_set_text(layout, text, static_cast<int>(length));
    } else {
        // Pango copies the text it is given, so the cleaned string may go out of scope here.
        std::string clean = drawableText(text, length);
        pango_layout_set_text(layout, clean.data(), static_cast<int>(clean.size()));
    }
    return layout;
}

double PlatformFont::getStringWidth(const char* text) const
{
    std::lock_guard<std::recursive_mutex> guard(textLock());
    PangoLayout* layout = createLayout(text, drawnLength(text), true);
    PangoRectangle logical;
    // The logical rectangle spans the advances, trailing spaces included; the ink rectangle would
    // cover only the marks drawn.
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    return logical.width / double(PANGO_SCALE);
}

} // namespace gui
} // namespace Vantor
