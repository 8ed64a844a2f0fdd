// ContextSearchResultBox: one row of a tag list. It keeps only its row (its
// control tag) and its list's data source and reads the row's item anew at
// every drawing, hover and click; a row beyond the list draws nothing,
// ignores presses and sends no help text.
//
// Presses, in this order: right alone or left with Shift toggles the tag's
// exclusion; any other press without left does nothing; a double click on a
// user tag opens its name for editing, and puts the query back as it was
// before the pair's first press (which filtered on the tag the moment it
// came, wherever in the list that press was and wherever the list has
// scrolled since: the source keeps it); left with Ctrl tags the current and
// the marked presets (or untags them while the current preset carries the
// tag; never a system tag); left alone toggles the tag's requirement (in a
// single-select list replacing the type's required tag). A query change runs
// the search again from the first page at once.
//
// Editing: the tag being edited is kept from the moment the field opens, so
// the Return key renames or deletes that tag even when the list has been
// reordered meanwhile. A blank name deletes (a synth only after the user
// answers Yes).
//
// GUI thread only. The source outlives the box.
#pragma once

#include "editor/ContextResultsDataSource.h"
#include "skin/BitmapBox.h"
#include "skin/BitmapBoxNames.h"
#include "toolkit/EditableText.h"

#include <Poco/Types.h>

#include <vector>

class ContextSearchResultBox : public Vantor::BitmapBox<ContextSearchResultBoxName>, public Vantor::EditableText {
public:
    using Box = Vantor::BitmapBox<ContextSearchResultBoxName>;

    ContextSearchResultBox(const VSTGUI::CRect& size, VSTGUI::CControlListener* listener, int32_t row,
                           ContextResultsDataSource* source);
    ContextSearchResultBox(const ContextSearchResultBox& other);

    bool isTypeOf(VSTGUI::IdStringPtr className) const override;
    VSTGUI::CBaseObject* newCopy() const override { return new ContextSearchResultBox(*this); }

    void draw(VSTGUI::CDrawContext* context) override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    void onHoverChanged() override;
    CBitmapEx* getBackgroundBitmap() override;

    void getEditRect(VSTGUI::CRect& rect) override;
    void setupTextEdit(Vantor::MyTextEdit* edit) override;
    void textEdited(const std::string& text, bool committed) override;

    // Opens the field on tag's name over this box.
    void startRename(Poco::UInt32 tag, const std::string& name);

private:
    using Item = ContextResultsDataSource::Item;
    using FirstClick = ContextResultsDataSource::FirstClick;

    // Runs the search again from the first page, with the wait cursor meanwhile.
    void refreshSearch();
    void deleteTag(Poco::UInt32 tag);
    // A user tag, whose name the user may edit.
    static bool isEditable(const Item& item);
    // The double click: when the pair's first press left a query to take
    // back, the list's renameAfterFirstClick; else the field opened on
    // item's name.
    void editName(const FirstClick& first, const Item& item);

    ContextResultsDataSource* source;
    Poco::UInt32 editedTag = 0;   // the tag whose name the open field edits
};
