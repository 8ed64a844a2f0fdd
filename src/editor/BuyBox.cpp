// The store panel: the rebuild of its row and the purchase links.
#include "editor/BuyBox.h"

#include "core/KelConfiguration.h"
#include "core/KelDB.h"
#include "core/KelDBContext.h"
#include "editor/BuyBoxCreditsText.h"
#include "editor/IAbstractDataSourceDB.h"
#include "editor/TextLinkWithEvent.h"
#include "platform/gui/GuiQueue.h"
#include "plugin/PresetBrowserEvents.h"
#include "skin/NamedObject.h"
#include "skin/SkinNames.h"

#include <Poco/Delegate.h>

#include <cstdio>
#include <cstring>
#include <vector>

using namespace VSTGUI;

namespace {

// The cart's tag.
constexpr unsigned int cartTag = 20006;

// The one key of the panel's posts: the last selection event of a burst wins.
constexpr std::uintptr_t selectionKey = 1;
// The key of the cart check after a change of the tag counts.
constexpr std::uintptr_t cartKey = 2;

// Compared in isTypeOf below; purchaseEnded finds the links to reset in the row by this name.
const char* const purchaseLinkName = "PurchaseLink";

// A link that spends credits. It acts on a left-button press only, and hands
// its event to the purchase thread when there is one, showing the "selected"
// look until the purchase has ended; a press meanwhile does nothing.
template <class T>
class PurchaseLink : public TextLinkWithEvent<T> {
public:
    using Base = TextLinkWithEvent<T>;

    // purchases may be null, in which case fire() falls back to the base class and notifies on the
    // calling thread.
    PurchaseLink(const char* text, typename Base::Clickable::Event* event, typename Base::Clickable::Value value,
                 PurchaseRunner* purchases)
        : Base(text, event, value), purchases(purchases)
    {
    }
    PurchaseLink(const PurchaseLink& other) = default;

    bool isTypeOf(IdStringPtr className) const override
    {
        return (className && std::strcmp(className, purchaseLinkName) == 0) || Base::isTypeOf(className);
    }
    CBaseObject* newCopy() const override { return new PurchaseLink(*this); }

    CMouseEventResult onMouseDown(CPoint&, const CButtonState& buttons) override
    {
        // A value of 0 means that no purchase of this link is running: fire() sets it to 1 once
        // the runner has taken the job, and BuyBox::purchaseEnded sets it back to 0.
        if (buttons.isLeftButton() && this->getValue() == 0.f)
            fire();
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }

    void fire() override
    {
        if (!purchases) {
            Base::fire();
            return;
        }
        // Event and value are copied into locals so that the job captures them and not the link. A
        // rebuild of the row may release the link while the purchase thread is still at work.
        auto* event = Base::Clickable::event;
        const typename Base::Clickable::Value value = Base::Clickable::value;
        // The sender is only compared by the subscribers; the link may be gone
        // by the time they see it.
        const void* sender = static_cast<const typename Base::Clickable*>(this);
        // The look changes only when start() returns true; otherwise the value stays 0 and the
        // link can be pressed again.
        if (event && purchases->start([event, value, sender] { event->notify(sender, value); }))
            this->setValue(1.f);
    }

private:
    PurchaseRunner* purchases;
};

// Whether credits pay price: credits below 0 are not known yet and pay nothing.
bool pays(Poco::Int32 credits, Poco::UInt32 price)
{
    // The sign is tested before the cast, since -1 as unsigned would be 4294967295 and pay for
    // anything. Equal amounts suffice: credits of 150 pay a price of 150, 149 do not.
    return credits >= 0 && static_cast<Poco::UInt32>(credits) >= price;
}

// The presets of the cart with their prices, read under the database's lock.
std::vector<KelDB::CartEntry> readCart()
{
    std::vector<KelDB::CartEntry> cart;
    // The callback appends to cart through the pointer handed over here, so a cart without presets
    // gives an empty vector.
    KelDB::instance()->_sqlite3_exec(KelDBBase::format("select i.item_id, (i.item_price) from items i,attributes_map am "
                                                       "where am.item_id=i.item_id and am.attribute_id=%u",
                                                       cartTag),
                                     KelDB::readCartPriceCallback, &cart);
    return cart;
}

// The pattern must hold exactly one conversion, for a double; a result longer than 63 characters
// is cut.
std::string formatted(const char* pattern, double value)
{
    char text[64];
    std::snprintf(text, sizeof(text), pattern, value);
    return text;
}

} // namespace

BuyBox::BuyBox(const CRect& size, IAbstractDataSourceDB* source, PurchaseRunner* purchases)
    : Container(size), events(source->getEvents()), context(source->getContext()), purchases(purchases)
{
    strategy.enabled = true;
    strategy.hspace = gap;
    subscribe(true);
    if (purchases)
        purchases->setListener(this);
    setBackgroundColor(Vantor::SkinReader::readColor("BuyBox", Vantor::VARIANT_NONE, "background"));
    setDirty(true);
    setVisible(false);
}

