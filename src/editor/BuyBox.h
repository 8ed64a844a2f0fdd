// The store panel: one row offering the current preset for sale while it is
// neither free nor bought. On presetForSaleSelected it rebuilds the row: a
// link to buy the preset and its price, a link to buy the bundle the preset
// belongs to and its price, a link to buy the cart and its total, each right
// of the one before with a gap of its own, and the user's credits held
// against the panel's right edge. freePresetSelected and boughtPresetSelected
// empty and hide it. While a row is shown it follows the cart: after a change
// of the browse context's tag counts a cart of other presets or prices
// rebuilds the row.
//
// Credits below a price, or not known yet (below 0), make the link open the
// buy-credits page instead. Links that spend credits act on a left-button
// press only and run the purchase on the editor's purchase thread
// (PurchaseRunner), showing their "selected" look until it has ended; without
// a runner they fire on the GUI thread.
//
// Threads: built, drawn, clicked and rebuilt on the GUI thread. The three
// selection events also come from server tasks that update the current
// preset's data; reached there, the work is posted to the GUI queue with the
// panel as owner under one key, so the last event of a burst decides, and the
// destructor (after unsubscribing) drops what has not run. The queries run
// under the database's lock (its _sqlite3_exec), the names come from its
// attribute cache (attributeInfo, a copy made under its lock).
//
// Lifetime: the frame owns the panel; the panel owns its row. The events
// block (reached through the data source) and the runner outlive it.
#pragma once

#include "editor/PurchaseRunner.h"
#include "toolkit/ConstraintLayoutStrategy.h"
#include "toolkit/StrategyContainer.h"

#include "core/KelDB.h"

#include <string>
#include <vector>

class BuyBoxCreditsText;
class KelDBContextBase;
class IAbstractDataSourceDB;
class PresetBrowserEvents;

class BuyBox : public Vantor::StrategyContainer<Vantor::ConstraintLayoutStrategy, VSTGUI::CViewContainer>,
               public PurchaseRunner::Listener {
public:
    using Container = Vantor::StrategyContainer<Vantor::ConstraintLayoutStrategy, VSTGUI::CViewContainer>;

    // Reads "BuyBox.background" (a skin error leaves the constructor),
    // subscribes, and stays hidden until the first rebuild. purchases may be
    // null: the purchase links then fire at once.
    BuyBox(const VSTGUI::CRect& size, IAbstractDataSourceDB* source, PurchaseRunner* purchases = nullptr);
    // A copy with the same settings and no row, subscribed to nothing.
    BuyBox(const BuyBox& other);
    ~BuyBox() override;

    bool isTypeOf(VSTGUI::IdStringPtr className) const override;
    VSTGUI::CBaseObject* newCopy() const override { return new BuyBox(*this); }

    // The row for preset presetId, then shown. GUI thread.
    void rebuild(unsigned int presetId);
    // Releases the row and hides the panel. GUI thread.
    void clearRow();

    // Handlers of the selection events (any thread).
    void onPresetForSaleSelected(const void* sender, const unsigned int& presetId);
    void onPresetNotForSale(const void* sender, const unsigned int& presetId);
    // Handler of the context's tagCountsChanged (any thread).
    void onTagCountsChanged(const void* sender, const Poco::UInt64& unused);

    // A purchase has ended: the links take their own look again.
    void purchaseEnded() override;

    // The runner of the purchase links, or null.
    PurchaseRunner* getPurchases() const { return purchases; }
    // The credits line of the row; null while the row is empty.
    BuyBoxCreditsText* getCreditsText() const { return creditsText; }

    // "for %d cts." of the preset's price, "for %.2f$" of a bundle's, and
    // the cart's total in cents up to 100, else "for %.2f $.".
    static std::string presetPriceText(unsigned int price);
    static std::string bundlePriceText(unsigned int price);
    static std::string cartPriceText(unsigned int total);

    // The blank between each text of the row and the next, in pixels.
    static constexpr int32_t gap = 6;

private:
    void subscribe(bool on);
    // GUI thread: the shown row again when the cart is no longer the one it shows.
    void followCart();
    // Adds a link and its price text to the row.
    void addPair(VSTGUI::CView* link, const std::string& price);

    PresetBrowserEvents* events = nullptr;
    KelDBContextBase* context = nullptr;
    PurchaseRunner* purchases = nullptr;
    bool subscribed = false;
    BuyBoxCreditsText* creditsText = nullptr;   // borrowed from the row
    unsigned int shownPresetId = 0;             // 0 while no row is shown
    std::vector<KelDB::CartEntry> shownCart;    // the cart the row was built with
};
