// The about panel, its text and its icon.
#include "editor/InfoPanel.h"

#include "core/KelConfiguration.h"
#include "platform/os/WebPageOpener.h"
#include "plugin/PresetBrowserEvents.h"
#include "skin/NamedObject.h"

#include <cstdio>
#include <string>

using namespace VSTGUI;

InfoPanelText::InfoPanelText(const CRect& size, PresetBrowserEvents* events, const char* const* alternativeLines)
    : MultiLineText(size), events(events), alternativeLines(alternativeLines)
{
}

void InfoPanelText::updateText()
{
    removeAll(true);
    // The alternative lines are passed on as they stand, and the version lines are rebuilt from
    // the configuration on each call.
    if (alternative) {
        setText(alternativeLines);
        return;
    }
    const KelConfiguration* configuration = KelConfiguration::instance();
    // A named string, because lines keeps only its c_str() pointer, which has to stay valid until
    // setText returns.
    const std::string title = "\x02" + configuration->versionText;
    char core[32];
    // A coreBuild of 7 gives "(Kel Core #07)". Even the longest int fits in the 32 bytes.
    std::snprintf(core, sizeof(core), "(Kel Core #%02d)", static_cast<int>(configuration->coreBuild));
    char beta[64] = "";
    // For a betaVersion of 0 the buffer stays empty and its entry in lines adds no words.
    if (configuration->betaVersion != 0)
        std::snprintf(beta, sizeof(beta), "*** This is beta version %u ***\n",
                      static_cast<unsigned>(configuration->betaVersion));
    const char* const lines[] = {title.c_str(), "\x01=", "x64 ", core, "\n", beta, "VST technology by Steinberg",
                                 "",            nullptr};
    setText(lines);
}

CMouseEventResult InfoPanelText::onMouseDown(CPoint&, const CButtonState& buttons)
{
    // The modifier alone decides, whichever button is pressed. Without an events block a plain
    // press does nothing but is still taken.
    if (buttons.getModifierState() & kControl) {
        alternative = !alternative;
        updateText();
    } else if (events) {
        const Poco::UInt64 zero = 0;
        // The sender is the parent view, not the text. A subscriber may close the panel during
        // this call, so nothing of this object is used after it.
        events->modalPanelCloseRequested.notify(getParentView(), zero);
    }
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

InfoPanelIcon::InfoPanelIcon(const CRect& size) : GlowingItem(size)
{
    setGlowing(true);
}

InfoPanelIcon::~InfoPanelIcon()
{
    // Before the widget's parts go: no tick may reach them any more.
    setGlowing(false);
}

CMouseEventResult InfoPanelIcon::onMouseDown(CPoint&, const CButtonState&)
{
    Vantor::os::openWebPage(InfoPanel::homePage());
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

InfoPanel::InfoPanel(CFrame*, PresetBrowserEvents* events, const char* const* alternativeLines)
    : events(events), alternativeLines(alternativeLines)
{
}

std::string InfoPanel::homePage()
{
    return makerWebAddress + "/";
}

bool InfoPanel::attached(CView* parent)
{
    // text doubles as the sign that the children exist; removed() clears it, which makes the next
    // showing build them afresh.
    if (!text) {
        iconRect = Vantor::SkinReader::getSkinRect(InfoPanelIconName);
        icon = new InfoPanelIcon(iconRect);
        addView(icon);
        // The rectangle is in the panel's own coordinates: a panel of 300 by 200 gives the text
        // 10, 10, 290, 190.
        CRect inside(0, 0, getWidth(), getHeight());
        text = new InfoPanelText(inside.inset(10, 10), events, alternativeLines);
        // The constructor sets no lines, so they are filled in here before the text joins the
        // panel.
        text->updateText();
        addView(text);
    }
    return Panel::attached(parent);
}

bool InfoPanel::removed(CView* parent)
{
    // The children own these objects and removeAll(true) releases them, so the borrowed pointers
    // are cleared first and getText and getIcon never return a dead view.
    text = nullptr;
    icon = nullptr;
    removeAll(true);
    return Panel::removed(parent);
}
