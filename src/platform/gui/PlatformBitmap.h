// A PNG image loaded through Cairo into an ARGB image surface.
#pragma once

#include "CBaseObject.h"

#include <string>

typedef struct _cairo_surface cairo_surface_t;

namespace Vantor {
namespace gui {

class PlatformBitmap : public VSTGUI::CBaseObject {
public:
    // The largest image a bitmap may hold, on each side.
    static const int kMaxSide = 8192;

    // The image of a PNG file (one reference for the caller), or null with
    // one warning on the "Kel" logger when the path is not a regular file,
    // the file is not a PNG image, cannot be decoded, or describes an image
    // larger than kMaxSide on a side (read from its header, before any pixel
    // is decoded).
    static PlatformBitmap* createFromPath(const std::string& path);
    ~PlatformBitmap() override;
    PlatformBitmap(const PlatformBitmap&) = delete;
    PlatformBitmap& operator=(const PlatformBitmap&) = delete;

    int getWidth() const { return width; }
    int getHeight() const { return height; }
    cairo_surface_t* getSurface() const { return surface; }

private:
    explicit PlatformBitmap(cairo_surface_t* surface);

    cairo_surface_t* surface;
    int width;
    int height;
};

} // namespace gui
} // namespace Vantor
