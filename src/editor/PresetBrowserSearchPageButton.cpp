// The page buttons: which page lies each way, the page turn, the look and the help line.
#include "editor/PresetBrowserSearchPageButton.h"

#include "core/KelDBContext.h"
#include "platform/gui/CFrame.h"

#include <Poco/Delegate.h>

#include <cstring>

using namespace VSTGUI;
using namespace Vantor;

// Whether the button is enabled is not stored: drawing, hover and presses each work it out again
// from the context's offset, page size and total. A change of results therefore only has to mark
// the button dirty for its look to follow.
PresetBrowserSearchPageButton::PresetBrowserSearchPageButton(const CRect& size, KelDBContext* context,
                                                             const char* label)
    : TextVectorBox(size), context(context)
{
    context->resultsChanged += Poco::delegate(this, &PresetBrowserSearchPageButton::markDirty);
    setText(label);
}

PresetBrowserSearchPageButton::PresetBrowserSearchPageButton(const PresetBrowserSearchPageButton& other)
    : TextVectorBox(other), context(other.context)
{
    // A Poco delegate is bound to one object, so the copy needs a subscription of its own; its
    // destructor removes just that one.
    context->resultsChanged += Poco::delegate(this, &PresetBrowserSearchPageButton::markDirty);
}

PresetBrowserSearchPageButton::~PresetBrowserSearchPageButton()
{
    context->resultsChanged -= Poco::delegate(this, &PresetBrowserSearchPageButton::markDirty);
}

// Any thread: marking dirty is safe everywhere; the frame redraws on its own thread.
void PresetBrowserSearchPageButton::markDirty(const void*, const Poco::UInt64&)
{
    setDirty(true);
}

bool PresetBrowserSearchPageButton::isEnabled()
{
    // Offset, page size and total are read under one lock, so the three belong to the same state
    // of the context.
    Poco::Mutex::ScopedLock guard(context->lock);
    Poco::Int64 to = 0;
    return targetOffset(context->query->offset, context->query->pageSize, context->searchResults.total, to);
}

void PresetBrowserSearchPageButton::turnPage()
{
    {
        // One lock covers both the test and the write, so the total cannot change between them.
        // The block ends before refresh, which therefore does not start inside this lock.
        Poco::Mutex::ScopedLock guard(context->lock);
        Poco::Int64 to = 0;
        if (!targetOffset(context->query->offset, context->query->pageSize, context->searchResults.total, to))
            return;
        context->query->offset = static_cast<Poco::UInt32>(to);
    }
    // false keeps the offset just written, where the editor's refreshSearchIfDirty passes
    // resetOffsetPending.
    context->refresh(false);
}

bool PresetBrowserSearchPageButton::isTypeOf(IdStringPtr className) const
{
    return (className && std::strcmp(className, "PresetBrowserSearchPageButton") == 0) ||
           VectorBox::isTypeOf(className);
}

CMouseEventResult PresetBrowserSearchPageButton::onMouseDown(CPoint&, const CButtonState&)
{
    // A button that is in no frame still turns the page, only without the cursor change.
    CFrame* frame = getFrame();
    if (frame)
        frame->setCursor(kCursorWait);
    turnPage();
    if (frame)
        frame->setCursor(kCursorDefault);
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

const VectorBoxProperties* PresetBrowserSearchPageButton::getProperties(const char* variant)
{
    // This compares addresses, not characters: the caller has to pass the constant itself, as
    // getVariantName does.
    if (variant == VARIANT_DISABLED)
        return BoxProperties<VARIANT_DISABLED>::get();
    return TextVectorBox::getProperties(variant);
}

const char* PresetBrowserSearchPageButton::getVariantName()
{
    return isEnabled() ? textBoxVariant() : VARIANT_DISABLED;
}

CFontDesc* PresetBrowserSearchPageButton::getFont(const char* variant)
{
    if (variant == VARIANT_DISABLED)
        return Properties<VARIANT_DISABLED>::get()->font;
    return TextVectorBox::getFont(variant);
}

void PresetBrowserSearchPageButton::onHoverChanged()
{
    TextVectorBox::onHoverChanged();
    // isEnabled is asked only while the pointer is over the button, so leaving it sends null
    // without taking the context's lock.
    const char* const help = hovered && isEnabled() ? getHelpText() : nullptr;
    context->browserEvents.helpTextChanged.notify(this, help);
}

// ---- The two directions --------------------------------------------------------

bool PresetBrowserSearchPreviousPageButton::targetOffset(Poco::Int64 offset, Poco::Int64 pageSize, Poco::Int64,
                                                         Poco::Int64& to)
{
    // With a page size of 25, offset 50 gives 25 and offset 25 gives 0, but offset 10 has no full
    // page before it and gives none. The result is thus never negative.
    if (pageSize <= 0 || offset < pageSize)
        return false;
    to = offset - pageSize;
    return true;
}

const char* PresetBrowserSearchPreviousPageButton::getHelpText()
{
    return "Click to move to the previous page of results.";
}

bool PresetBrowserSearchPreviousPageButton::isTypeOf(IdStringPtr className) const
{
    return (className && std::strcmp(className, "PresetBrowserSearchPreviousPageButton") == 0) ||
           PresetBrowserSearchPageButton::isTypeOf(className);
}

bool PresetBrowserSearchNextPageButton::targetOffset(Poco::Int64 offset, Poco::Int64 pageSize, Poco::Int64 total,
                                                     Poco::Int64& to)
{
    // With offset 50 and a page size of 25, a total of 76 leads to offset 75, while a total of 75
    // ends with this page. The sum is made in 64 bits, so it does not wrap as a 32-bit offset
    // could.
    if (pageSize <= 0 || offset + pageSize >= total)
        return false;
    to = offset + pageSize;
    return true;
}

const char* PresetBrowserSearchNextPageButton::getHelpText()
{
    return "Click to move to the next page of results.";
}

bool PresetBrowserSearchNextPageButton::isTypeOf(IdStringPtr className) const
{
    return (className && std::strcmp(className, "PresetBrowserSearchNextPageButton") == 0) ||
           PresetBrowserSearchPageButton::isTypeOf(className);
}
