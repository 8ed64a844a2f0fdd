// The one rule the counts of matches are placed by.
#include "skin/CountColumn.h"

#include "platform/gui/CDrawContext.h"

#include <algorithm>
#include <cmath>

using namespace VSTGUI;

namespace Vantor {

CCoord CountColumn::measure(CDrawContext* context, const std::string& count, CFontDesc* font)
{
    context->setFont(font, 0, -1);
    return context->getStringWidth(count.c_str());
}

CRect CountColumn::place(const CRect& box, CCoord countWidth, CHoriTxtAlign anchor, const CRect& bounds)
{
    const CCoord width = std::max(box.getWidth(), std::ceil(countWidth) + kGap);
    CRect column(box);
    if (anchor == kRightText) {
        column.left = box.right - width;
    } else if (anchor == kLeftText) {
        column.right = box.left + width;
    } else {
        // Whole pixels on both sides: the wider half on the right.
        const CCoord left = std::floor((box.left + box.right - width) / 2);
        column.left = left;
        column.right = left + width;
    }
    // A bound too narrow for the column leaves what is beside it nothing,
    // never less.
    column.left = std::max(column.left, bounds.left);
    column.right = std::min(column.right, bounds.right);
    return column;
}

} // namespace Vantor
