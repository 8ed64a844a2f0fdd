// PresetBrowserTextSearchBox: the editor's full-text search entry. A press
// opens the in-place field over it; every change of the field's text (and
// Return once more) is trimmed of blanks, tabs and line ends at both ends
// and fired as searchTextChanged, which re-runs the browse context's search
// before the keystroke's handling returns. The field opens with the text
// searched, empty at first; the box draws "<search here...>" while that is
// empty (the placeholder is never searched). The field takes at most
// PresetBrowserEvents::maxSearchCharacters characters, and a longer text
// handed in is cut to them before it is searched.
//
// Threads: the GUI thread only (the field, hover, and the toolbar's clear
// button that fires searchClearRequested). Lifetime: the frame owns it; the
// events block outlives it.
#pragma once

#include "plugin/PresetBrowserEvents.h"
#include "skin/SkinNames.h"
#include "skin/TextEditVectorBox.h"

#include <string>

class PresetBrowserTextSearchBox : public Vantor::TextEditVectorBox<PresetBrowserTextSearchBoxClassName> {
public:
    static constexpr const char* placeholder = "<search here...>";

    // frame is not used: the box is added to it by the editor.
    PresetBrowserTextSearchBox(const VSTGUI::CRect& size, VSTGUI::CFrame* frame, PresetBrowserEvents* events);
    ~PresetBrowserTextSearchBox() override;
    PresetBrowserTextSearchBox(const PresetBrowserTextSearchBox&) = delete;
    PresetBrowserTextSearchBox& operator=(const PresetBrowserTextSearchBox&) = delete;

    bool isTypeOf(VSTGUI::IdStringPtr className) const override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    void setupTextEdit(Vantor::MyTextEdit* edit) override;
    void textEdited(const std::string& text, bool committed) override;
    void onHoverChanged() override;

    // The text last searched, "" before any.
    const std::string& searchedText() const { return searched; }

private:
    void onSearchClearRequested(const void* sender, const Poco::UInt64& unused);
    // The text searched, or the placeholder for none.
    void showSearched();

    PresetBrowserEvents* events;
    std::string searched;
};
