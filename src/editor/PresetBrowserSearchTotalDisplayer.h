// PresetBrowserSearchTotalDisplayer: the result counter under the result
// list, "first..last of total" of the browse context's current page, empty
// when nothing matches. Its colours and font come from the skin's
// "SearchTotalBox" keys, read once when it is built (a missing one is the
// skin store's error, out of the constructor).
//
// Threads: the context's resultsChanged arrives on whichever thread
// refreshed it; the text is read under the context's lock and set on the
// GUI thread (posted from elsewhere, the last one winning). Lifetime: the
// frame owns it; the context outlives it.
#pragma once

#include "platform/gui/CTextLabel.h"

#include <Poco/Types.h>

class KelDBContext;

class PresetBrowserSearchTotalDisplayer : public VSTGUI::CTextLabel {
public:
    static constexpr int textSize = 32;

    PresetBrowserSearchTotalDisplayer(const VSTGUI::CRect& size, KelDBContext* context);
    PresetBrowserSearchTotalDisplayer(const PresetBrowserSearchTotalDisplayer& other);
    ~PresetBrowserSearchTotalDisplayer() override;

    // "%d..%d of %d" of the page at offset, cut to fit text; empty for total 0.
    static void format(char (&text)[textSize], Poco::Int64 offset, Poco::Int64 pageSize, Poco::Int64 total);

    // Reads the context's page and shows it. GUI thread.
    void updateText();

    bool isTypeOf(VSTGUI::IdStringPtr className) const override;
    VSTGUI::CBaseObject* newCopy() const override { return new PresetBrowserSearchTotalDisplayer(*this); }

private:
    void onResultsChanged(const void* sender, const Poco::UInt64& unused);

    KelDBContext* context;
    char text[textSize] = {};
};
