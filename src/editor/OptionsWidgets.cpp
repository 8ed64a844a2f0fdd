// The settings widgets of the options window.
#include "editor/OptionsWidgets.h"

#include "core/KelConfiguration.h"
#include "core/KelEventHub.h"
#include "platform/gui/CDrawContext.h"
#include "platform/gui/CTextEdit.h"
#include "platform/gui/GuiQueue.h"
#include "platform/gui/Utf8.h"
#include "toolkit/EditableText.h"
#include "toolkit/MyTextEdit.h"

#include <Poco/Delegate.h>
#include <Poco/URI.h>

#include <cstdio>
#include <cstring>

using namespace VSTGUI;

namespace {

// A null text goes out as it is: the hover handlers below send one when the pointer leaves.
// Without an events object nothing is sent, so a widget can be built with a null one.
void fireHelp(PresetBrowserEvents* events, const void* sender, const char* text)
{
    if (events)
        events->helpTextChanged.notify(sender, text);
}

// Compares the characters, not the pointers; a null class name matches nothing.
bool isNamed(IdStringPtr className, const char* name)
{
    return className && std::strcmp(className, name) == 0;
}

} // namespace

// ---- Check boxes ---------------------------------------------------------------------

template <const char* N>
OptionCheckBox<N>::OptionCheckBox(const CRect& size, PresetBrowserEvents* events) : Base(size, this), events(events)
{
}

// Writes the value field directly instead of going through valueChanged, so showing the setting
// never stores it back. The this-> is needed because these members come from a base that depends
// on N, where plain names are not looked up.
template <const char* N>
void OptionCheckBox<N>::showSetting()
{
    this->value = setting() ? 1.f : 0.f;
    this->setDirty(true);
}

// The help says what a click would do, so it follows the current value: 0 picks the text for
// switching on, any other value the one for switching off.
template <const char* N>
void OptionCheckBox<N>::onHoverChanged()
{
    this->invalid();
    fireHelp(events, this, this->hovered ? (this->value == 0.f ? clearHelp() : setHelp()) : nullptr);
}

// The box is its own listener (the constructor hands this to Base), so the argument can be
// ignored. setting() returns a reference, and the assignment lands directly in the configuration.
template <const char* N>
void OptionCheckBox<N>::valueChanged(CControl*)
{
    setting() = this->value != 0.f;
}

// The member templates are defined in this source file only, so other files link against these
// instantiations. A check box with a new class name needs its own line here.
template class OptionCheckBox<AutosortCheckBoxClassName>;
template class OptionCheckBox<AutoUpdateCheckBoxClassName>;

AutosortCheckBox::AutosortCheckBox(const CRect& size, PresetBrowserEvents* events) : OptionCheckBox(size, events)
{
    // Cannot move into the OptionCheckBox constructor: while that runs, setting() is still pure
    // virtual.
    showSetting();
}

bool AutosortCheckBox::isTypeOf(IdStringPtr className) const
{
    return isNamed(className, "AutosortCheckBox") || OptionCheckBox::isTypeOf(className);
}

// Must return a reference to the configuration's own flag; one to a copy would lose what
// valueChanged writes.
bool& AutosortCheckBox::setting()
{
    return KelConfiguration::instance()->database.autoSort;
}

const char* AutosortCheckBox::clearHelp() const
{
    return "Click to sort tags automatically using the number of matches";
}

const char* AutosortCheckBox::setHelp() const
{
    return "Click to disable tags sorting";
}

AutoUpdateCheckBox::AutoUpdateCheckBox(const CRect& size, PresetBrowserEvents* events) : OptionCheckBox(size, events)
{
    showSetting();
}

bool AutoUpdateCheckBox::isTypeOf(IdStringPtr className) const
{
    return isNamed(className, "AutoUpdateCheckBox") || OptionCheckBox::isTypeOf(className);
}

bool& AutoUpdateCheckBox::setting()
{
    return KelConfiguration::instance()->server.checkForNewVersions;
}

const char* AutoUpdateCheckBox::clearHelp() const
{
    return "Click to activate periodic checks for new versions";
}

const char* AutoUpdateCheckBox::setHelp() const
{
    return "Click to disable periodic updates checks.";
}

// ---- Key boxes -----------------------------------------------------------------------

template <const char* N>
KeyTextBox<N>::KeyTextBox(const CRect& size, PresetBrowserEvents* events) : Base(size), events(events)
{
    this->editable = true;
}

