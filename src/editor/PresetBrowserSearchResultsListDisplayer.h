// PresetBrowserSearchResultsListDisplayer: the result list, a scrolling grid
// of PresetSearchResultBox, one per result of the browse context's page.
// Besides the boxes it keeps the multi-selection (its source's marks, by
// preset) in step with the current preset (a new current preset clears
// every mark; Shift+click marks the range between the current row and the
// clicked one; a list gone clears them) and answers selectedPresetsQuery with
// it on the asking thread, redraws one box when
// its preset's state changes (upload, id, download, purchase), scrolls back
// to the top at a new count when the setting asks for it, and hands files
// dropped on it to the core for import.
//
// Threads: built, drawn and clicked on the GUI thread. The hub's events and
// currentPresetChanged may arrive on task, request or host threads; their
// handlers hand the work to the GUI thread (GuiQueue, owner this), and the
// destructor discards what has not run after unsubscribing. boxes is guarded
// by the scroll list's lock; the rows by the context's lock, never taken
// while the list's lock is held.
//
// Lifetime: owned by the editor's frame; the data source outlives it.
#pragma once

#include "core/KelEventHub.h"
#include "core/PresetData.h"
#include "toolkit/IScrollingBoxesListDisplayer.h"

#include <Poco/Types.h>

#include <vector>

class PresetSearchResultsDataSource;
class PresetSearchResultBox;

class PresetBrowserSearchResultsListDisplayer : public Vantor::IScrollingBoxesListDisplayer {
public:
    // Reads "PresetSearchResultList.backgroundColor" (required).
    PresetBrowserSearchResultsListDisplayer(const VSTGUI::CRect& size, VSTGUI::CFrame* frame, int32_t columns,
                                            int32_t scrollbarWidth, PresetSearchResultsDataSource* source);
    ~PresetBrowserSearchResultsListDisplayer() override;

    // The size of "PresetSearchResultBox.size" (required).
    void getControlSize(VSTGUI::CRect& size) override;
    VSTGUI::CView* createControl(const VSTGUI::CRect& rect, VSTGUI::CControlListener* listener, int32_t tag,
                                 Vantor::IAbstractDataSource* source, int32_t index) override;
    // The boxes follow the count; then, when kel.automaticallyScrollResultsListToTop is on, the list's top shows.
    void onCountChanged(const void* sender, int& value) override;
    // Every file of the drag, in order, to importFileRequested; always taken.
    bool onDrop(VSTGUI::CDragContainer* drag, const VSTGUI::CPoint& where) override;
    bool isTypeOf(VSTGUI::IdStringPtr className) const override;

    // The row of the first result with presetId, or -1.
    int32_t findRow(Poco::UInt32 presetId) const;
    PresetSearchResultBox* getResultBox(int32_t row);

private:
    void onPresetUploadRequested(const void* sender, const KelEventHub::PresetAndSynth& preset);
    void onPresetIdChanged(const void* sender, const KelEventHub::PresetIdChange& change);
    void onPresetDownloading(const void* sender, const Poco::UInt32& presetId);
    void onPresetBought(const void* sender, const Poco::UInt32& presetId);
    void onCurrentPresetChanged(const void* sender, const Kel::PresetData& preset);
    void onResultRangeSelectRequested(const void* sender, const long& row);
    // The marked presets of the page but the current one (the caller adds it).
    void onSelectedPresetsQuery(const void* sender, std::vector<unsigned int>& ids);

    void wire(bool on);
    // On the GUI thread: the box of presetId and the list redraw.
    void redrawPreset(Poco::UInt32 presetId);
    void currentPresetChanged(Poco::UInt32 presetId);
    // Every box and the list drawn anew.
    void redrawBoxes();

    PresetSearchResultsDataSource* const results;
};