// The members not named here take their defaults: not subscribed, no credits line, no shown
// preset. The copy does not register with the runner either, so the listener set there stays in
// place.
BuyBox::BuyBox(const BuyBox& other)
    : Container(other), PurchaseRunner::Listener(), events(other.events), context(other.context),
      purchases(other.purchases)
{
}

BuyBox::~BuyBox()
{
    subscribe(false);
    // The runner holds one listener, and another panel may have registered since; its registration
    // must then survive this destructor.
    if (purchases && purchases->getListener() == this)
        purchases->setListener(nullptr);
    // Must follow the unsubscribing: in the other order an event arriving between the two steps
    // could post a job that holds a pointer to a destroyed panel.
    Vantor::gui::GuiQueue::instance().discard(this);
}

void BuyBox::subscribe(bool on)
{
    // The flag makes repeated calls harmless and lets the destructor of a copy, which never
    // subscribed, pass without removing anything.
    if (on == subscribed || !events)
        return;
    subscribed = on;
    if (on) {
        events->presetForSaleSelected += Poco::delegate(this, &BuyBox::onPresetForSaleSelected);
        events->freePresetSelected += Poco::delegate(this, &BuyBox::onPresetNotForSale);
        events->boughtPresetSelected += Poco::delegate(this, &BuyBox::onPresetNotForSale);
        if (context)
            context->tagCountsChanged += Poco::delegate(this, &BuyBox::onTagCountsChanged);
    } else {
        // Poco finds the delegate to remove by comparing object and method, so these lines must
        // name the same pairs as the ones above.
        events->presetForSaleSelected -= Poco::delegate(this, &BuyBox::onPresetForSaleSelected);
        events->freePresetSelected -= Poco::delegate(this, &BuyBox::onPresetNotForSale);
        events->boughtPresetSelected -= Poco::delegate(this, &BuyBox::onPresetNotForSale);
        if (context)
            context->tagCountsChanged -= Poco::delegate(this, &BuyBox::onTagCountsChanged);
    }
}

bool BuyBox::isTypeOf(IdStringPtr className) const
{
    return (className && std::strcmp(className, "BuyBox") == 0) || Container::isTypeOf(className);
}

std::string BuyBox::presetPriceText(unsigned int price)
{
    char text[32];
    std::snprintf(text, sizeof(text), "for %u cts.", price);
    return text;
}

std::string BuyBox::bundlePriceText(unsigned int price)
{
    // Cents to dollars: 1250 gives "for 12.50$".
    return formatted("for %.2f$", static_cast<double>(static_cast<float>(price) * 0.01f));
}

std::string BuyBox::cartPriceText(unsigned int total)
{
    // A total of 100 still reads "for 100 cts.", while 101 reads "for 1.01 $.".
    if (total <= 100)
        return presetPriceText(total);
    return formatted("for %.2f $.", static_cast<double>(static_cast<float>(total) * 0.01f));
}

void BuyBox::onPresetForSaleSelected(const void*, const unsigned int& presetId)
{
    // The reference is good only during the event, and the job may run after it, so the id is
    // captured by value.
    const unsigned int id = presetId;
    Vantor::gui::GuiQueue::instance().runOrPost([this, id] { rebuild(id); }, this, selectionKey);
}

void BuyBox::onPresetNotForSale(const void*, const unsigned int&)
{
    // Sharing the key with the rebuild matters: a rebuild still waiting is replaced, and so cannot
    // bring back the row after this event.
    Vantor::gui::GuiQueue::instance().runOrPost([this] { clearRow(); }, this, selectionKey);
}

void BuyBox::onTagCountsChanged(const void*, const Poco::UInt64&)
{
    // Has a key of its own, so that a cart check never displaces a selection event still waiting
    // in the queue.
    Vantor::gui::GuiQueue::instance().runOrPost([this] { followCart(); }, this, cartKey);
}

void BuyBox::followCart()
{
    // Without a row there is nothing to compare, so a hidden panel runs no query.
    if (shownPresetId == 0)
        return;
    const std::vector<KelDB::CartEntry> cart = readCart();
    // Tag counts change for other reasons than the cart, and a needless rebuild would replace the
    // links along with their "selected" look. The id must go to rebuild by value, because clearRow
    // sets shownPresetId to 0 there.
    if (cart != shownCart)
        rebuild(shownPresetId);
}

void BuyBox::clearRow()
{
    shownPresetId = 0;
    shownCart.clear();
    // The text belongs to the row, so the pointer is dropped before removeAll releases the views.
    creditsText = nullptr;
    removeAll(true);
    setVisible(false);
}

// Relies on rebuild having switched autoConstrain on with RIGHT_OF: the link comes to stand right
// of the previous view, then the price right of the link, so the order of the two addView calls is
// the order on screen.
void BuyBox::addPair(CView* link, const std::string& price)
{
    auto* text = new Vantor::AdjustingTextVectorBox<BuyBoxTextName>(price.c_str());
    addView(link);
    addView(text);
}