// Counts code points, not bytes: a key of one two-byte letter and one digit is 3 bytes long but
// gives 2 bullets. An empty key gives an empty text.
template <const char* N>
std::string KeyTextBox<N>::masked(const std::string& key)
{
    std::string shown;
    const size_t characters = Vantor::gui::codePointsOf(key).size();
    for (size_t i = 0; i < characters; ++i)
        shown += bullet;
    return shown;
}

template <const char* N>
void KeyTextBox<N>::showKey(const std::string& key)
{
    this->setText(masked(key));
}

// The field starts empty rather than with the stored key or its bullets; bullets left in it would
// otherwise be committed as part of the new key. The result code tells the window that no move or
// release events are wanted for this press.
template <const char* N>
CMouseEventResult KeyTextBox<N>::onMouseDown(CPoint&, const CButtonState&)
{
    if (this->editable)
        this->startEditing(this, std::string());
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

// The local string keeps the characters alive during the notification, as helpText() may build its
// text on the spot. The pointer sent is good only until this method returns.
template <const char* N>
void KeyTextBox<N>::onHoverChanged()
{
    this->invalid();
    const std::string text = helpText();
    fireHelp(events, this, this->hovered ? text.c_str() : nullptr);
}

// An edit that ends without a commit leaves both the stored key and the bullets as they were. An
// empty commit is not filtered out: it passes an empty key to storeKey.
template <const char* N>
void KeyTextBox<N>::textEdited(const std::string& text, bool committed)
{
    if (!committed)
        return;
    // Trimmed once, before both uses, so the bullets match what is stored: " ab " is kept as "ab"
    // and shows 2 bullets.
    const std::string key = Vantor::trimTyped(text);
    showKey(key);
    storeKey(key);
}

template <const char* N>
void KeyTextBox<N>::setupTextEdit(Vantor::MyTextEdit* edit)
{
    Base::setupTextEdit(edit);
    // Set after the base setup, so that the masking holds whatever style the base has chosen.
    edit->setSecureStyle(true);
}

template class KeyTextBox<UserKeyTextBoxClassName>;
template class KeyTextBox<DesignerKeyTextBoxClassName>;

UserKeyTextBox::UserKeyTextBox(const CRect& size, PresetBrowserEvents* events) : KeyTextBox(size, events)
{
    // The first display is made here because readKey() is pure virtual until the base constructor
    // has finished.
    showKey(readKey());
}

bool UserKeyTextBox::isTypeOf(IdStringPtr className) const
{
    return isNamed(className, "UserKeyTextBox") || KeyTextBox::isTypeOf(className);
}

std::string UserKeyTextBox::readKey() const
{
    return KelConfiguration::instance()->server.getUserKey();
}

void UserKeyTextBox::storeKey(const std::string& key)
{
    KelConfiguration::instance()->server.setUserKey(key);
}

std::string UserKeyTextBox::helpText() const
{
    return "Enter your user key (you will receive one the first time you purchase Kel credits).";
}

DesignerKeyTextBox::DesignerKeyTextBox(const CRect& size, PresetBrowserEvents* events) : KeyTextBox(size, events)
{
    showKey(readKey());
}

bool DesignerKeyTextBox::isTypeOf(IdStringPtr className) const
{
    return isNamed(className, "DesignerKeyTextBox") || KeyTextBox::isTypeOf(className);
}

std::string DesignerKeyTextBox::readKey() const
{
    return KelConfiguration::instance()->server.getDesignerKey();
}

void DesignerKeyTextBox::storeKey(const std::string& key)
{
    KelConfiguration::instance()->server.setDesignerKey(key);
}

// Shows only the host part of the address, without scheme or path. The text is built on each call,
// which is why helpText() returns a string and not a pointer.
std::string DesignerKeyTextBox::helpText() const
{
    return "Enter your designer key to activate preset uploads. Request one at " + Poco::URI(makerWebAddress).getHost();
}

// ---- Sliders -------------------------------------------------------------------------

template <const char* N>
OptionSlider<N>::OptionSlider(const CRect& size, PresetBrowserEvents* events, const char* lowLabel,
                              const char* highLabel, const char* help)
    : Base(size, this, 0), events(events), lowLabel(lowLabel), highLabel(highLabel), help(help)
{
    // Places the handle, which reads the class's handle size now.
    this->setValue(0.f);
}

template <const char* N>
void OptionSlider<N>::draw(CDrawContext* context)
{
    // The base draws first, so the labels are painted over the track and handle.
    Base::draw(context);
    const Vantor::SliderProperties* look = this->getCurrentProperties();
    // Each label stands clear of where the handle rests at its end, and
    // steps past the handle when it comes nearer.
    const double handle = this->getHandleSize().x;
    // Both ends give up the handle's width plus 2: with a handle 10 wide, a view from 0 to 100
    // leaves 12 to 88 for the labels.
    CRect inside(this->getViewSize());
    inside.left += 2 + handle;
    inside.right -= 2 + handle;
    context->setFont(look->font, 0, -1);
    context->setFontColor(look->textColor);
    this->drawTextBesideHandle(context, lowLabel, inside, kLeftText);
    this->drawTextBesideHandle(context, highLabel, inside, kRightText);
    this->setDirty(false);
}

template <const char* N>
void OptionSlider<N>::onHoverChanged()
{
    Base::onHoverChanged();
    fireHelp(events, this, this->hovered ? help : nullptr);
}

template class OptionSlider<BandwidthSliderClassName>;
template class OptionSlider<RefreshRateSliderClassName>;

BandwidthSlider::BandwidthSlider(const CRect& size, PresetBrowserEvents* events)
    : OptionSlider(size, events, " Low", "High ",
                   "Sets how much internet bandwidth Kel will use. More means faster downloads.")
{
    KelEventHub::bandwidthLimitChanged += Poco::delegate(this, &BandwidthSlider::onBandwidthLimitChanged);
}

// Unsubscribes before emptying the queue. In the other order an event from another thread could
// still post a call in between, and that call would run on a deleted slider.
BandwidthSlider::~BandwidthSlider()
{
    KelEventHub::bandwidthLimitChanged -= Poco::delegate(this, &BandwidthSlider::onBandwidthLimitChanged);
    Vantor::gui::GuiQueue::instance().discard(this);
}

bool BandwidthSlider::isTypeOf(IdStringPtr className) const
{
    return isNamed(className, "BandwidthSlider") || OptionSlider::isTypeOf(className);
}

// Sends this as the sender, by which onBandwidthLimitChanged recognises the slider's own event.
void BandwidthSlider::announce()
{
    const double limit = value;
    KelEventHub::bandwidthLimitChanged.notify(this, limit);
}

// Announces on release too, even if the value has not changed since the last move, and before the
// base handles the release.
CMouseEventResult BandwidthSlider::onMouseUp(CPoint& where, const CButtonState& buttons)
{
    announce();
    return OptionSlider::onMouseUp(where, buttons);
}

void BandwidthSlider::valueChanged(CControl*)
{
    announce();
}

// The slider's own events are skipped, as it already stands at that value. Both sides of the
// comparison start from a BandwidthSlider pointer; one taken as another base class could hold a
// different address.
void BandwidthSlider::onBandwidthLimitChanged(const void* sender, const double& limit)
{
    if (sender == this)
        return;
    // Copied by value into the queued call: the limit reference may be gone by the time that call
    // runs. The call is posted under this, the owner the destructor discards.
    const float position = static_cast<float>(limit);
    Vantor::gui::GuiQueue::instance().runOrPost(
        [this, position] {
            setValue(position);
            setDirty(true);
        },
        this, 1);
}

RefreshRateSlider::RefreshRateSlider(const CRect& size, PresetBrowserEvents* events)
    : OptionSlider(size, events, " Low (60s)", "High (1s) ",
                   "Sets the refresh rate of the UI, for events coming from the server.")
{
    // Replaces the 0 set by the OptionSlider constructor, which would stand for 60 seconds.
    setValue(positionOf(KelConfiguration::instance()->vsti.refreshRateUI));
}

bool RefreshRateSlider::isTypeOf(IdStringPtr className) const
{
    return isNamed(className, "RefreshRateSlider") || OptionSlider::isTypeOf(className);
}

// Linear over the 59 steps between 1 and 60 seconds: 1 gives 1.0, 60 gives 0.0 and 30 gives about
// 0.51. Values outside leave the slider's range: 120 gives about -1.02.
float RefreshRateSlider::positionOf(int seconds)
{
    return 1.f - (static_cast<float>(seconds) - 1.f) / 59.f;
}

// The inverse of positionOf, with the fraction cut off: position 0.5 gives 30.5 and so 30 seconds.
// Positions from 0 to 1 stay within 60 to 1.
int RefreshRateSlider::secondsAt(float position)
{
    return static_cast<int>((1.f - position) * 59.f + 1.f);
}

void RefreshRateSlider::valueChanged(CControl*)
{
    KelConfiguration::instance()->vsti.refreshRateUI = secondsAt(value);
}

// ---- Credits -------------------------------------------------------------------------

CreditsDisplayer::CreditsDisplayer(const CRect& size, PresetBrowserEvents* events) : Base(size), events(events)
{
    // Subscribes before reading the configuration. A change arriving from another thread between
    // the two lines is queued and shown afterwards; with the lines swapped it would be missed.
    KelPluginEventHub::creditsChanged += Poco::delegate(this, &CreditsDisplayer::onCreditsChanged);
    setCredits(KelConfiguration::instance()->credits);
}

CreditsDisplayer::~CreditsDisplayer()
{
    // Same order as in BandwidthSlider: first no new calls, then drop those already queued.
    KelPluginEventHub::creditsChanged -= Poco::delegate(this, &CreditsDisplayer::onCreditsChanged);
    Vantor::gui::GuiQueue::instance().discard(this);
}

bool CreditsDisplayer::isTypeOf(IdStringPtr className) const
{
    return isNamed(className, "CreditsDisplayer") || Base::isTypeOf(className);
}

void CreditsDisplayer::onHoverChanged()
{
    Base::onHoverChanged();
    fireHelp(events, this,
             hovered ? "Your current Kel Credits. They can be used to unlock commercial presets" : nullptr);
}

// The buffer starts zeroed, so -1 leaves an empty text. Other amounts are printed as they are, 0
// included; the longest, -2147483648, takes 12 bytes with its terminating zero.
void CreditsDisplayer::setCredits(Poco::Int32 credits)
{
    char shown[textSize] = {};
    if (credits != -1)
        std::snprintf(shown, sizeof shown, "%d", static_cast<int>(credits));
    setText(shown);
    setDirty(true);
}

void CreditsDisplayer::onCreditsChanged(const void*, const Poco::Int32& credits)
{
    // The queued call needs its own copy, since the reference is only good during the
    // notification.
    const Poco::Int32 amount = credits;
    Vantor::gui::GuiQueue::instance().runOrPost([this, amount] { setCredits(amount); }, this, 1);
}

// ---- Close button --------------------------------------------------------------------

ConfigCloseButton::ConfigCloseButton(const CRect& size, PresetBrowserEvents* events)
    : BitmapBox(size), events(events)
{
}

bool ConfigCloseButton::isTypeOf(IdStringPtr className) const
{
    return isNamed(className, "ConfigCloseButton") || BitmapBox::isTypeOf(className);
}

// Presses and releases both go to IClickable, which needs the pair to tell a click; its verdict
// comes back through onClick or onDoubleClick.
CMouseEventResult ConfigCloseButton::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    return handleMouseDown(where, buttons);
}

