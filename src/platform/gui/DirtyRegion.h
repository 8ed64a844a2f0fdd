// The parts of a frame that wait to be redrawn: a short list of whole-pixel
// rectangles rather than their bounding box, so that two small widgets far
// apart cost two small repaints instead of everything between them.
//
// A rectangle that overlaps or touches one already listed, or whose union
// with one wastes little area, is merged with it; past kMaxRects the two
// rectangles whose union wastes least are merged. The list therefore stays
// short and its rectangles do not overlap. GUI thread only, like its frame.
#pragma once

#include "CRect.h"

#include <vector>

namespace Vantor {
namespace gui {

class DirtyRegion {
public:
    static constexpr size_t kMaxRects = 16;

    // Adds rect, grown to whole pixels; empty rectangles add nothing.
    void add(const VSTGUI::CRect& rect);
    bool isEmpty() const { return rects.empty(); }
    const std::vector<VSTGUI::CRect>& getRects() const { return rects; }
    // The rectangles, leaving the region empty.
    std::vector<VSTGUI::CRect> take();

private:
    std::vector<VSTGUI::CRect> rects;
};

} // namespace gui
} // namespace Vantor
