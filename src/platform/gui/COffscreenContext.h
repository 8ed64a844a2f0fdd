// A draw context on an ARGB image of its own: the back buffer of every frame,
// and the target of off-screen rendering in tests and screenshots.
#pragma once

#include "CDrawContext.h"

#include <string>

typedef struct _cairo_surface cairo_surface_t;

namespace VSTGUI {

class COffscreenContext : public CDrawContext {
public:
    // A transparent image of width x height pixels.
    COffscreenContext(int width, int height);
    ~COffscreenContext() override;

    int getWidth() const { return width; }
    int getHeight() const { return height; }
    // The pixel at (x, y), not premultiplied; transparent outside the image.
    CColor getPixel(int x, int y) const;
    // Replaces the whole image, or the pixels of area (device coordinates),
    // with one colour (transparent by default).
    void clear(const CColor& color = CColor(0, 0, 0, 0));
    void clear(const CColor& color, const CRect& area);
    // Writes the image as a PNG file; false on failure.
    bool savePNG(const std::string& path) const;
    cairo_surface_t* getSurface() const { return surface; }

private:
    COffscreenContext(cairo_surface_t* surface, int width, int height);

    cairo_surface_t* surface;
    int width;
    int height;
};

} // namespace VSTGUI
