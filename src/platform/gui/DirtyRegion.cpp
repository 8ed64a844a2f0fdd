// Merging dirty rectangles.
#include "DirtyRegion.h"

#include <cmath>
#include <utility>

namespace Vantor {
namespace gui {

using VSTGUI::CRect;

namespace {

double area(const CRect& r)
{
    return r.isEmpty() ? 0 : r.getWidth() * r.getHeight();
}

// The area painted in vain when a and b are painted as their union.
double waste(const CRect& a, const CRect& b)
{
    CRect both(a);
    both.unite(b);
    CRect common(a);
    common.bound(b);
    return area(both) - (area(a) + area(b) - area(common));
}

// Overlapping or sharing an edge: the union then wastes only corners, and
// two views side by side (the old and the new hovered box) are one repaint.
bool meets(const CRect& a, const CRect& b)
{
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

} // namespace

void DirtyRegion::add(const CRect& rect)
{
    CRect next(std::floor(rect.left), std::floor(rect.top), std::ceil(rect.right), std::ceil(rect.bottom));
    if (next.isEmpty())
        return;
    // Merging may make a rectangle that meets others listed before: scan again until none does.
    for (size_t i = 0; i < rects.size();) {
        const CRect& listed = rects[i];
        if (meets(listed, next) || waste(listed, next) <= 0.25 * (area(listed) + area(next))) {
            next.unite(listed);
            rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(i));
            i = 0;
        } else {
            ++i;
        }
    }
    rects.push_back(next);
    while (rects.size() > kMaxRects) {
        size_t bestA = 0;
        size_t bestB = 1;
        double best = waste(rects[0], rects[1]);
        for (size_t a = 0; a < rects.size(); ++a)
            for (size_t b = a + 1; b < rects.size(); ++b)
                if (double w = waste(rects[a], rects[b]); w < best) {
                    best = w;
                    bestA = a;
                    bestB = b;
                }
        CRect merged(rects[bestA]);
        merged.unite(rects[bestB]);
        rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(bestB));
        rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(bestA));
        // Added again, so that it swallows what it now meets.
        add(merged);
    }
}

std::vector<CRect> DirtyRegion::take()
{
    std::vector<CRect> taken;
    taken.swap(rects);
    return taken;
}

} // namespace gui
} // namespace Vantor
