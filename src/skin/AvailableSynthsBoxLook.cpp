// The synth list's lines.
#include "skin/AvailableSynthsBoxLook.h"

#include "platform/gui/CDrawContext.h"
#include "platform/gui/CFontDesc.h"
#include "skin/NamedObject.h"
#include "skin/SkinReference.h"

#include <algorithm>
#include <cmath>

using namespace VSTGUI;

namespace Vantor {

namespace {
using LineSkin = NamedObject<AvailableSynthsBoxName>;
}

AvailableSynthsBoxLook::Properties::Properties()
    : foregroundColor(LineSkin::readColor<VARIANT_NONE>("foregroundColor")),
      selectedForegroundColor(LineSkin::readColor<VARIANT_NONE>("foregroundColor.selected"))
{
    SkinReference<CFontDesc> plain(LineSkin::readFont<VARIANT_NONE>("font"));
    SkinReference<CFontDesc> selected(LineSkin::readFont<VARIANT_NONE>("font.selected"));
    SkinReference<CFontDesc> matches(LineSkin::readFont<VARIANT_NONE>("matchesFont"));
    title = LineSkin::readRect("title");
    font = plain.release();
    selectedFont = selected.release();
    matchesFont = matches.release();
}

AvailableSynthsBoxLook::Properties::~Properties()
{
    forgetReference(font);
    forgetReference(selectedFont);
    forgetReference(matchesFont);
}

std::string AvailableSynthsBoxLook::displayName(uint32_t synthId, const std::string& name)
{
    return synthId >= 30000 ? "[" + name + "]" : name;
}

std::string AvailableSynthsBoxLook::countText(int32_t count)
{
    return count == kUnknownCount ? "?" : std::to_string(count);
}

void AvailableSynthsBoxLook::drawTexts(CDrawContext* context, const CRect& box, bool enabled, uint32_t synthId,
                                       const std::string& name, int32_t count)
{
    const Properties* p = Properties::get();
    CRect text(p->title);
    text.offset(box.left, box.top);
    context->setFontColor(enabled ? p->selectedForegroundColor : p->foregroundColor);
    const std::string shown = countText(count);
    context->setFont(p->matchesFont, 0, -1);
    const CCoord countWidth = context->getStringWidth(shown.c_str());
    context->drawString(shown.c_str(), text, kRightText, true);
    // The name gives way to the whole count, shortened with an ellipsis.
    text.right = std::max(text.left, text.right - std::ceil(countWidth) - kCountGap);
    context->setFont(enabled ? p->selectedFont : p->font, 0, -1);
    context->drawString(displayName(synthId, name).c_str(), text, kLeftText, true);
}

} // namespace Vantor
