// The modal veil: its colour record and its drawing.
#include "toolkit/ModalObscurer.h"

#include "platform/gui/CDrawContext.h"

#include <cstring>

using namespace VSTGUI;

namespace Vantor {

const char ModalObscurerClassName[] = "ModalBackground";

ModalObscurer::Properties::Properties() : color(readColor<VARIANT_NONE>("color")) {}

bool ModalObscurer::isTypeOf(IdStringPtr className) const
{
    // Compares with the class's own name, not the skin name ModalBackground; a null className
    // skips strcmp and leaves the answer to CControl.
    return (className && std::strcmp(className, "ModalObscurer") == 0) || CControl::isTypeOf(className);
}

void ModalObscurer::draw(CDrawContext* context)
{
    context->setFillColor(Properties::get()->color);
    // kDrawFilled paints the interior without an outline, so the fill colour is the one colour to
    // set.
    context->drawRect(getViewSize(), kDrawFilled);
    setDirty(false);
}

} // namespace Vantor
