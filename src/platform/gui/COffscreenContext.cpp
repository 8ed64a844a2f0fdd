// Off-screen images through Cairo image surfaces.
#include "COffscreenContext.h"

#include <cairo.h>

namespace VSTGUI {

// Draws into an in-memory image and reads its pixels back. The public constructor raises sizes
// below 1 to 1 and hands the new surface to the private one, which keeps that first reference
// until the destructor. Code that reads the image flushes the surface first, so that pending
// drawing has reached memory.
COffscreenContext::COffscreenContext(int width, int height)
    : COffscreenContext(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width > 0 ? width : 1,
                                                   height > 0 ? height : 1),
                        width > 0 ? width : 1, height > 0 ? height : 1)
{
}

COffscreenContext::COffscreenContext(cairo_surface_t* surface, int width, int height)
    : CDrawContext(cairo_create(surface), CRect(0, 0, width, height)), surface(surface), width(width), height(height)
{
    // The base took a reference of its own on the cairo_create result.
    cairo_destroy(getCairo());
}

COffscreenContext::~COffscreenContext()
{
    cairo_surface_destroy(surface);
}

CColor COffscreenContext::getPixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return CColor(0, 0, 0, 0);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    // Rows are stride bytes apart, which may be more than width * 4; each pixel is one
    // native-endian 32-bit word with alpha in the top byte.
    uint32_t argb = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
    uint8_t a = argb >> 24;
    // Also keeps the division below from dividing by zero.
    if (a == 0)
        return CColor(0, 0, 0, 0);
    // Adding a / 2 rounds to nearest: with a = 128, a stored 64 gives (16320 + 64) / 128 = 128.
    auto unpremultiply = [a](uint32_t c) { return static_cast<uint8_t>((c * 255 + a / 2) / a); };
    return CColor(unpremultiply((argb >> 16) & 0xff), unpremultiply((argb >> 8) & 0xff), unpremultiply(argb & 0xff), a);
}

void COffscreenContext::clear(const CColor& color)
{
    clear(color, CRect(0, 0, width, height));
}

void COffscreenContext::clear(const CColor& color, const CRect& area)
{
    cairo_t* c = getCairo();
    cairo_save(c);
    cairo_identity_matrix(c);
    cairo_reset_clip(c);
    cairo_rectangle(c, area.left, area.top, area.getWidth(), area.getHeight());
    cairo_clip(c);
    // SOURCE overwrites colour and alpha; under the default OVER, painting a transparent colour
    // would change nothing.
    cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(c, color.red / 255.0, color.green / 255.0, color.blue / 255.0, color.alpha / 255.0);
    cairo_paint(c);
    cairo_restore(c);
}

bool COffscreenContext::savePNG(const std::string& path) const
{
    cairo_surface_flush(surface);
    return cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

} // namespace VSTGUI
