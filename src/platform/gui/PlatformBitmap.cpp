// PNG loading through Cairo.
#include "PlatformBitmap.h"

#include <cairo.h>

namespace Vantor {
namespace gui {

PlatformBitmap* PlatformBitmap::createFromPath(const std::string& path)
{
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return new PlatformBitmap(surface);
}

PlatformBitmap::PlatformBitmap(cairo_surface_t* surface)
    : surface(surface),
      width(cairo_image_surface_get_width(surface)),
      height(cairo_image_surface_get_height(surface))
{
}

PlatformBitmap::~PlatformBitmap()
{
    cairo_surface_destroy(surface);
}

} // namespace gui
} // namespace Vantor
