// The synth list's lines.
#include "skin/AvailableSynthsBoxLook.h"

#include "platform/gui/CDrawContext.h"
#include "platform/gui/CFontDesc.h"
#include "skin/CountColumn.h"
#include "skin/NamedObject.h"
#include "skin/SkinReference.h"

using namespace VSTGUI;

namespace Vantor {

namespace {
using LineSkin = NamedObject<AvailableSynthsBoxName>;
}

AvailableSynthsBoxLook::Properties::Properties()
    : foregroundColor(LineSkin::readColor<VARIANT_NONE>("foregroundColor")),
      selectedForegroundColor(LineSkin::readColor<VARIANT_NONE>("foregroundColor.selected"))
{
    // The fonts stay in guards until the last read is done. If a later read threw, the destructor
    // of Properties would not run, and the guards would give back the fonts already read.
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
    // The limit itself is included: 29999 shows the bare name, 30000 shows it in square brackets.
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
    // enabled picks the selected colour for both texts and the selected font for the name; the
    // count is measured with matchesFont either way.
    context->setFontColor(enabled ? p->selectedForegroundColor : p->foregroundColor);
    const std::string shown = countText(count);
    const CCoord countWidth = CountColumn::measure(context, shown, p->matchesFont);
    // The count starts as a rectangle of no width on the title's right edge, with the whole title
    // as its bounds.
    const CRect column =
        CountColumn::place(CRect(text.right, text.top, text.right, text.bottom), countWidth, kRightText, text);
    context->drawString(shown.c_str(), column, kRightText, true);
    // The name gets what the count leaves: if the column starts at 156 in a title ending at 180,
    // the name's rectangle ends at 156.
    text.right = column.left;
    context->setFont(enabled ? p->selectedFont : p->font, 0, -1);
    context->drawString(displayName(synthId, name).c_str(), text, kLeftText, true);
}

} // namespace Vantor
