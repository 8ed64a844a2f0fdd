// The trash, favourites and cart icons.
#include "editor/TagIcons.h"

#include "core/KelDB.h"
#include "core/KelDBContextBase.h"
#include "platform/gui/GuiQueue.h"
#include "skin/TagFilter.h"

#include <Poco/Delegate.h>

#include <algorithm>
#include <cstring>

using namespace VSTGUI;

namespace {

constexpr uint32_t favouritesTag = 20000;
constexpr uint32_t trashTag = 20005;
constexpr uint32_t cartTag = 20006;

// The queue key of the cart's current preset (the state update has key 1).
constexpr std::uintptr_t currentPresetKey = 2;

// The null test must come first, since strcmp may not be given a null pointer.
bool named(IdStringPtr className, const char* name)
{
    return className && std::strcmp(className, name) == 0;
}

} // namespace

TrashIcon::TrashIcon(const CRect& size, PresetBrowserEvents* events, KelDBContextBase* context)
    : GenericIconTag(size, trashTag, events, context)
{
}

bool TrashIcon::isTypeOf(IdStringPtr className) const
{
    return named(className, "TrashIcon") || GenericIconTag::isTypeOf(className);
}

CMouseEventResult TrashIcon::onMouseDown(CPoint&, const CButtonState& buttons)
{
    // Ctrl is tested before the plain left click, because the second branch would also match a
    // Ctrl-click and switch the view instead of tagging.
    if (buttons.isLeftButton() && (buttons.getModifierState() & kControl)) {
        tagSelectedPresets();
    } else if (buttons.isLeftButton() && context) {
        // Excluded means the trash is hidden, so the click asks for its contents; in any other
        // state the click puts the exclusion back.
        if (excluded)
            TagFilter::toggleInclusion(*context, tagId);
        else
            TagFilter::toggleExclusion(*context, tagId);
        // The toggles come first so that the refresh works with the changed filter.
        context->refresh(true);
    }
    setDirty(true);
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

const char* TrashIcon::helpText() const
{
    return excluded ? "Click to display the contents of the trash. Ctrl-click to move selected presets to the trash."
                    : "Click to exit trash view. Ctrl-click to remove selected presets from trash.";
}

FavoritesIcon::FavoritesIcon(const CRect& size, PresetBrowserEvents* events, KelDBContextBase* context)
    : GenericIconTag(size, favouritesTag, events, context)
{
}

bool FavoritesIcon::isTypeOf(IdStringPtr className) const
{
    return named(className, "FavoritesIcon") || GenericIconTag::isTypeOf(className);
}

const char* FavoritesIcon::helpText() const
{
    return "Click to display favorites presets. Right-click to hide them. Ctrl-click, or drag a preset, to tag "
           "presets as favorites";
}

ShopCartIcon::ShopCartIcon(const CRect& size, PresetBrowserEvents* events, KelDBContextBase* context)
    : GenericIconTag(size, cartTag, events, context)
{
    // Needs a live events block: the pointer is used here without a test.
    events->currentPresetChanged += Poco::delegate(this, &ShopCartIcon::onCurrentPresetChanged);
}

// Copies forSale too, because the copy has not heard of the current preset itself and would
// otherwise count it as not for sale until the next change. It then subscribes on its own account,
// as the delegate is bound to one object.
ShopCartIcon::ShopCartIcon(const ShopCartIcon& other) : GenericIconTag(other), forSale(other.forSale)
{
    events->currentPresetChanged += Poco::delegate(this, &ShopCartIcon::onCurrentPresetChanged);
}

ShopCartIcon::~ShopCartIcon()
{
    // Events may come from other threads, so the subscription ends before the queue is emptied of
    // this icon's callbacks.
    events->currentPresetChanged -= Poco::delegate(this, &ShopCartIcon::onCurrentPresetChanged);
    Vantor::gui::GuiQueue::instance().discard(this);
}

bool ShopCartIcon::isTypeOf(IdStringPtr className) const
{
    return named(className, "ShopCartIcon") || GenericIconTag::isTypeOf(className);
}

const char* ShopCartIcon::helpText() const
{
    return unavailable
               ? "This is your shopping cart. Use it to bookmark commercial presets you would be interested in buying"
               : "Click to display your shopping cart contents. Ctrl-click, or drag, to add a preset to your shopping "
                 "cart";
}

void ShopCartIcon::stateChanged()
{
    // Derived from both inputs, so it must be worked out again whenever either changes. With a
    // count of 0 and a current preset for sale the cart stays available, which lets the user put
    // the first preset in it.
    unavailable = count == 0 && !forSale;
    setDirty(true);
}

void ShopCartIcon::beforeTagging(std::vector<uint32_t>& presetIds)
{
    // May be null; the test in the predicate then drops every id, so nothing is tagged without a
    // database to confirm the price.
    KelDB* database = KelDB::existing();
    presetIds.erase(std::remove_if(presetIds.begin(), presetIds.end(),
                                   [database](uint32_t id) {
                                       // A fresh record for each id, so no price or payment key
                                       // carries over from the one before. The id goes in through
                                       // itemId, and a result of 0 counts as not found. Of ids 5,
                                       // 8 and 9, where 8 has a payment key and 9 costs 0, only 5
                                       // stays.
                                       Kel::PresetData preset;
                                       preset.itemId = id;
                                       return !database || !database->getPreset(preset) || preset.itemId == 0 ||
                                              !isForSale(preset);
                                   }),
                    presetIds.end());
}

void ShopCartIcon::onCurrentPresetChanged(const void*, const Kel::PresetData& preset)
{
    // Decided on the notifying thread while the preset reference is valid; only the bool travels
    // to the GUI thread.
    const bool sale = isForSale(preset);
    Vantor::gui::GuiQueue::instance().runOrPost(
        [this, sale] {
            // Set before stateChanged, which reads it to work out unavailable.
            forSale = sale;
            stateChanged();
        },
        this, currentPresetKey);
}
