// Multi-line texts: turning the pieces into labels and inline views.
#include "toolkit/AbstractMultiLineText.h"

#include <cstring>
#include <string>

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
            startLine();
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
            addLines(text);
        }
    }
}

void AbstractMultiLineText::startLine()
{
    strategy.autoConstrain = true;
    strategy.currentType = ConstraintLayoutStrategy::BELOW;
    strategy.newLine = true;
}

void AbstractMultiLineText::addLines(const char* text)
{
    // A label draws its text on one line, where a line break would show as
    // a glyph of its own: each line becomes a label, and a title's lines
    // stay titles.
    const std::string marker = text[0] == '\x02' ? "\x02" : "";
    const char* line = text;
    for (const char* end = std::strchr(line, '\n'); end; line = end + 1, end = std::strchr(line, '\n')) {
        const char* cut = end > line && end[-1] == '\r' ? end - 1 : end;
        const std::string part = (line == text ? std::string() : marker) + std::string(line, cut);
        if (part.size() > marker.size())
            createTextPiece(part.c_str());
        startLine();
    }
    if (line == text)
        createTextPiece(text);
    else if (*line)
        createTextPiece((marker + line).c_str());
}

} // namespace Vantor
