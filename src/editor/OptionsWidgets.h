// The settings widgets of the options window (PresetBrowserConfigWindow).
// Each changes its setting in the process-wide configuration at once; the
// settings file is written when the window is taken down. Each fires its
// help text on helpTextChanged while the pointer is over it.
// - AutosortCheckBox, AutoUpdateCheckBox: "presetDatabase.autoSort" and
//   "server.checkForNewVersions".
// - UserKeyTextBox, DesignerKeyTextBox: the user and designer keys, shown
//   masked (one bullet per character); a click edits a new key in a masked
//   field, and only its commit (Return), trimmed, becomes the key.
// - BandwidthSlider: fires KelEventHub::bandwidthLimitChanged as the user
//   moves it, and follows the event of every other sender.
// - RefreshRateSlider: "server.refreshRateUI", 60 s at the left end to 1 s
//   at the right end.
// - CreditsDisplayer: the credits, following creditsChanged.
// - ConfigCloseButton: placed against the window's edges at its first
//   attachment; a single click fires modalPanelCloseRequested.
//
// Threads: the GUI thread builds, draws and clicks them. bandwidthLimitChanged
// and creditsChanged may come from any thread (other instances, the credits
// request's task thread); their effect reaches the widget through the GUI
// queue, the last value winning, and none arrives after the widget is gone.
#pragma once

#include "plugin/PresetBrowserEvents.h"
#include "skin/BitmapBox.h"
#include "skin/BitmapBoxNames.h"
#include "skin/ObjectWithTitle.h"
#include "skin/OptionsTitleClass.h"
#include "skin/PanelNames.h"
#include "skin/SkinNames.h"
#include "skin/Slider.h"
#include "skin/StaticText.h"
#include "skin/TextEditVectorBox.h"
#include "skin/VectorCheckBox.h"
#include "toolkit/IClickable.h"

#include <Poco/Types.h>

#include <string>

// A check box of one boolean setting: setting() is the flag it shows and sets.
template <const char* N>
class OptionCheckBox : public Vantor::ObjectWithTitle<Vantor::VectorCheckBox<N>, OptionsTitleClass>,
                       public VSTGUI::CControlListener {
public:
    using Base = Vantor::ObjectWithTitle<Vantor::VectorCheckBox<N>, OptionsTitleClass>;

    OptionCheckBox(const VSTGUI::CRect& size, PresetBrowserEvents* events);

    void onHoverChanged() override;
    void valueChanged(VSTGUI::CControl* control) override;

protected:
    virtual bool& setting() = 0;
    // The help texts while clear and while set.
    virtual const char* clearHelp() const = 0;
    virtual const char* setHelp() const = 0;
    // Called by the derived constructor, once setting() can be reached.
    void showSetting();

    PresetBrowserEvents* events;
};

class AutosortCheckBox : public OptionCheckBox<AutosortCheckBoxClassName> {
public:
    AutosortCheckBox(const VSTGUI::CRect& size, PresetBrowserEvents* events);
    bool isTypeOf(VSTGUI::IdStringPtr className) const override;

protected:
    bool& setting() override;
    const char* clearHelp() const override;
    const char* setHelp() const override;
};

class AutoUpdateCheckBox : public OptionCheckBox<AutoUpdateCheckBoxClassName> {
public:
    AutoUpdateCheckBox(const VSTGUI::CRect& size, PresetBrowserEvents* events);
    bool isTypeOf(VSTGUI::IdStringPtr className) const override;

protected:
    bool& setting() override;
    const char* clearHelp() const override;
    const char* setHelp() const override;
};

// A key box: never shows its key in the clear.
template <const char* N>
class KeyTextBox : public Vantor::ObjectWithTitle<Vantor::TextEditVectorBox<N>, OptionsTitleClass> {
public:
    using Base = Vantor::ObjectWithTitle<Vantor::TextEditVectorBox<N>, OptionsTitleClass>;
    // The masking character.
    static constexpr const char* bullet = "\xE2\x80\xA2";

    KeyTextBox(const VSTGUI::CRect& size, PresetBrowserEvents* events);

    // One bullet per character of key.
    static std::string masked(const std::string& key);
    // The box shows key, masked.
    void showKey(const std::string& key);

    // A press edits a new key from an empty, masked field.
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    void onHoverChanged() override;
    // Only a commit counts: the text, trimmed, becomes the key.
    void textEdited(const std::string& text, bool committed) override;
    void setupTextEdit(Vantor::MyTextEdit* edit) override;

protected:
    virtual std::string readKey() const = 0;
    virtual void storeKey(const std::string& key) = 0;
    virtual std::string helpText() const = 0;

    PresetBrowserEvents* events;
};

