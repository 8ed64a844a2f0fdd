// PresetBrowserTextSearchBox: the editor's full-text search entry. A press
// opens the in-place field over it; every change of the field's text (and
// Return once more) is trimmed of blanks, tabs and line ends at both ends
// and fired as searchTextChanged, which re-runs the browse context's search
// before the keystroke's handling returns. The field opens with the text
// searched; the box draws "<search here...>" while that is empty (the
// placeholder is never searched). The text searched is always the browse
// context's: the box reads it when it is made (a window opened again over a
// search) and again whenever the context's results change (a state restored,
// the toolbar's clear), so it never shows another text than the one that
// filters the results. The field takes at most
// PresetBrowserEvents::maxSearchCharacters characters, and a longer text
// handed in is cut to them before it is searched.
//
// Threads: the GUI thread (the field, hover); the context's resultsChanged
// may come on any thread and is handed to the GUI thread (GuiQueue, owner
// this; the destructor discards what has not run). Lifetime: the frame owns
// it; the events block and the context outlive it.
#pragma once

#include "plugin/PresetBrowserEvents.h"
#include "skin/SkinNames.h"
#include "skin/TextEditVectorBox.h"

#include <Poco/Types.h>

#include <string>

class KelDBContext;

class PresetBrowserTextSearchBox : public Vantor::TextEditVectorBox<PresetBrowserTextSearchBoxClassName> {
public:
    static constexpr const char* placeholder = "<search here...>";

    // frame is not used: the box is added to it by the editor.
    PresetBrowserTextSearchBox(const VSTGUI::CRect& size, VSTGUI::CFrame* frame, PresetBrowserEvents* events,
                               KelDBContext* context);
    ~PresetBrowserTextSearchBox() override;
    PresetBrowserTextSearchBox(const PresetBrowserTextSearchBox&) = delete;
    PresetBrowserTextSearchBox& operator=(const PresetBrowserTextSearchBox&) = delete;

    bool isTypeOf(VSTGUI::IdStringPtr className) const override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    void setupTextEdit(Vantor::MyTextEdit* edit) override;
    void textEdited(const std::string& text, bool committed) override;
    void onHoverChanged() override;

    // The text searched, "" for none.
    const std::string& searchedText() const { return searched; }

private:
    void onResultsChanged(const void* sender, const Poco::UInt64& unused);
    // Takes the context's text as the one searched. GUI thread.
    void readSearched();
    // The text searched, or the placeholder for none.
    void showSearched();

    PresetBrowserEvents* events;
    KelDBContext* context;
    std::string searched;
};
