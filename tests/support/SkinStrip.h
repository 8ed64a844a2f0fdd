// Bitmaps for skin folders of tests: a PNG strip of frames of one colour
// each, stacked from the top, written with Cairo into the folder. Header
// only: it draws with the toolkit, which only the GUI test programs link.
#pragma once

#include "platform/gui/COffscreenContext.h"

#include <stdexcept>
#include <string>
#include <vector>

inline void writeStrip(const std::string& path, int width, int frameHeight, const std::vector<VSTGUI::CColor>& frames)
{
    VSTGUI::COffscreenContext image(width, frameHeight * static_cast<int>(frames.size()));
    for (size_t i = 0; i < frames.size(); ++i) {
        image.setFillColor(frames[i]);
        double top = static_cast<double>(i) * frameHeight;
        image.drawRect(VSTGUI::CRect(0, top, width, top + frameHeight), VSTGUI::kDrawFilled);
    }
    if (!image.savePNG(path))
        throw std::runtime_error("cannot write " + path);
}
