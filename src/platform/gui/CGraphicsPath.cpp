// Recording of path elements; CDrawContext turns them into Cairo paths.
#include "CGraphicsPath.h"

namespace VSTGUI {

// Appends one tagged record per call, in call order, and computes no geometry. Fields that a kind
// does not use are stored as zeros or default values, so a reader must look at kind before
// trusting the others.
void CGraphicsPath::addRect(const CRect& rect)
{
    elements.push_back(Element{Element::kRect, rect, CPoint(), 0});
}

void CGraphicsPath::addRoundRect(const CRect& rect, CCoord radius)
{
    elements.push_back(Element{Element::kRoundRect, rect, CPoint(), radius});
}

void CGraphicsPath::beginSubpath(const CPoint& start)
{
    elements.push_back(Element{Element::kBeginSubpath, CRect(), start, 0});
}

void CGraphicsPath::addLine(const CPoint& to)
{
    elements.push_back(Element{Element::kLine, CRect(), to, 0});
}

void CGraphicsPath::closeSubpath()
{
    elements.push_back(Element{Element::kClose, CRect(), CPoint(), 0});
}

} // namespace VSTGUI
