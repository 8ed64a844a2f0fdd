// The options window and the order of its children.
#include "editor/PresetBrowserConfigWindow.h"

#include "editor/AvailableSynthsListDisplayer.h"
#include "editor/OptionsLinks.h"
#include "editor/OptionsWidgets.h"
#include "platform/os/ModulePath.h"
#include "toolkit/GuiProperties.h"

#include <cstring>

using namespace VSTGUI;

namespace {

// The one-by-one rectangle is the fallback handed to the skin lookup for a child whose rectangle
// is not given.
CRect rectOf(const char* name)
{
    return Vantor::GuiProperties::getRect(name, CRect(0, 0, 1, 1));
}

} // namespace

ConfigWindowHelpBox::ConfigWindowHelpBox(const CRect& size, PresetBrowserEvents& events)
    : GenericHelpBox(size, events.helpTextChanged)
{
}

bool ConfigWindowHelpBox::isTypeOf(IdStringPtr className) const
{
    return (className && std::strcmp(className, "ConfigWindowHelpBox") == 0) || GenericHelpBox::isTypeOf(className);
}

const char* ConfigWindowHelpBox::getHelpText()
{
    return "This is the HelpBox. Watch this area for contextual help messages.";
}

// Children are drawn in the order they are added, later ones over earlier ones, so moving a line
// here can change what covers what where rectangles overlap.
PresetBrowserConfigWindow::PresetBrowserConfigWindow(CFrame* frame, PresetBrowserEvents* events, bool showHostIO)
{
    Vantor::GuiProperties::instance();

    synthsPanel = new SynthsPanel();
    // Each child is handed to its container right after it is built. If a later constructor
    // throws, the base class is still destroyed and releases the children added so far.
    addView(synthsPanel);
    synthsList = new AvailableSynthsListDisplayer(rectOf("Options.AvailableSynthsPanel.list"), frame, 1, events);
    synthsPanel->addView(synthsList);

    // Children without a member pointer are reachable only through the container; they are given
    // events to communicate with the rest of the editor.
    addView(new ConfigCloseButton(rectOf("Options.ConfigCloseButton"), events));
    addView(new BandwidthSlider(rectOf("Options.BandwidthSlider"), events));
    addView(new UserKeyTextBox(rectOf("Options.UserKeyTextBox"), events));
    addView(new DesignerKeyTextBox(rectOf("Options.DesignerKeyTextBox"), events));
    addView(new AutoUpdateCheckBox(rectOf("Options.AutoupdateCheckBox"), events));
    addView(new CreditsDisplayer(rectOf("Options.CreditsDisplayer"), events));
    addView(new CreditRefresherTextLink(rectOf("Options.creditRefreshLink"), events));
    addView(new CreditBuyLink(rectOf("Options.buyMoreLink"), events));
    addView(new AutosortCheckBox(rectOf("Options.AutosortCheckBox"), events));
    addView(new RefreshRateSlider(rectOf("Options.RefreshRateSlider"), events));
    // The help box takes a reference where its siblings take the pointer, so events must not be
    // null.
    helpBox = new ConfigWindowHelpBox(rectOf("Options.HelpBox"), *events);
    addView(helpBox);
    // The probe program lies beside Kel's own library.
    scanLink = new PluginsAutoDetectLink(rectOf("Options.pluginsAutodetectLink"), events,
                                         Vantor::os::currentModuleFolder());
    addView(scanLink);
    // Being added last, the optional link leaves the order of the other children the same with and
    // without it.
    if (showHostIO)
        addView(new OpenHostIOLink(rectOf("Options.openHostIO"), events));
}

bool PresetBrowserConfigWindow::isTypeOf(IdStringPtr className) const
{
    return (className && std::strcmp(className, "PresetBrowserConfigWindow") == 0) || Panel::isTypeOf(className);
}