void BuyBox::rebuild(unsigned int presetId)
{
    // Also resets shownPresetId, which is set again only at the end, once the row is complete.
    clearRow();
    strategy.autoConstrain = true;
    strategy.currentType = Vantor::ConstraintLayoutStrategy::RIGHT_OF;

    Kel::PresetData preset;
    preset.itemId = presetId;
    // The item id is the question and the subscribers fill in the rest; they run within notify, so
    // the price can be read right after it.
    events->currentPresetDataQuery.notify(this, preset);
    // Read once, so that the preset and the bundle are judged by the same amount. With credits of
    // 200, a preset at 100 gets a purchase link while a bundle at 900 gets the link to the credits
    // page.
    const Poco::Int32 credits = KelConfiguration::instance()->credits.load();

    CView* presetLink;
    if (pays(credits, preset.price))
        presetLink = new PurchaseLink<const unsigned int>("Buy this preset", &events->buyPresetRequested, presetId,
                                                          purchases);
    else
        presetLink = new SignalLink("Buy this preset", &events->buyCreditsPageRequested);
    // The row starts where the skin puts the panel's texts.
    const CRect start = Vantor::SkinReader::getSkinRect(BuyBoxTextName);
    // The first link alone is placed by position; the views after it follow from their
    // constraints. The clickable area is kept apart from the view size, so it has to be moved
    // along as well.
    presetLink->setViewSize(CRect(presetLink->getViewSize()).moveTo(start.getTopLeft()));
    presetLink->setMouseableArea(presetLink->getViewSize());
    addPair(presetLink, presetPriceText(preset.price));

    KelDB& database = *KelDB::instance();
    KelDBBase::SetRecord set;
    database._sqlite3_exec(KelDBBase::format("select S.ATTRIBUTE_ID, S.SET_ID, S.SYNTH_ID, S.DESIGNER_ID, S.MINE, "
                                             "S.PRICE from sets S, attributes_map AM where AM.item_ID=%u and "
                                             "AM.attribute_id = S.attribute_ID",
                                             presetId),
                           KelDBBase::readSetCallback, &set);
    // When the query finds no set, the callback has filled nothing in and setId is taken as 0, so
    // the row has no bundle link.
    if (set.setId != 0) {
        // A set whose designer is not known here reads without the owner.
        const std::string designer = database.attributeInfo(set.designerId).name;
        // With designer D, synth S and set T this reads "Buy D's S 'T' Bundle "; without the
        // designer it is "Buy S 'T' Bundle ".
        const std::string text = "Buy " + (designer.empty() ? std::string() : designer + "'s ") +
                                 database.attributeInfo(set.synthId).name + " '" +
                                 database.attributeInfo(set.attributeId).name + "' Bundle ";
        CView* link;
        if (pays(credits, set.price))
            link = new PurchaseLink<const unsigned int>(text.c_str(), &events->buySetRequested, set.setId, purchases);
        else
            link = new SignalLink(text.c_str(), &events->buyCreditsPageRequested);
        addPair(link, bundlePriceText(set.price));
    }

    const std::vector<KelDB::CartEntry> cart = readCart();
    if (!cart.empty()) {
        // Sum of the prices in cents: two presets at 60 and 75 give "Buy 2 presets in cart" and
        // "for 1.35 $.".
        Poco::UInt32 total = 0;
        for (const KelDB::CartEntry& entry : cart)
            total += entry.second;
        char text[48];
        std::snprintf(text, sizeof(text), "Buy %d presets in cart", static_cast<int>(cart.size()));
        addPair(new PurchaseLink<Poco::UInt64>(text, &events->buyCartRequested, 0, purchases), cartPriceText(total));
    }
    // Switched off before the credits are added, or they would be tied to the right of the last
    // price as well as to the panel's edge.
    strategy.autoConstrain = false;

    // The credits keep to the panel's right edge, whatever their width.
    creditsText = new BuyBoxCreditsText();
    // The text is set before the layout, because aligning to the right edge depends on its width.
    creditsText->showCredits();
    strategy.addConstraint(Vantor::ConstraintLayoutStrategy::ALIGN_RIGHT, creditsText, this);
    addView(creditsText);
    strategy.layout(creditsText);
    shownPresetId = presetId;
    // Keeps the very cart the link was built from; a second query could already hold a later
    // change, which followCart would then miss.
    shownCart = cart;
    setVisible(true);
    invalid();
}

void BuyBox::purchaseEnded()
{
    // Goes by what the row holds now, so a row cleared or rebuilt during the purchase is no
    // problem. Links to the credits page do not answer to the name and are passed over.
    for (int32_t i = 0; i < getNbViews(); ++i)
        if (CView* view = getView(i); view->isTypeOf(purchaseLinkName))
            if (auto* control = dynamic_cast<CControl*>(view))
                control->setValue(0.f);
}
