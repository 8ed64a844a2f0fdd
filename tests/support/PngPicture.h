// The pixels of a PNG file a test wrote or a program under test captured,
// read through Cairo, for checks by pixels. Header only: only the test
// programs that link Cairo include it.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

// The pixels (0xRRGGBB), row by row; empty when the file is unreadable.
struct PngPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    explicit PngPicture(const std::string& path)
    {
        cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
        if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
            width = cairo_image_surface_get_width(surface);
            height = cairo_image_surface_get_height(surface);
            const int stride = cairo_image_surface_get_stride(surface);
            const unsigned char* data = cairo_image_surface_get_data(surface);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    pixels.push_back(reinterpret_cast<const std::uint32_t*>(data + y * stride)[x] & 0xFFFFFF);
        }
        cairo_surface_destroy(surface);
    }
    // The distinct colours of the rectangle [left, right) x [top, bottom).
    std::set<std::uint32_t> colours(int left, int top, int right, int bottom) const
    {
        std::set<std::uint32_t> found;
        for (int y = top; y < bottom && y < height; ++y)
            for (int x = left; x < right && x < width; ++x)
                found.insert(pixels[static_cast<std::size_t>(y) * width + x]);
        return found;
    }
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};
