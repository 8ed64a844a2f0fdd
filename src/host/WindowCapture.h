// What an X window shows, read back from the X server (the window's own
// pixels and those of the windows inside it, as they are on screen) into an
// image that can be looked at pixel by pixel and saved as a PNG with Cairo.
// kel-play's screenshots and the tests' pictures of real windows come from
// here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct _XDisplay;

class WindowCapture {
public:
    // Reads window (an X window id) through display; an empty image (see
    // error()) when the window is gone, not mapped or not on the screen.
    WindowCapture(_XDisplay* display, unsigned long window);

    bool empty() const { return pixels.empty(); }
    const std::string& error() const { return failure; }
    int width() const { return columns; }
    int height() const { return rows; }
    // 0xRRGGBB of a pixel inside the image.
    std::uint32_t pixel(int x, int y) const { return pixels[static_cast<std::size_t>(y) * columns + x]; }
    // How many different colours the image holds (1 for a blank window).
    std::size_t colours() const;

    // Writes a PNG, which appears at path whole; false with error() set
    // when it cannot.
    bool savePng(const std::string& path);

private:
    int columns = 0;
    int rows = 0;
    std::vector<std::uint32_t> pixels;
    std::string failure;
};
