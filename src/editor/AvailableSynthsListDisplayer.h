// The options window's list of known synths (AvailableSynthsDataSource), one
// box per synth:
// - AvailableSynthsBox (skin class "Options.AvailableSynthsBox"): the name
//   and preset count of its synth over the lower (enabled) or upper half of
//   its bitmap. A left click enables or disables the synth (Ctrl: disabling
//   also forgets its plug-in file), a right click on an enabled synth offers
//   to download all its presets again. A box whose index lies beyond the
//   list draws only its bitmap and takes clicks without acting.
// - AvailableSynthsListDisplayer: the scrolling list over the source, on
//   "Options.AvailableSynthsPanel.list" (required "scrollbarWidth" and
//   "backgroundColor", optional "spacing"); a plug-in file dropped on it is
//   passed to the core (pluginFileDropped), which adds it as a synth.
//
// GUI thread only; the events block outlives both.
#pragma once

#include "editor/AvailableSynthsDataSource.h"
#include "plugin/PresetBrowserEvents.h"
#include "skin/BitmapBox.h"
#include "skin/BitmapBoxNames.h"
#include "toolkit/IScrollingBoxesListDisplayer.h"

class AvailableSynthsBox : public Vantor::BitmapBox<AvailableSynthsBoxName> {
public:
    // The longest name drawn, in bytes.
    static constexpr size_t maxNameBytes = 127;

    AvailableSynthsBox(const VSTGUI::CRect& size, VSTGUI::CControlListener* listener, int32_t index,
                       AvailableSynthsDataSource* source, PresetBrowserEvents* events);

    bool isTypeOf(VSTGUI::IdStringPtr className) const override;
    void draw(VSTGUI::CDrawContext* context) override;
    void onHoverChanged() override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;

    // The item the box shows now.
    AvailableSynthsItem item();

private:
    AvailableSynthsDataSource* source;
    PresetBrowserEvents* events;
};

class AvailableSynthsListDisplayer : public Vantor::IScrollingBoxesListDisplayer {
public:
    // Skin errors (Poco::NotFoundException, Poco::SyntaxException naming the
    // key) leave the constructor.
    AvailableSynthsListDisplayer(const VSTGUI::CRect& size, VSTGUI::CFrame* frame, int32_t columns,
                                 PresetBrowserEvents* events);

    bool isTypeOf(VSTGUI::IdStringPtr className) const override;
    void getControlSize(VSTGUI::CRect& size) override;
    VSTGUI::CView* createControl(const VSTGUI::CRect& rect, VSTGUI::CControlListener* listener, int32_t tag,
                                 Vantor::IAbstractDataSource* source, int32_t index) override;
    // The first item, when it is a file, goes to pluginFileDropped (wait
    // cursor meanwhile); anything else is refused.
    bool onDrop(VSTGUI::CDragContainer* drag, const VSTGUI::CPoint& where) override;

private:
    PresetBrowserEvents* events;
    VSTGUI::CPoint boxSize;   // "Options.AvailableSynthsBox.size", read once
};
