// The page buttons under the result list: "<<" moves the browse context's
// page back by one page, ">>" forward, and each re-runs the search. A button
// with no page in its direction draws in the skin's "disabled" look (before
// the selected, hover and default looks) and a press on it changes nothing.
//
// Threads: presses, hover and drawing on the GUI thread; the context's
// resultsChanged, which only marks the button dirty, on whichever thread
// refreshed the context. The offset and the total are read and the offset
// written under the context's lock. Lifetime: the frame owns the buttons;
// the context outlives them.
#pragma once

#include "skin/SkinNames.h"
#include "skin/TextVectorBox.h"

#include <Poco/Types.h>

class KelDBContext;

class PresetBrowserSearchPageButton : public Vantor::TextVectorBox<PresetBrowserSearchPageButtonClassName> {
public:
    PresetBrowserSearchPageButton(const VSTGUI::CRect& size, KelDBContext* context, const char* label);
    PresetBrowserSearchPageButton(const PresetBrowserSearchPageButton& other);
    ~PresetBrowserSearchPageButton() override;

    // Whether a page exists in the button's direction.
    virtual bool isEnabled();
    // Moves to that page and re-runs the search from it (tag counts only on
    // the first page); nothing when there is none.
    virtual void turnPage();
    virtual const char* getHelpText() = 0;

    bool isTypeOf(VSTGUI::IdStringPtr className) const override;
    // Wait cursor, turnPage, default cursor; any button, any click count.
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    // VARIANT_DISABLED, VARIANT_SELECTED, VARIANT_NONE and VARIANT_HOVER; null otherwise.
    const Vantor::VectorBoxProperties* getProperties(const char* variant) override;
    // VARIANT_DISABLED without a page that way, else the text boxes' rule.
    const char* getVariantName() override;
    // The disabled, selected or hover font, else the default one.
    VSTGUI::CFontDesc* getFont(const char* variant) override;
    // Redraws, then fires the help text (entered and enabled) or null.
    void onHoverChanged() override;

protected:
    // The offset of the page in the button's direction, from the query's
    // offset and page size and the total (a page size of 0, no paging, has
    // none); false when there is no page that way.
    virtual bool targetOffset(Poco::Int64 offset, Poco::Int64 pageSize, Poco::Int64 total, Poco::Int64& to) = 0;

    KelDBContext* context;

private:
    void markDirty(const void* sender, const Poco::UInt64& unused);
};

class PresetBrowserSearchPreviousPageButton : public PresetBrowserSearchPageButton {
public:
    using PresetBrowserSearchPageButton::PresetBrowserSearchPageButton;

    const char* getHelpText() override;
    bool isTypeOf(VSTGUI::IdStringPtr className) const override;
    VSTGUI::CBaseObject* newCopy() const override { return new PresetBrowserSearchPreviousPageButton(*this); }

protected:
    bool targetOffset(Poco::Int64 offset, Poco::Int64 pageSize, Poco::Int64 total, Poco::Int64& to) override;
};

class PresetBrowserSearchNextPageButton : public PresetBrowserSearchPageButton {
public:
    using PresetBrowserSearchPageButton::PresetBrowserSearchPageButton;

    const char* getHelpText() override;
    bool isTypeOf(VSTGUI::IdStringPtr className) const override;
    VSTGUI::CBaseObject* newCopy() const override { return new PresetBrowserSearchNextPageButton(*this); }

protected:
    bool targetOffset(Poco::Int64 offset, Poco::Int64 pageSize, Poco::Int64 total, Poco::Int64& to) override;
};
