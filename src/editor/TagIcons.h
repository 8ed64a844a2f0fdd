// The editor's three tag icons: the trash (tag 20005), the favourites (tag
// 20000) and the shopping cart (tag 20006), each a GenericIconTag over the
// bitmap box of its own skin class, with its own help texts.
//
// The trash's normal state is excluded (the default search leaves the trash
// out): a left click enters the trash view (the tag required) or leaves it
// (the tag excluded again), Ctrl with left tags the presets; no other press
// acts.
//
// The cart follows the current preset: it is for sale when it has a price
// and has not been bought. The cart is unavailable (frame 5, presses ignored)
// while no result carries its tag and the current preset is not for sale,
// and it only ever tags presets for sale (also those dropped on it).
// currentPresetChanged may fire on any thread; the cart takes it over to the
// GUI thread (the last preset wins).
//
// Threads: the GUI thread, except where said. Lifetime: from the editor's
// open to its close; the context, the events block and the database outlive
// them.
#pragma once

#include "skin/BitmapBoxNames.h"
#include "skin/GenericIconTag.h"

#include "core/PresetData.h"

class TrashIcon : public GenericIconTag<Vantor::BitmapBox<TrashIconName>> {
public:
    TrashIcon(const VSTGUI::CRect& size, PresetBrowserEvents* events, KelDBContextBase* context);

    bool isTypeOf(VSTGUI::IdStringPtr className) const override;
    VSTGUI::CBaseObject* newCopy() const override { return new TrashIcon(*this); }
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    const char* helpText() const override;
};

class FavoritesIcon : public GenericIconTag<Vantor::BitmapBox<FavoritesIconName>> {
public:
    FavoritesIcon(const VSTGUI::CRect& size, PresetBrowserEvents* events, KelDBContextBase* context);

    bool isTypeOf(VSTGUI::IdStringPtr className) const override;
    VSTGUI::CBaseObject* newCopy() const override { return new FavoritesIcon(*this); }
    const char* helpText() const override;
};

class ShopCartIcon : public GenericIconTag<Vantor::BitmapBox<ShopCartIconName>> {
public:
    // Follows events' currentPresetChanged (events must not be null).
    ShopCartIcon(const VSTGUI::CRect& size, PresetBrowserEvents* events, KelDBContextBase* context);
    ShopCartIcon(const ShopCartIcon& other);
    ~ShopCartIcon() override;

    bool isTypeOf(VSTGUI::IdStringPtr className) const override;
    VSTGUI::CBaseObject* newCopy() const override { return new ShopCartIcon(*this); }
    const char* helpText() const override;
    // Unavailable while the count is 0 and the current preset is not for sale.
    void stateChanged() override;
    // Keeps the ids of presets for sale, in order; an id the database does
    // not know goes.
    void beforeTagging(std::vector<uint32_t>& presetIds) override;

    // Any thread.
    void onCurrentPresetChanged(const void* sender, const Kel::PresetData& preset);

    bool forSale = false;

private:
    static bool isForSale(const Kel::PresetData& preset) { return preset.price != 0 && preset.paymentKey.empty(); }
};
