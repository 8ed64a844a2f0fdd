// Placement: a rectangle on the screen in whole pixels (left, top, right,
// bottom), as the tests of Kel's top-level windows compare where a window
// stands, printed as "(left, top, right, bottom)".
#pragma once

#include <ostream>

struct Placement {
    int left, top, right, bottom;
    bool operator==(const Placement& other) const
    {
        return left == other.left && top == other.top && right == other.right && bottom == other.bottom;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Placement& p)
{
    return out << "(" << p.left << ", " << p.top << ", " << p.right << ", " << p.bottom << ")";
}
