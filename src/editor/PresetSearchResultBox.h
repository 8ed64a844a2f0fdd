// PresetSearchResultBox: one entry of the result list. It shows the browse
// context's result at its row (name, synth, price or state, rating stars)
// and turns mouse input into the core's requests: load the preset, open its
// instrument's editor, rate it, mark its preset for a multi-selection (the
// source keeps the marks, by preset), delete a
// local preset (after a Yes) or recall a service one in designer mode, and
// drag it onto a bank slot.
//
// The box keeps only its row. Every drawing, hover and click works on a copy
// of that row taken under the context's lock, so a refresh on a task thread
// may replace the results at any moment without freeing what is being drawn.
// A row that no longer exists draws nothing and ignores the mouse.
//
// Skin: the text records of PresetSearchResultLook and the shared record
// GlobalProperties (fonts, areas, the local and mine backgrounds, the two
// star shapes). A record that cannot be built makes the box draw nothing
// and ignore the mouse; the first such failure is logged.
//
// Threads: built, drawn and clicked on the GUI thread. A rename reached on
// another thread is handed to the GUI thread (GuiQueue, owner this; the
// destructor discards what has not run); the glow ticks run on the glow
// manager's thread and only raise the dirty flag.
//
// Lifetime: created and destroyed by its list on the GUI thread; the data
// source outlives it. The destructor leaves the glow manager first.
#pragma once

#include "core/KelDBBase.h"
#include "core/KelEventHub.h"
#include "platform/gui/HoverMoves.h"
#include "skin/PresetSearchResultLook.h"
#include "toolkit/GlowManager.h"
#include "toolkit/IDragable.h"

#include <array>
#include <string>
#include <vector>

class PresetSearchResultsDataSource;

class PresetSearchResultBox : public Vantor::PresetSearchResultLook::Box,
                              public Vantor::GlowManager::Item,
                              public Vantor::IDragable,
                              public Vantor::gui::HoverMoves {
public:
    static const char* const helpText;

    // The record shared by every result box, read from "PresetSearchResultBox." keys.
    struct GlobalProperties : Vantor::SkinRecord<GlobalProperties> {
        GlobalProperties();
        ~GlobalProperties();
        GlobalProperties(const GlobalProperties&) = delete;
        GlobalProperties& operator=(const GlobalProperties&) = delete;

        VSTGUI::CFontDesc* detailsFont = nullptr;
        VSTGUI::CFontDesc* buyItFont = nullptr;
        VSTGUI::CFontDesc* infoMessageFont = nullptr;
        // Relative to the box's top-left corner.
        VSTGUI::CRect titleArea;
        VSTGUI::CRect synthArea;
        std::array<VSTGUI::CRect, 5> starAreas;
        VSTGUI::CRect priceArea;
        VSTGUI::CRect infoMessageArea;
        CBitmapEx* localBackground = nullptr;
        CBitmapEx* localHoverBackground = nullptr;
        CBitmapEx* mineBackground = nullptr;
        CBitmapEx* mineHoverBackground = nullptr;
        // Five-pointed stars of outer radius 5 around (0, 5), first point at
        // the top; each is drawn in the middle of its star area.
        std::array<VSTGUI::CPoint, 10> outlineStar;
        std::array<VSTGUI::CPoint, 10> ratedStar;

    private:
        // Gives back the fonts and bitmaps read so far.
        void release();
    };

    PresetSearchResultBox(const VSTGUI::CRect& size, VSTGUI::CControlListener* listener,
                          PresetSearchResultsDataSource* source, int32_t row);
    ~PresetSearchResultBox() override;
    PresetSearchResultBox(const PresetSearchResultBox&) = delete;
    PresetSearchResultBox& operator=(const PresetSearchResultBox&) = delete;

    bool isTypeOf(VSTGUI::IdStringPtr className) const override;

    void draw(VSTGUI::CDrawContext* context) override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseMoved(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseUp(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    void onHoverChanged() override;
    CBitmapEx* getBackgroundBitmap() override;

    // Glow ticks, on the glow manager's thread: only the dirty flag.
    void glowChanged() override;

    // Drag source: the box's rectangle with the preset's name, the preset id.
    void getDragBoxInfo(VSTGUI::CRect& rect, const char*& text) override;
    uint32_t getDragData() override;
    VSTGUI::CView* getDragSourceView() override { return this; }

    int32_t getRow() const { return row; }
    // A copy of the row's result and the current preset id, taken under the
    // context's lock; false when the row is beyond the results.
    bool readRow(KelDBBase::PresetResult& result, Poco::UInt32& currentId) const;

    // Whether the row's preset is marked (the source keeps the marks).
    bool isMarked() const;
    // The pointer's place as the last move left it.
    bool isOverPrice() const { return overPrice; }
    int getHoveredStar() const { return hoveredStar; }

private:
    void onPresetRenameRequested(const void* sender, const KelEventHub::IdAndName& rename);

    // The records of a drawing, null when one cannot be built (logged once).
    static bool records(const Vantor::PresetSearchResultTextProperties*& selected,
                        const Vantor::PresetSearchResultTextProperties*& plain, const GlobalProperties*& global);
    static const GlobalProperties* global();
    CBitmapEx* backgroundFor(const KelDBBase::PresetResult& result, bool hover);
    void drawStars(VSTGUI::CDrawContext* context, const KelDBBase::PresetResult& result,
                   const Vantor::PresetSearchResultTextProperties& text, const GlobalProperties& look);
    // Whether where (in the list's coordinates) lies in area of the box, edges included.
    bool inArea(const VSTGUI::CRect& area, const VSTGUI::CPoint& where) const;
    // The star (0..4) whose area holds where, the first one on a shared edge; -1 for none.
    int starAt(const GlobalProperties& look, const VSTGUI::CPoint& where) const;
    // Loads the preset, with the wait cursor meanwhile.
    void select(Poco::UInt32 presetId);
    void remove(Poco::UInt32 presetId);

    PresetSearchResultsDataSource* const source;
    const int32_t row;
    bool overPrice = false;
    int hoveredStar = -1;
    std::string dragName;   // the drag box's text, kept while the box copies it
    Poco::UInt32 pressedId = 0;
};
