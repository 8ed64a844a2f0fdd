// Reading a window back with XGetImage (inside an error trap: a window that
// went away or lies partly off screen is a failed request, not the end of
// the program) and writing it through a Cairo image surface.
#include "host/WindowCapture.h"

#include "platform/gui/X11ErrorTrap.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_set>

// Takes one snapshot in the constructor, after which the counting and saving work on the stored
// pixels without the X server. Whatever the visual's channel layout, each pixel is turned into
// 0xRRGGBB, which is also how Cairo's RGB24 format holds it, so saving copies values unchanged. A
// failed read leaves the pixels empty and the reason in the error text, and savePng then refuses
// while keeping that reason.
WindowCapture::WindowCapture(_XDisplay* display, unsigned long window)
{
    XWindowAttributes attributes;
    XImage* image = nullptr;
    {
        Vantor::gui::X11ErrorTrap trap(display);
        if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable)
            image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        // A failed request makes the image worthless; it is freed here because the code below
        // takes null as the sign of failure.
        if (trap.failed() && image) {
            XDestroyImage(image);
            image = nullptr;
        }
    }
    if (!image) {
        failure = "the window cannot be read (gone, not shown or not all on the screen)";
        return;
    }
    columns = image->width;
    rows = image->height;
    pixels.resize(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) {
            const unsigned long value = XGetPixel(image, x, y);
            // The masks of a true-colour visual give each channel's place.
            auto channel = [value](unsigned long mask) -> std::uint32_t {
                // A zero mask has to leave here: the loop below shifts until the lowest bit is set
                // and would never end.
                if (!mask)
                    return 0;
                unsigned long bits = value & mask;
                while (!(mask & 1)) {
                    mask >>= 1;
                    bits >>= 1;
                }
                // Scales the channel to 0..255 by its largest value. With the mask 0xF800 and the
                // value 0x8410, bits becomes 16 and mask 31, giving 16 * 255 / 31 = 131.
                return static_cast<std::uint32_t>(bits * 255 / mask);
            };
            pixels[static_cast<std::size_t>(y) * columns + x] =
                channel(image->red_mask) << 16 | channel(image->green_mask) << 8 | channel(image->blue_mask);
        }
    XDestroyImage(image);
}

std::size_t WindowCapture::colours() const
{
    return std::unordered_set<std::uint32_t>(pixels.begin(), pixels.end()).size();
}

bool WindowCapture::savePng(const std::string& path)
{
    if (pixels.empty()) {
        if (failure.empty())
            failure = "nothing was captured";
        return false;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, columns, rows);
    // Cairo wants a flush before its pixel memory is touched directly and a mark_dirty afterwards.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    // Rows are stepped by Cairo's stride in bytes, which need not equal four times the width.
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < rows; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < columns; ++x)
            row[x] = pixel(x, y);
    }
    cairo_surface_mark_dirty(surface);
    // Written aside and renamed: a program that waits for the file finds
    // it whole.
    const std::string part = path + ".part";
    const cairo_status_t status = cairo_surface_write_to_png(surface, part.c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        std::remove(part.c_str());
        failure = std::string("cannot write ") + path + ": " + cairo_status_to_string(status);
        return false;
    }
    if (std::rename(part.c_str(), path.c_str()) != 0) {
        std::remove(part.c_str());
        failure = std::string("cannot write ") + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