CMouseEventResult ConfigCloseButton::onMouseUp(CPoint& where, const CButtonState& buttons)
{
    return handleMouseUp(where, buttons);
}

bool ConfigCloseButton::attached(CView* parent)
{
    // Done once only: the moved rectangle replaces the skin's, so a second pass would take the
    // result for a relative position. Without a parent the flag stays clear, and a later
    // attachment still places the button.
    if (!placed && parent) {
        // In the parent's own coordinates, where the button lies.
        const CRect edges(0, 0, parent->getWidth(), parent->getHeight());
        CRect rect = getViewSize();
        // In a parent of 400 by 300, a rectangle at left -30, top 10 moves to left 370, top 10; a
        // top of -25 would become 275. A left of exactly 0 counts from the right edge, a top of 0
        // from the top.
        rect.offset(rect.left <= 0 ? edges.right : edges.left, rect.top >= 0 ? edges.top : edges.bottom);
        setViewSize(rect);
        // The clickable area is separate from the view's rectangle and has to move with it, or
        // clicks would be taken at the old place.
        setMouseableArea(rect);
        placed = true;
    }
    return BitmapBox::attached(parent);
}

void ConfigCloseButton::onHoverChanged()
{
    BitmapBox::onHoverChanged();
    fireHelp(events, this, hovered ? "Close this window." : nullptr);
}

// Both bases handle messages. IClickable is asked first, and only what it does not know goes on to
// BitmapBox.
CMessageResult ConfigCloseButton::notify(CBaseObject* sender, IdStringPtr message)
{
    const CMessageResult result = IClickable::notify(sender, message);
    return result == kMessageUnknown ? BitmapBox::notify(sender, message) : result;
}

// Only asks for the closing; the window is taken down by whoever listens to the event.
void ConfigCloseButton::onClick(CPoint&, const CButtonState&)
{
    if (!events)
        return;
    const Poco::UInt64 zero = 0;
    events->modalPanelCloseRequested.notify(this, zero);
}

// Takes the double click without firing anything, so only onClick requests the closing.
CMouseEventResult ConfigCloseButton::onDoubleClick(CPoint&, const CButtonState&)
{
    return kMouseEventHandled;
}
