// The tag-list entries' records, state table, names and texts.
#include "skin/ContextSearchResultLook.h"

#include "platform/gui/CDrawContext.h"
#include "platform/gui/CFontDesc.h"
#include "skin/CountColumn.h"
#include "skin/SkinReference.h"

using namespace VSTGUI;

namespace Vantor {

namespace {
using EntrySkin = NamedObject<ContextSearchResultBoxName>;
}

template <const char* V>
ContextSearchResultLook::Properties<V>::Properties()
{
    foregroundColor = EntrySkin::readColor<V>("foregroundColor");
    // A missing key throws out of this constructor, and the destructor never runs for a half-built
    // record. Each font is therefore held by a guard until every read has succeeded.
    SkinReference<CFontDesc> plain(EntrySkin::readFont<V>("font"));
    SkinReference<CFontDesc> local(EntrySkin::readFont<V>("privateFont"));
    SkinReference<CFontDesc> matches(EntrySkin::readFont<V>("matchesFont"));
    // From here on only plain pointers are assigned, so the members take over all three references
    // together.
    font = plain.release();
    privateFont = local.release();
    matchesFont = matches.release();
}

template <const char* V>
ContextSearchResultLook::Properties<V>::~Properties()
{
    forgetReference(font);
    forgetReference(privateFont);
    forgetReference(matchesFont);
}

// The constructor and destructor templates are defined only in this source file. A further variant
// needs its own line here, or its users fail to link.
template struct ContextSearchResultLook::Properties<VARIANT_NONE>;
template struct ContextSearchResultLook::Properties<VARIANT_SELECTED>;
template struct ContextSearchResultLook::Properties<VARIANT_DISABLED>;
template struct ContextSearchResultLook::Properties<VARIANT_DISABLED_NO_MATCH>;
template struct ContextSearchResultLook::Properties<VARIANT_NEGATED>;

ContextSearchResultLook::GlobalProperties::GlobalProperties()
{
    // Both texts are complete keys read without a variant, so the hover bitmap has no fallback to
    // the plain disabled one. The guards also cover the two reads below, which come before the
    // members own anything.
    SkinReference<CBitmapEx> disabled(EntrySkin::readBitmap<VARIANT_NONE>("backgroundBitmap.disabled"));
    SkinReference<CBitmapEx> disabledHover(EntrySkin::readBitmap<VARIANT_NONE>("backgroundBitmap.disabled.hover"));
    title = EntrySkin::readRect("title");
    useBracketsForPrivateTags = EntrySkin::readBool("useBracketsForPrivateTags");
    disabledBitmap = disabled.release();
    disabledHoverBitmap = disabledHover.release();
}

ContextSearchResultLook::GlobalProperties::~GlobalProperties()
{
    forgetReference(disabledBitmap);
    forgetReference(disabledHoverBitmap);
}

const char* ContextSearchResultLook::textVariant(const ContextEntry& entry)
{
    if (entry.excluded)
        return VARIANT_NEGATED;
    if (entry.required)
        return VARIANT_SELECTED;
    if (isActive(entry))
        return VARIANT_NONE;
    // An entry on the current preset with count 0 is not active and ends here as
    // VARIANT_DISABLED_NO_MATCH.
    return entry.count != 0 ? VARIANT_DISABLED : VARIANT_DISABLED_NO_MATCH;
}

const ContextSearchResultLook::TextLook& ContextSearchResultLook::textLook(const ContextEntry& entry)
{
    // Fetching all five records up front makes a skin error in any of them show with the first
    // text drawn, not when an entry first reaches that state.
    const TextLook* looks[] = {
        Properties<VARIANT_SELECTED>::get(), Properties<VARIANT_NONE>::get(),
        Properties<VARIANT_DISABLED>::get(), Properties<VARIANT_DISABLED_NO_MATCH>::get(),
        Properties<VARIANT_NEGATED>::get(),
    };
    const char* variant = textVariant(entry);
    // Variants are compared by address, which works because textVariant returns these very
    // globals; an equal text stored elsewhere would not match.
    if (variant == VARIANT_NEGATED)
        return *looks[4];
    if (variant == VARIANT_SELECTED)
        return *looks[0];
    if (variant == VARIANT_NONE)
        return *looks[1];
    return variant == VARIANT_DISABLED ? *looks[2] : *looks[3];
}

CBitmapEx* ContextSearchResultLook::background(const ContextEntry& entry, bool hovered)
{
    // Fetched before the data check, so the record is built even for an entry that yields no
    // bitmap.
    GlobalProperties* global = GlobalProperties::get();
    if (!entry.hasData)
        return nullptr;
    if (isActive(entry))
        return hovered ? Box::Properties<VARIANT_HOVER>::get()->backgroundBitmap
                       : Box::Properties<VARIANT_NONE>::get()->backgroundBitmap;
    return hovered ? global->disabledHoverBitmap : global->disabledBitmap;
}

std::string ContextSearchResultLook::displayName(const ContextEntry& entry, bool useBrackets)
{
    bool top = entry.level == 0;
    // With brackets on, "Bass" with id 30000 at level 1 becomes "- [Bass]"; without them it is " -
    // Bass", with a leading space.
    if (useBrackets && entry.id >= kFirstPrivateId)
        return (top ? "[" : "- [") + entry.name + "]";
    return top ? entry.name : " - " + entry.name;
}

CRect ContextSearchResultLook::countRect(const CRect& title, const CRect& box, CCoord countWidth)
{
    CRect r(title);
    r.offset(box.left, box.top);
    const CCoord right = r.right - 10;
    // A title from 0 to 200 in a box at left 10 spans 10 to 210, so the column ends at 200 and
    // starts at 176. A count 30.2 pixels wide needs 31 + 6 = 37, which moves the start to 163.
    return CountColumn::place(CRect(right - kCountColumn, r.top, right, r.bottom), countWidth, kRightText, r);
}

CRect ContextSearchResultLook::nameRect(const CRect& title, const CRect& box, CCoord countWidth)
{
    CRect r(title);
    r.offset(box.left, box.top);
    // A count wide enough to fill the title leaves the name an empty rectangle, since the column's
    // left edge stops at the title's.
    r.right = countRect(title, box, countWidth).left;
    return r;
}

void ContextSearchResultLook::drawTexts(CDrawContext* context, const CRect& box, const ContextEntry& entry)
{
    if (!entry.hasData)
        return;
    const TextLook& look = textLook(entry);
    const GlobalProperties* global = GlobalProperties::get();
    const std::string count = std::to_string(entry.count);
    context->setFontColor(look.foregroundColor);
    // Measuring also leaves matchesFont set on the context, so the count must be drawn before the
    // name's font is set. The colour set above serves both texts.
    const CCoord countWidth = CountColumn::measure(context, count, look.matchesFont);
    context->drawString(count.c_str(), countRect(global->title, box, countWidth), kRightText, true);
    context->setFont(entry.id >= kFirstPrivateId ? look.privateFont : look.font, 0, -1);
    context->drawString(displayName(entry, global->useBracketsForPrivateTags).c_str(),
                        nameRect(global->title, box, countWidth), kLeftText, true);
}

} // namespace Vantor
