// The column a count of matches is drawn in: the tag rows, the synth rows of
// the options window and the tag icons all show their counts by this one
// rule, so that a count is shown whole however many digits it has.
//
// A count is measured in the font it is drawn in. Its column is the skin's
// box for it, widened where the count and kGap pixels need more; the
// widening keeps the box's anchored edge (its right edge for a count aligned
// right, its centre for a centred one, its left edge for one aligned left)
// and never leaves the bounds given, the area the count may take from what
// stands beside it.
// GUI thread only.
#pragma once

#include "platform/gui/CRect.h"
#include "platform/gui/GuiTypes.h"

#include <string>

namespace VSTGUI {
class CDrawContext;
class CFontDesc;
} // namespace VSTGUI

namespace Vantor {

struct CountColumn {
    // The pixels a widened column keeps free beside its count (split
    // between both sides of a centred one).
    static constexpr VSTGUI::CCoord kGap = 6;

    // Sets font on context and gives the width of count drawn in it.
    static VSTGUI::CCoord measure(VSTGUI::CDrawContext* context, const std::string& count, VSTGUI::CFontDesc* font);
    // The column of a count countWidth pixels wide, for box anchored by
    // anchor, cut to bounds.
    static VSTGUI::CRect place(const VSTGUI::CRect& box, VSTGUI::CCoord countWidth, VSTGUI::CHoriTxtAlign anchor,
                               const VSTGUI::CRect& bounds);
};

} // namespace Vantor
