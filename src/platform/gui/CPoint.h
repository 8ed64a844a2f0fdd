// A point in view coordinates (doubles, y grows downwards).
#pragma once

#include "GuiTypes.h"

namespace VSTGUI {

// A coordinate pair that starts at (0, 0) by default. offset() changes the point itself and
// returns it for chaining, while + and - build new points. Equality compares the coordinates
// exactly, with no tolerance for rounding.
struct CPoint {
    CCoord x = 0;
    CCoord y = 0;

    CPoint() = default;
    CPoint(CCoord x, CCoord y) : x(x), y(y) {}

    CPoint& offset(CCoord dx, CCoord dy) { x += dx; y += dy; return *this; }
    CPoint& offset(const CPoint& by) { return offset(by.x, by.y); }
    CPoint operator+(const CPoint& other) const { return CPoint(x + other.x, y + other.y); }
    CPoint operator-(const CPoint& other) const { return CPoint(x - other.x, y - other.y); }
    bool operator==(const CPoint& other) const { return x == other.x && y == other.y; }
    bool operator!=(const CPoint& other) const { return !(*this == other); }
};

} // namespace VSTGUI
