// The pixels of the PNG shots kel-play takes of an editor, and the colours
// of the skin they are compared with.
#pragma once

#include <Poco/String.h>
#include <Poco/Util/PropertyFileConfiguration.h>

#include <cairo.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

// The pixels of a PNG file (0xRRGGBB), row by row; empty when unreadable.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    explicit Picture(const std::string& path)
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

// The colour a skin key names through "colors.properties": 0xRRGGBB and its
// opacity (0..255).
inline void skinColour(const std::string& skinFolder, const std::string& key, std::uint32_t& colour, unsigned& alpha)
{
    Poco::AutoPtr<Poco::Util::PropertyFileConfiguration> skin(
        new Poco::Util::PropertyFileConfiguration(skinFolder + "skin.properties"));
    Poco::AutoPtr<Poco::Util::PropertyFileConfiguration> colours(
        new Poco::Util::PropertyFileConfiguration(skinFolder + "colors.properties"));
    const std::string hex = colours->getString(Poco::toUpper(skin->getString(key))).substr(1);
    colour = static_cast<std::uint32_t>(std::stoul(hex.substr(0, 6), nullptr, 16));
    alpha = hex.size() == 8 ? static_cast<unsigned>(std::stoul(hex.substr(6), nullptr, 16)) : 255;
}
