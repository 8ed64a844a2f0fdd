// A text widget whose rectangle follows its text: after each change of text
// the next draw measures it (computeSize), takes the measured rectangle as
// its view rectangle and mouseable area, tells its parent view
// "kMsgViewSizeChanged" when the rectangle really changed, and draws nothing
// in that pass; the draw after it shows the text. Only right and bottom move.
#pragma once

#include "platform/gui/CDrawContext.h"
#include "platform/gui/CFontDesc.h"
#include "platform/gui/CRect.h"
#include "platform/gui/CView.h"

#include <cmath>
#include <string>

namespace Vantor {

template <class T>
class IResizeable : public T {
public:
    // On T's own rectangle (from the skin).
    IResizeable() : T() {}
    explicit IResizeable(const VSTGUI::CRect& size) : T(size) {}
    IResizeable(const IResizeable& other) = default;

    void draw(VSTGUI::CDrawContext* context) override
    {
        if (!needsResize) {
            T::draw(context);
            return;
        }
        needsResize = false;
        VSTGUI::CRect working(this->getViewSize());
        previousSize = working;
        if (!computeSize(working, context)) {
            T::draw(context);
            return;
        }
        this->invalid();
        this->setMouseableArea(working);
        if (working != this->getViewSize()) {
            this->size = working;
            this->setDirty(true);
            if (VSTGUI::CView* parent = this->getParentView())
                parent->notify(this, VSTGUI::kMsgViewSizeChanged);
        }
        this->invalid();
        this->setDirty(true);
    }

    // Measures the text into rect (in and out); false draws without resizing.
    virtual bool computeSize(VSTGUI::CRect& rect, VSTGUI::CDrawContext* context) = 0;

    bool needsResize = true;
    VSTGUI::CRect previousSize;

protected:
    // The measuring of computeSize: in font (its own size and style), the
    // bottom becomes top + ascent + descent (when above 0) and the right
    // left + the text's width + 1, both truncated; left and top stay.
    static bool fitToText(VSTGUI::CRect& rect, VSTGUI::CDrawContext* context, VSTGUI::CFontDesc* font,
                          const std::string& text)
    {
        context->setFont(font, 0, -1);
        VSTGUI::CFontDesc* used = context->getFont();
        double height = used->getAscent() + used->getDescent();
        if (height > 0)
            rect.bottom = rect.top + std::trunc(height);
        rect.right = rect.left + std::trunc(context->getStringWidth(text.c_str()) + 1);
        return true;
    }
};

} // namespace Vantor
