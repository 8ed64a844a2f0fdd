// Multi-line texts: turning the pieces into labels and inline views.
#include "toolkit/AbstractMultiLineText.h"

using namespace VSTGUI;

namespace Vantor {

void AbstractMultiLineText::setText(const char* const* lines, bool)
{
    strategy.autoConstrain = true;
    strategy.newLineType = ConstraintLayoutStrategy::BELOW;
    strategy.currentType = ConstraintLayoutStrategy::BELOW;
    if (!lines)
        return;
    for (const char* const* piece = lines; *piece; ++piece) {
        const char* text = *piece;
        if (text[0] == '\n') {
            strategy.autoConstrain = true;
            strategy.currentType = ConstraintLayoutStrategy::BELOW;
            strategy.newLine = true;
        } else if (text[0] == '\x01') {
            strategy.autoConstrain = true;
            strategy.currentType = ConstraintLayoutStrategy::RIGHT_OF;
            // The view element is never the terminating null: a marker at
            // the end of the array has no view to add.
            if (text[1] == 0 && piece[1]) {
                ++piece;
                addView(reinterpret_cast<CView*>(const_cast<char*>(*piece)));
            }
        } else {
            createTextPiece(text);
        }
    }
}

} // namespace Vantor
