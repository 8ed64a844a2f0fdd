// The tag icons' frames, count colours and tagging.
#include "skin/AbstractIconTag.h"

#include "core/KelDB.h"
#include "core/KelDBContextBase.h"
#include "platform/gui/CBitmap.h"
#include "platform/gui/CDrawContext.h"
#include "platform/gui/CFontDesc.h"
#include "platform/gui/GuiQueue.h"
#include "skin/CountColumn.h"
#include "skin/NamedObject.h"
#include "skin/TagFilter.h"

#include <Poco/Delegate.h>

#include <algorithm>
#include <string>

using namespace VSTGUI;
using Vantor::NamedObject;

const char IconTagName[] = "IconTag";

namespace {

using IconTagSkin = NamedObject<IconTagName>;

// The queue key of the state update: a burst of count changes updates once.
constexpr std::uintptr_t stateKey = 1;

KelDBBase::AttributeInfo tagInfo(uint32_t tagId)
{
    KelDB* database = KelDB::existing();
    return database ? database->attributeInfo(tagId) : KelDBBase::AttributeInfo();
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
    // This compares pointers, not text. The default variant reads "text.color" and
    // "text.color.hover"; the others put their own name after "text.color.".
    std::string part = V == Vantor::VARIANT_NONE ? std::string("text.color") : std::string("text.color.") + V;
    textColor = IconTagSkin::readColor<Vantor::VARIANT_NONE>(part);
    hoverTextColor = IconTagSkin::readColor<Vantor::VARIANT_NONE>(part + ".hover");
}

// The constructor template is defined in this source file alone, so a variant used from another
// one needs its instantiation here.
template struct AbstractIconTag::Properties<Vantor::VARIANT_SELECTED>;
template struct AbstractIconTag::Properties<Vantor::VARIANT_NONE>;
template struct AbstractIconTag::Properties<Vantor::VARIANT_DISABLED>;
template struct AbstractIconTag::Properties<Vantor::VARIANT_NEGATED>;

AbstractIconTag::AbstractIconTag(uint32_t tagId, PresetBrowserEvents* events, KelDBContextBase* context)
    : tagId(tagId), attributeInfo(tagInfo(tagId)), events(events), context(context)
{
    // Nothing is read from the context yet: the flags and the count keep their defaults until the
    // first count change or a direct updateState call.
    subscribe();
}

AbstractIconTag::AbstractIconTag(const AbstractIconTag& other)
    : tagId(other.tagId),
      attributeInfo(other.attributeInfo),
      events(other.events),
      context(other.context),
      included(other.included),
      excluded(other.excluded),
      onCurrentPreset(other.onCurrentPreset),
      unavailable(other.unavailable),
      count(other.count)
{
    // A delegate is bound to one object, so the copy has to register its own; the copied flags and
    // count stand until its first update.
    subscribe();
}

AbstractIconTag::~AbstractIconTag()
{
    // Unsubscribing comes before the discard. The other way round, an event on a task thread could
    // queue another update after the discard, and it would run on a destroyed icon.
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
    // Passing this as the owner is what lets the destructor discard an update that is still
    // waiting.
    Vantor::gui::GuiQueue::instance().runOrPost([this] { updateState(); }, this, stateKey);
}

void AbstractIconTag::updateState()
{
    if (context) {
        {
            // The guard covers both the null test and the use of query, so the two see the same
            // query. Its block ends before getTagCount and stateChanged, which therefore run
            // without this guard.
            Poco::Mutex::ScopedLock guard(context->lock);
            included = context->query && context->query->hasIncludedTag(tagId);
            excluded = context->query && context->query->hasExcludedTag(tagId);
        }
        KelDBContextBase::TagCount counted;
        if (context->getTagCount(counted, attributeInfo.typeId, tagId)) {
            count = counted.matches;
            onCurrentPreset = counted.onCurrentPreset;
        }
    }
    stateChanged();
}

std::vector<uint32_t> AbstractIconTag::presetsToTag()
{
    if (!context)
        return {};
    return TagFilter::presetsToTag(*context, events, this);
}

void AbstractIconTag::tagSelectedPresets()
{
    if (attributeInfo.system)
        return;
    tagPresets(presetsToTag());
}

CMouseEventResult AbstractIconTag::onIconMouseDown(const CButtonState& buttons)
{
    if (unavailable)
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    const int32_t state = buttons.getButtonState();
    if (state == kRButton || state == (kLButton | kShift)) {
        if (context) {
            TagFilter::toggleExclusion(*context, tagId);
            context->refresh(true);
        }
    } else if (!buttons.isLeftButton()) {
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    } else if (state & kControl) {
        tagSelectedPresets();
    } else if (context) {
        TagFilter::toggleInclusion(*context, tagId);
        context->refresh(true);
    }
    // No state field is written in this method. Unless an update has already run during the
    // refresh, stateChanged still sees the flags from before the press.
    stateChanged();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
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
    // Excluded is tested before included here, while frameIndex tests included first; the orders
    // matter only if both flags are set. unavailable has no part in the colour.
    if (excluded)
        return negated;
    if (included)
        return selected;
    return onCurrentPreset ? normal : disabled;
}

// The parameter context hides the member of the same name: in this method it is the drawing
// context, not the browse context.
void AbstractIconTag::drawIcon(CDrawContext* context, CBitmap* bitmap, const CRect& rect, bool hovered)
{
    if (bitmap) {
        // A bitmap 100 high gives frames of 100 / 6 = 16 rows; frame 3 then starts at row 48, and
        // the last 4 rows are not used.
        int32_t frameHeight = static_cast<int32_t>(bitmap->getHeight()) / 6;
        CRect target(rect.left, rect.top, rect.right, rect.top + frameHeight);
        bitmap->draw(context, target, CPoint(0, frameIndex() * frameHeight), 1.f);
    }
    if (count == 0)
        return;
    const TextColors& colors = textColors();
    GlobalProperties* global = GlobalProperties::get();
    const std::string shown = std::to_string(count);
    const CCoord width = Vantor::CountColumn::measure(context, shown, global->font);
    context->setFontColor(hovered ? colors.hoverTextColor : colors.textColor);
    // The record is shared by the icons, so a copy is moved. Its rectangle is relative to the
    // icon: (4, 2, 20, 14) on an icon at (200, 40) becomes (204, 42, 220, 54).
    CRect textRect(global->textRect);
    textRect.offset(rect.left, rect.top);
    context->drawString(shown.c_str(), Vantor::CountColumn::place(textRect, width, kCenterText, rect), kCenterText,
                        true);
}

void AbstractIconTag::tagPresets(std::vector<uint32_t> presetIds)
{
    // presetIds is this call's own copy, so what beforeTagging takes out is missing from the
    // request but not from the caller's list.
    beforeTagging(presetIds);
    TagFilter::tagPresets(context, presetIds, tagId, onCurrentPreset);
}
