// PresetBrowserContextListDisplayer: one of the editor's six tag lists, a
// one-column scrolling list of ContextSearchResultBoxes over a
// ContextResultsDataSource, with its expand button beside it. Its rectangle
// is the skin's rectangle of the list name, its button's the list name
// followed by ".expandButton"; its background is the required colour
// "ContextSearchResultList.backgroundColor".
//
// Only the synth list (attribute type 2) takes drops: the first item of a
// drag, when it is a file, is announced as a dropped plug-in file
// (pluginFileDropped); any other drop is refused.
//
// ContextListExpandButton: shows whether its list is expanded (the lower half
// of its bitmap) and toggles it: the source's tag list is copied anew at once,
// so the list grows or shrinks.
//
// GUI thread only. Lifetime: the list adds its button to the parent it is
// attached to, which owns both from then on; the source outlives both.
#pragma once

#include "editor/ContextResultsDataSource.h"
#include "skin/BitmapBox.h"
#include "skin/BitmapBoxNames.h"
#include "toolkit/IScrollingBoxesListDisplayer.h"

class ContextListExpandButton : public Vantor::BitmapBox<ExpandButtonName> {
public:
    using Box = Vantor::BitmapBox<ExpandButtonName>;

    // Value 1 while source is expanded.
    ContextListExpandButton(const VSTGUI::CRect& size, ContextResultsDataSource* source);
    ContextListExpandButton(const ContextListExpandButton& other) = default;

    bool isTypeOf(VSTGUI::IdStringPtr className) const override;
    VSTGUI::CBaseObject* newCopy() const override { return new ContextListExpandButton(*this); }
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    void onHoverChanged() override;

private:
    ContextResultsDataSource* source;
};

class PresetBrowserContextListDisplayer : public Vantor::IScrollingBoxesListDisplayer {
public:
    // unused is ignored. Throws the skin store's errors for a missing
    // background colour, box size or scrollbar colour.
    PresetBrowserContextListDisplayer(const std::string& listName, VSTGUI::CFrame* frame, int32_t unused,
                                      int32_t scrollbarWidth, ContextResultsDataSource* source);
    ~PresetBrowserContextListDisplayer() override;

    bool isTypeOf(VSTGUI::IdStringPtr className) const override;
    bool attached(VSTGUI::CView* parent) override;
    bool onDrop(VSTGUI::CDragContainer* drag, const VSTGUI::CPoint& where) override;
    // A list that shrinks closes an open name field first.
    void onCountChanged(const void* sender, int& value) override;
    // A press on no row is a press of the list all the same: it ends what
    // the last press left for a double click, and a double click there
    // whose first press filtered on a user tag takes that back (the first
    // press shrank the list from under the pointer).
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    // The double click on a user tag: the query put back as first's press
    // found it and run again, then the name field opened on first's tag over
    // its row, scrolled into sight; no field when the tag is not listed.
    void renameAfterFirstClick(const ContextResultsDataSource::FirstClick& first);

    void getControlSize(VSTGUI::CRect& size) override;
    VSTGUI::CView* createControl(const VSTGUI::CRect& rect, VSTGUI::CControlListener* listener, int32_t tag,
                                 Vantor::IAbstractDataSource* source, int32_t index) override;

    ContextListExpandButton* getExpandButton() const { return expandButton; }

private:
    ContextResultsDataSource* tagSource;
    ContextListExpandButton* expandButton;
    bool buttonAdded = false;
};
