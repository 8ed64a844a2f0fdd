// The tag icons' frames, count colours and tagging.
#include "skin/AbstractIconTag.h"

#include "platform/gui/CBitmap.h"
#include "platform/gui/CDrawContext.h"
#include "platform/gui/CFontDesc.h"
#include "skin/NamedObject.h"

#include <string>

using namespace VSTGUI;
using Vantor::NamedObject;

const char IconTagName[] = "IconTag";

namespace {
using IconTagSkin = NamedObject<IconTagName>;
}

AbstractIconTag::GlobalProperties::GlobalProperties()
    : font(IconTagSkin::readFont<Vantor::VARIANT_NONE>("font")), textRect(IconTagSkin::readRect("text"))
{
}

AbstractIconTag::GlobalProperties::~GlobalProperties()
{
    font->forget();
}

// No fallback: each variant and its hover colour have keys of their own.
template <const char* V>
AbstractIconTag::Properties<V>::Properties()
{
    std::string part = V == Vantor::VARIANT_NONE ? std::string("text.color") : std::string("text.color.") + V;
    textColor = IconTagSkin::readColor<Vantor::VARIANT_NONE>(part);
    hoverTextColor = IconTagSkin::readColor<Vantor::VARIANT_NONE>(part + ".hover");
}

template struct AbstractIconTag::Properties<Vantor::VARIANT_SELECTED>;
template struct AbstractIconTag::Properties<Vantor::VARIANT_NONE>;
template struct AbstractIconTag::Properties<Vantor::VARIANT_DISABLED>;
template struct AbstractIconTag::Properties<Vantor::VARIANT_NEGATED>;

AbstractIconTag::AbstractIconTag(uint32_t tagId, PresetBrowserEvents* events, KelDBContextBase* context)
    : tagId(tagId), events(events), context(context)
{
}

CMouseEventResult AbstractIconTag::onIconMouseDown(const CButtonState&)
{
    return unavailable ? kMouseEventHandled : kMouseEventNotHandled;
}

int AbstractIconTag::frameIndex() const
{
    if (unavailable)
        return 5;
    if (included)
        return 0;
    if (excluded)
        return 1;
    if (onCurrentPreset)
        return 2;
    return count != 0 ? 3 : 4;
}

const AbstractIconTag::TextColors& AbstractIconTag::textColors() const
{
    const TextColors& selected = *Properties<Vantor::VARIANT_SELECTED>::get();
    const TextColors& normal = *Properties<Vantor::VARIANT_NONE>::get();
    const TextColors& disabled = *Properties<Vantor::VARIANT_DISABLED>::get();
    const TextColors& negated = *Properties<Vantor::VARIANT_NEGATED>::get();
    if (excluded)
        return negated;
    if (included)
        return selected;
    return onCurrentPreset ? normal : disabled;
}

void AbstractIconTag::drawIcon(CDrawContext* context, CBitmap* bitmap, const CRect& rect, bool hovered)
{
    if (bitmap) {
        int32_t frameHeight = static_cast<int32_t>(bitmap->getHeight()) / 6;
        CRect target(rect.left, rect.top, rect.right, rect.top + frameHeight);
        bitmap->draw(context, target, CPoint(0, frameIndex() * frameHeight), 1.f);
    }
    if (count == 0)
        return;
    const TextColors& colors = textColors();
    GlobalProperties* global = GlobalProperties::get();
    context->setFont(global->font, 0, -1);
    context->setFontColor(hovered ? colors.hoverTextColor : colors.textColor);
    CRect textRect(global->textRect);
    textRect.offset(rect.left, rect.top);
    context->drawString(std::to_string(count).c_str(), textRect, kCenterText, true);
}

void AbstractIconTag::tagPresets(std::vector<uint32_t> presetIds)
{
    beforeTagging(presetIds);
    if (presetIds.empty())
        return;
    KelEventHub::TagOnPresets request(KelEventHub::PresetIdList(presetIds.begin(), presetIds.end()), tagId);
    if (onCurrentPreset)
        KelEventHub::removeTagFromPresetsRequested.notify(this, request);
    else
        KelEventHub::addTagToPresetsRequested.notify(this, request);
}
