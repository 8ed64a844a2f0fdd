// PresetBrowserTextSearchBox: the editor's full-text search entry. A press
// opens the in-place field over it; every change of the field's text (and
// Return once more) is trimmed of blanks, tabs and line ends at both ends
// and fired as searchTextChanged, which re-runs the browse context's search
// before the keystroke's handling returns. It shows "<search here...>" until
// the user types and again after searchClearRequested.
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
    void textEdited(const std::string& text, bool committed) override;
    void onHoverChanged() override;

private:
    void onSearchClearRequested(const void* sender, const Poco::UInt64& unused);

    PresetBrowserEvents* events;
};
