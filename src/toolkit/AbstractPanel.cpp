// Panels: centring and the rounded background.
#include "toolkit/AbstractPanel.h"

#include "platform/gui/CDrawContext.h"
#include "platform/gui/CFrame.h"
#include "platform/gui/CGraphicsPath.h"

#include <cmath>
#include <cstring>

using namespace VSTGUI;

namespace Vantor {

// Draws a container as a bordered rounded box and centres it when it is shown modally. When the
// panel is attached, the frame is asked whether this is its modal view, and only then does
// centerInFrame move it. The look is read from the public fields on each draw, so a field changed
// later shows at the next redraw.
AbstractPanel::AbstractPanel(const CRect& size) : CViewContainer(size, nullptr, nullptr)
{
    setBackgroundColor(kTransparentCColor);
}

AbstractPanel::AbstractPanel(const AbstractPanel& other)
    : CViewContainer(other), borderColor(other.borderColor), radius(other.radius), borderWidth(other.borderWidth)
{
}

bool AbstractPanel::isTypeOf(IdStringPtr className) const
{
    return (className && std::strcmp(className, "AbstractPanel") == 0) || CViewContainer::isTypeOf(className);
}

bool AbstractPanel::attached(CView* parent)
{
    // The base goes first, since the frame asked for below is known only once the view is
    // attached.
    bool result = CViewContainer::attached(parent);
    CFrame* frame = getFrame();
    if (frame && frame->getModalView() == this)
        centerInFrame(frame);
    return result;
}

void AbstractPanel::centerInFrame(CFrame* frame)
{
    CCoord w = getWidth(), h = getHeight();
    // Truncating keeps the edges on whole pixels: a 400 wide panel in an 801 wide frame gives
    // 200.5, so left is 200. A panel larger than the frame gets a negative left or top.
    CCoord left = std::trunc((frame->getWidth() - w) / 2);
    CCoord top = std::trunc((frame->getHeight() - h) / 2);
    CRect centred(left, top, left + w, top + h);
    setViewSize(centred, true);
    // The mouseable area is separate from the view size; left alone, mouse hits would be tested at
    // the old place.
    setMouseableArea(centred);
}

void AbstractPanel::drawBackgroundRect(CDrawContext* context, const CRect& rect)
{
    if (radius == 0) {
        CViewContainer::drawBackgroundRect(context, rect);
        return;
    }
    CDrawMode previousMode = context->getDrawMode();
    context->setDrawMode(kAntiAliasing);
    // The box starts at 0, 0, in the panel's own coordinates, and covers the whole panel whatever
    // part rect names.
    CRect box(0, 0, getWidth(), getHeight());
    box.inset(borderWidth, borderWidth);
    CGraphicsPath* path = context->createGraphicsPath();
    if (path) {
        path->addRoundRect(box, radius);
        context->setLineWidth(borderWidth);
        context->setFrameColor(borderColor);
        context->setFillColor(getBackgroundColor());
        // The fill goes first so that the border lies over its edge.
        if (getBackgroundColor() != kTransparentCColor)
            context->drawGraphicsPath(path, CDrawContext::kPathFilled);
        if (borderWidth != 0)
            context->drawGraphicsPath(path, CDrawContext::kPathStroked);
        path->forget();
    }
    context->setDrawMode(previousMode);
}

} // namespace Vantor
