/*
 * Counts, pixel by pixel, where the frame's back buffer departs from a reference image.
 */
#include "FramePixels.h"

#include <vector>

using namespace VSTGUI;

int differingPixelsOffTheViews(const CFrame& frame, const COffscreenContext& image)
{
    std::vector<CRect> views;
    // Visibility is not asked for, so the rectangle of a hidden child is left out of the count
    // too.
    for (int32_t i = 0; i < frame.getNbViews(); ++i)
        views.push_back(frame.getView(i)->getViewSize());
    const COffscreenContext& drawn = *frame.getBackBuffer();
    int differing = 0;
    for (int y = 0; y < drawn.getHeight(); ++y)
        for (int x = 0; x < drawn.getWidth(); ++x) {
            if (drawn.getPixel(x, y) == image.getPixel(x, y))
                continue;
            bool underAView = false;
            for (const CRect& view : views)
                underAView = underAView || view.pointInside(CPoint(x, y));
            differing += underAView ? 0 : 1;
        }
    return differing;
}