class UserKeyTextBox : public KeyTextBox<UserKeyTextBoxClassName> {
public:
    UserKeyTextBox(const VSTGUI::CRect& size, PresetBrowserEvents* events);
    bool isTypeOf(VSTGUI::IdStringPtr className) const override;

protected:
    std::string readKey() const override;
    void storeKey(const std::string& key) override;
    std::string helpText() const override;
};

class DesignerKeyTextBox : public KeyTextBox<DesignerKeyTextBoxClassName> {
public:
    DesignerKeyTextBox(const VSTGUI::CRect& size, PresetBrowserEvents* events);
    bool isTypeOf(VSTGUI::IdStringPtr className) const override;

protected:
    std::string readKey() const override;
    void storeKey(const std::string& key) override;
    std::string helpText() const override;
};

// A slider with a label at each end.
template <const char* N>
class OptionSlider : public Vantor::ObjectWithTitle<Vantor::Slider<N>, OptionsTitleClass>,
                     public VSTGUI::CControlListener {
public:
    using Base = Vantor::ObjectWithTitle<Vantor::Slider<N>, OptionsTitleClass>;

    OptionSlider(const VSTGUI::CRect& size, PresetBrowserEvents* events, const char* lowLabel,
                 const char* highLabel, const char* help);

    void draw(VSTGUI::CDrawContext* context) override;
    void onHoverChanged() override;

protected:
    PresetBrowserEvents* events;
    const char* lowLabel;
    const char* highLabel;
    const char* help;
};

class BandwidthSlider : public OptionSlider<BandwidthSliderClassName> {
public:
    BandwidthSlider(const VSTGUI::CRect& size, PresetBrowserEvents* events);
    ~BandwidthSlider() override;
    BandwidthSlider(const BandwidthSlider&) = delete;
    BandwidthSlider& operator=(const BandwidthSlider&) = delete;

    bool isTypeOf(VSTGUI::IdStringPtr className) const override;
    VSTGUI::CMouseEventResult onMouseUp(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    // Fires bandwidthLimitChanged with the value.
    void valueChanged(VSTGUI::CControl* control) override;

private:
    void onBandwidthLimitChanged(const void* sender, const double& limit);
    void announce();
};

class RefreshRateSlider : public OptionSlider<RefreshRateSliderClassName> {
public:
    RefreshRateSlider(const VSTGUI::CRect& size, PresetBrowserEvents* events);

    bool isTypeOf(VSTGUI::IdStringPtr className) const override;
    // Stores the seconds of the value in "server.refreshRateUI".
    void valueChanged(VSTGUI::CControl* control) override;

    // The slider position of a refresh rate in seconds (not clamped), and
    // the seconds of a position.
    static float positionOf(int seconds);
    static int secondsAt(float position);
};

class CreditsDisplayer
    : public Vantor::ObjectWithTitle<Vantor::StaticText<CreditsDisplayerClassName>, OptionsTitleClass> {
public:
    using Base = Vantor::ObjectWithTitle<Vantor::StaticText<CreditsDisplayerClassName>, OptionsTitleClass>;
    static constexpr int textSize = 32;

    // Shows the credits the configuration holds, then follows creditsChanged.
    CreditsDisplayer(const VSTGUI::CRect& size, PresetBrowserEvents* events);
    ~CreditsDisplayer() override;
    CreditsDisplayer(const CreditsDisplayer&) = delete;
    CreditsDisplayer& operator=(const CreditsDisplayer&) = delete;

    bool isTypeOf(VSTGUI::IdStringPtr className) const override;
    void onHoverChanged() override;
    // -1: an empty text; otherwise the amount. GUI thread.
    void setCredits(Poco::Int32 credits);

private:
    void onCreditsChanged(const void* sender, const Poco::Int32& credits);

    PresetBrowserEvents* events;
};

class ConfigCloseButton : public Vantor::BitmapBox<ConfigCloseButtonName>, public Vantor::IClickable {
public:
    ConfigCloseButton(const VSTGUI::CRect& size, PresetBrowserEvents* events);

    bool isTypeOf(VSTGUI::IdStringPtr className) const override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseUp(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    // At the first attachment the skin rectangle, taken as relative to the
    // parent, is moved against its edges: a left edge of 0 or less counts
    // from its right edge, a top edge below 0 from its bottom edge.
    bool attached(VSTGUI::CView* parent) override;
    void onHoverChanged() override;
    VSTGUI::CMessageResult notify(VSTGUI::CBaseObject* sender, VSTGUI::IdStringPtr message) override;
    void onClick(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onDoubleClick(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;

private:
    PresetBrowserEvents* events;
    bool placed = false;
};
