// The result counter.
#include "editor/PresetBrowserSearchTotalDisplayer.h"

#include "core/KelDBContext.h"
#include "platform/gui/GuiQueue.h"
#include "platform/gui/CFontDesc.h"
#include "skin/NamedObject.h"

#include <Poco/Delegate.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

using namespace VSTGUI;

// Subscribing comes last: a missing skin key throws out of the constructor, the destructor then
// does not run, and an earlier subscription would outlive the object.
PresetBrowserSearchTotalDisplayer::PresetBrowserSearchTotalDisplayer(const CRect& size, KelDBContext* context)
    : CTextLabel(size), context(context)
{
    static const char name[] = "SearchTotalBox";
    using Vantor::SkinReader;
    setFrameColor(SkinReader::readColor(name, Vantor::VARIANT_NONE, "borderColor"));
    setBackColor(SkinReader::readColor(name, Vantor::VARIANT_NONE, "backgroundColor"));
    setFontColor(SkinReader::readColor(name, Vantor::VARIANT_NONE, "foregroundColor"));
    CFontDesc* font = SkinReader::readFont(name, Vantor::VARIANT_NONE, "font");
    setFont(font);
    // setFont holds its own reference, so the one that came with readFont is given back here.
    font->forget();
    context->resultsChanged += Poco::delegate(this, &PresetBrowserSearchTotalDisplayer::onResultsChanged);
}

PresetBrowserSearchTotalDisplayer::PresetBrowserSearchTotalDisplayer(const PresetBrowserSearchTotalDisplayer& other)
    : CTextLabel(other), context(other.context)
{
    // text is not in the initializer list, so without this copy the new counter would start empty.
    std::memcpy(text, other.text, sizeof(text));
    context->resultsChanged += Poco::delegate(this, &PresetBrowserSearchTotalDisplayer::onResultsChanged);
}

PresetBrowserSearchTotalDisplayer::~PresetBrowserSearchTotalDisplayer()
{
    context->resultsChanged -= Poco::delegate(this, &PresetBrowserSearchTotalDisplayer::onResultsChanged);
    Vantor::gui::GuiQueue::instance().discard(this);
}

// Offset 50, page size 25 and total 60 give "51..60 of 60"; page size 0 gives "1..60 of 60" from
// offset 0. Three eight-digit numbers take 30 characters and still fit with the terminator.
void PresetBrowserSearchTotalDisplayer::format(char (&out)[textSize], Poco::Int64 offset, Poco::Int64 pageSize,
                                               Poco::Int64 total)
{
    if (total <= 0) {
        out[0] = '\0';
        return;
    }
    // A page size of 0 is one page of everything.
    const Poco::Int64 last = pageSize > 0 ? std::min(total, offset + pageSize) : total;
    // Nine-digit counts do not fit: the text is cut, never the buffer overrun.
    std::snprintf(out, sizeof(out), "%" PRId64 "..%" PRId64 " of %" PRId64, offset + 1, last, total);
}

void PresetBrowserSearchTotalDisplayer::updateText()
{
    Poco::Int64 offset, pageSize, total;
    {
        // The three numbers are copied under one lock so they match each other; the label is
        // changed after its release.
        Poco::Mutex::ScopedLock guard(context->lock);
        offset = context->query->offset;
        pageSize = context->query->pageSize;
        total = context->searchResults.total;
    }
    // This test needs the old text, so it must come before format overwrites it.
    if (total > 0 && text[0] == '\0')
        invalid();
    format(text, offset, pageSize, total);
    setText(text);
    setDirty(true);
}

void PresetBrowserSearchTotalDisplayer::onResultsChanged(const void*, const Poco::UInt64&)
{
    // The numbers are read when the work runs, so a waiting update replaced by a later one under
    // the same key loses nothing.
    Vantor::gui::GuiQueue::instance().runOrPost([this] { updateText(); }, this, 1);
}

bool PresetBrowserSearchTotalDisplayer::isTypeOf(IdStringPtr className) const
{
    return (className && std::strcmp(className, "PresetBrowserSearchTotalDisplayer") == 0) ||
           CTextLabel::isTypeOf(className);
}
