// A block of text laid out with constraints: the pieces of a null-terminated
// array of C strings become labels (createTextPiece), joined by "below" from
// line to line and by "right of" after an inline view:
// - a piece starting with a line feed starts a new line below the first
//   view of the current line (the rest of the piece is ignored);
// - a piece starting with the byte 0x01 links what follows "right of"; when
//   it is that byte alone, the next element is a CView* added at once
//   (the text takes over the caller's reference);
// - any other piece becomes a label, placed by the current link type
//   relative to the view added before it; a line break inside it (or at
//   its end) ends the line there, as a line-feed piece would, and the text
//   after it becomes a label of its own on the next line.
// GUI thread only.
#pragma once

#include "toolkit/ConstraintLayoutStrategy.h"
#include "toolkit/StrategyContainer.h"

namespace Vantor {

class AbstractMultiLineText : public StrategyContainer<ConstraintLayoutStrategy, VSTGUI::CViewContainer> {
public:
    explicit AbstractMultiLineText(const VSTGUI::CRect& size) : StrategyContainer(size) {}
    AbstractMultiLineText(const AbstractMultiLineText& other) = default;

    // Adds the pieces of lines (see above); flag is not used.
    void setText(const char* const* lines, bool flag = false);
    // Makes a label for text and adds it; answers whether it was added.
    virtual bool createTextPiece(const char* text) = 0;

private:
    // The next view starts a new line.
    void startLine();
    // A label for each line of text.
    void addLines(const char* text);
};

} // namespace Vantor
