// A figure of lines and rounded rectangles, made by a draw context and drawn
// filled or stroked with it. The creator holds one reference and forgets it.
#pragma once

#include "CBaseObject.h"
#include "CRect.h"

#include <vector>

namespace VSTGUI {

class CGraphicsPath : public CBaseObject {
public:
    struct Element {
        enum Kind { kRect, kRoundRect, kBeginSubpath, kLine, kClose } kind;
        CRect rect;
        CPoint point;
        CCoord radius = 0;
    };

    void addRect(const CRect& rect);
    // A rectangle whose corners are quarter circles of radius (at most half
    // the shorter side).
    void addRoundRect(const CRect& rect, CCoord radius);
    void beginSubpath(const CPoint& start);
    void addLine(const CPoint& to);
    void closeSubpath();

    const std::vector<Element>& getElements() const { return elements; }

private:
    std::vector<Element> elements;
};

} // namespace VSTGUI
