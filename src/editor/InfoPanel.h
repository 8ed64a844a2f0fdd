// The about panel, shown as the frame's modal view from the toolbar's info
// button: the program's version lines and a glowing icon that opens the
// maker's home page. A Ctrl-click on the text swaps the version lines for one
// line naming the host that runs Kel, and back; a plain click with any
// button closes the panel (modalPanelCloseRequested). The icon and the text
// are built each time the panel is attached and released when it is
// removed, so every showing starts on the version lines with a fresh glow.
//
// Threads: the GUI thread only (the editor hands aboutPanelRequested over);
// the glow manager's timer thread only marks the icon dirty.
//
// Lifetime: the editor owns the panel from open to close and the host line it
// is given; the events block outlives both.
#pragma once

#include "skin/BitmapBox.h"
#include "skin/BitmapBoxNames.h"
#include "skin/GlowingItem.h"
#include "skin/MultiLineText.h"
#include "skin/Panel.h"
#include "skin/PanelNames.h"

class PresetBrowserEvents;

// The about text: the version lines, or the host line after a Ctrl-click.
class InfoPanelText : public Vantor::MultiLineText<InfoPanelNameText, InfoPanelTitleText> {
public:
    // alternativeLines: null-terminated, not owned.
    InfoPanelText(const VSTGUI::CRect& size, PresetBrowserEvents* events, const char* const* alternativeLines);

    // Replaces the pieces by the host line when it is shown, else by the
    // version lines.
    void updateText();
    // Ctrl: swaps the two texts; otherwise closes the panel. Takes every press.
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;

    bool showsAlternative() const { return alternative; }

private:
    PresetBrowserEvents* events;
    bool alternative = false;
    const char* const* alternativeLines;
};

// The icon: glows from its construction to its destruction; a press of any
// button opens the maker's home page.
class InfoPanelIcon : public Vantor::GlowingItem<Vantor::BitmapBox<InfoPanelIconName>> {
public:
    explicit InfoPanelIcon(const VSTGUI::CRect& size);
    ~InfoPanelIcon() override;

    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
};

class InfoPanel : public Vantor::Panel<InfoPanelName> {
public:
    // frame is not used; alternativeLines (the host line) is not owned.
    InfoPanel(VSTGUI::CFrame* frame, PresetBrowserEvents* events, const char* const* alternativeLines);

    // Builds the icon (at the skin's "InfoPanel.icon" rectangle) and the text
    // (10 pixels inside each edge), then attaches; centred as a modal view.
    bool attached(VSTGUI::CView* parent) override;
    // Releases the icon and the text, then leaves.
    bool removed(VSTGUI::CView* parent) override;

    InfoPanelText* getText() const { return text; }
    InfoPanelIcon* getIcon() const { return icon; }

    // The maker's home page, which the icon opens.
    static std::string homePage();

private:
    PresetBrowserEvents* events;
    const char* const* alternativeLines;
    VSTGUI::CRect iconRect;
    InfoPanelText* text = nullptr;   // borrowed from the children
    InfoPanelIcon* icon = nullptr;   // borrowed from the children
};
