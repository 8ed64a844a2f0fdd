// The tag icons' frames, count colours and tagging.
#include "skin/AbstractIconTag.h"

#include "core/KelDBContextBase.h"
#include "platform/gui/CBitmap.h"
#include "platform/gui/CDrawContext.h"
#include "platform/gui/CFontDesc.h"
#include "platform/gui/GuiQueue.h"
#include "skin/NamedObject.h"

#include <Poco/Delegate.h>

#include <algorithm>
#include <string>

using namespace VSTGUI;
using Vantor::NamedObject;

const char IconTagName[] = "IconTag";

namespace {

using IconTagSkin = NamedObject<IconTagName>;

// Takes tag out of flipped when it is there; otherwise out of other and into flipped.
void flipTag(std::vector<Poco::UInt32>& flipped, std::vector<Poco::UInt32>& other, Poco::UInt32 tag)
{
    auto found = std::find(flipped.begin(), flipped.end(), tag);
    if (found != flipped.end()) {
        flipped.erase(found);
        return;
    }
    auto opposite = std::find(other.begin(), other.end(), tag);
    if (opposite != other.end())
        other.erase(opposite);
    flipped.push_back(tag);
}

} // namespace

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
    subscribe();
}

AbstractIconTag::AbstractIconTag(const AbstractIconTag& other)
    : tagId(other.tagId),
      events(other.events),
      context(other.context),
      included(other.included),
      excluded(other.excluded),
      onCurrentPreset(other.onCurrentPreset),
      unavailable(other.unavailable),
      count(other.count)
{
    subscribe();
}

AbstractIconTag::~AbstractIconTag()
{
    if (context)
        context->tagCountsChanged -= Poco::delegate(this, &AbstractIconTag::onTagCountsChanged);
    Vantor::gui::GuiQueue::instance().discard(this);
}

void AbstractIconTag::subscribe()
{
    if (context)
        context->tagCountsChanged += Poco::delegate(this, &AbstractIconTag::onTagCountsChanged);
}

void AbstractIconTag::onTagCountsChanged(const void*, const Poco::UInt64&)
{
    Vantor::gui::GuiQueue::instance().post([this] { updateState(); }, this);
}

void AbstractIconTag::updateState()
{
    if (context) {
        Poco::Mutex::ScopedLock guard(context->lock);
        included = context->query && context->query->hasIncludedTag(tagId);
        excluded = context->query && context->query->hasExcludedTag(tagId);
        count = 0;
        onCurrentPreset = false;
        for (const auto& list : context->searchResults.tagCounts)
            for (const KelDBContextBase::TagCount& tag : list.second)
                if (tag.attributeId == tagId) {
                    count = tag.matches;
                    onCurrentPreset = tag.onCurrentPreset;
                }
    }
    stateChanged();
}

void AbstractIconTag::presetsToTag(std::vector<uint32_t>& presetIds)
{
    if (context && context->currentPresetId.load() != 0)
        presetIds.push_back(context->currentPresetId.load());
}

CMouseEventResult AbstractIconTag::onIconMouseDown(const CButtonState& buttons)
{
    if (unavailable)
        return kMouseEventHandled;
    if (buttons.isLeftButton() && (buttons.getModifierState() & kControl)) {
        std::vector<uint32_t> presets;
        presetsToTag(presets);
        tagPresets(presets);
        return kMouseEventHandled;
    }
    bool left = buttons.isLeftButton();
    if (!context || !(left || buttons.isRightButton()))
        return kMouseEventNotHandled;
    {
        Poco::Mutex::ScopedLock guard(context->lock);
        KelDBBase::SearchQuery& query = *context->query;
        if (left)
            flipTag(query.includedTags, query.excludedTags, tagId);
        else
            flipTag(query.excludedTags, query.includedTags, tagId);
    }
    context->refresh(true);
    return kMouseEventHandled;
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
