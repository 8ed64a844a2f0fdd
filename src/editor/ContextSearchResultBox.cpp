// A tag list's row: its drawing, presses, hover text and in-place edit.
#include "editor/ContextSearchResultBox.h"

#include "core/KelDB.h"
#include "core/KelDBContext.h"
#include "core/KelEventHub.h"
#include "editor/ContextResultsDataSource.h"
#include "editor/PresetBrowserContextListDisplayer.h"
#include "platform/gui/CFrame.h"
#include "plugin/PresetBrowserEvents.h"
#include "platform/os/DialogService.h"
#include "skin/ContextSearchResultLook.h"
#include "skin/NewUserTagButtonLook.h"
#include "skin/TagFilter.h"
#include "toolkit/GuiProperties.h"
#include "toolkit/MyTextEdit.h"

#include <cstring>
#include <string>
#include <utility>

using namespace VSTGUI;
using Look = Vantor::ContextSearchResultLook;
using Item = ContextResultsDataSource::Item;

ContextSearchResultBox::ContextSearchResultBox(const CRect& size, CControlListener* listener, int32_t row,
                                               ContextResultsDataSource* source)
    : Box(size, listener, row), source(source)
{
}

// EditableText is built anew and not copied, and editedTag starts at 0, so a copy shares the row
// and the source but never an open edit.
ContextSearchResultBox::ContextSearchResultBox(const ContextSearchResultBox& other)
    : Box(other), Vantor::EditableText(), source(other.source)
{
}

bool ContextSearchResultBox::isTypeOf(IdStringPtr className) const
{
    return (className && std::strcmp(className, "ContextSearchResultBox") == 0) || Box::isTypeOf(className);
}

CBitmapEx* ContextSearchResultBox::getBackgroundBitmap()
{
    Item item;
    source->getItem(getTag(), item);
    return Look::background(item, hovered);
}

void ContextSearchResultBox::draw(CDrawContext* context)
{
    Item item;
    source->getItem(getTag(), item);
    // A row beyond the list paints nothing, yet the dirty flag is cleared below all the same, so
    // the box does not keep asking to be redrawn.
    if (item.hasData) {
        value = Look::value(item);
        drawBitmapFrame(context, Look::background(item, hovered));
        Look::drawTexts(context, getViewSize(), item);
    }
    setDirty(false);
}

CMouseEventResult ContextSearchResultBox::onMouseDown(CPoint&, const CButtonState& buttons)
{
    Item item;
    source->getItem(getTag(), item);
    KelDBContext* context = source->getContext();
    const int32_t state = buttons.getButtonState();
    // Only a plain click leaves something for the double click to take back.
    FirstClick first;
    // Each press, whatever its button, takes the stored first click out of the source. A press in
    // between therefore voids it, and a double click can only take back the press directly before
    // it.
    std::swap(first, source->firstClick);
    if (!item.hasData || !context) {
        // nothing to act on
    } else if (state == kRButton || state == (kLButton | kShift)) {
        TagFilter::toggleExclusion(*context, item.id);
        refreshSearch();
    } else if (!buttons.isLeftButton()) {
        // other buttons do nothing
    } else if (buttons.isDoubleClick()) {
        // Tested before Ctrl, so a double click with Ctrl held edits the name and does not tag the
        // presets.
        editName(first, item);
    } else if (state & kControl) {
        if (!item.system) {
            const std::vector<Poco::UInt32> presets = TagFilter::presetsToTag(*context, source->getEvents(), this);
            if (!presets.empty())
                setDirty(true);
            TagFilter::tagPresets(context, presets, item.id, item.onCurrentPreset);
        }
    } else {
        setDirty(true);
        if (isEditable(item)) {
            // The lists must be copied before toggleInclusion changes them, because they are what
            // the double click restores. The lock ends with this block and is not held during the
            // toggle and the search.
            Poco::Mutex::ScopedLock guard(context->lock);
            source->firstClick = FirstClick{item.id, context->query->includedTags, context->query->excludedTags};
        }
        // The last argument is 0 in a multi-select list, where required tags add up; otherwise it
        // is the type, whose required tag gives way to this one.
        TagFilter::toggleInclusion(*context, item.id, source->isMultiSelect() ? 0 : source->getTypeId());
        refreshSearch();
    }
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

bool ContextSearchResultBox::isEditable(const Item& item)
{
    return item.id >= Look::kFirstPrivateId && !item.system;
}

// With a stored first click, the tag to rename is first.tag and not item's: the first press may
// have reordered the list, so this box can now show another tag. Without one, for example after a
// Ctrl-click, the query needs no restoring and the box edits its own item.
void ContextSearchResultBox::editName(const FirstClick& first, const Item& item)
{
    if (first.tag == 0) {
        if (isEditable(item))
            startRename(item.id, item.name);
        return;
    }
    // The box knows its source but not its list, so it climbs the parent views until it meets the
    // displayer. If none is found, nothing happens.
    for (CView* parent = getParentView(); parent; parent = parent->getParentView())
        if (auto* list = dynamic_cast<PresetBrowserContextListDisplayer*>(parent)) {
            // The refresh may shrink the list and take this box with it.
            remember();
            list->renameAfterFirstClick(first);
            // This may drop the last reference to the box, so no member may be touched between
            // here and the return.
            forget();
            return;
        }
}

void ContextSearchResultBox::startRename(Poco::UInt32 tag, const std::string& name)
{
    // The tag is noted only when the field really opened; a refused start leaves editedTag as it
    // was.
    if (startEditing(this, name))
        editedTag = tag;
}

void ContextSearchResultBox::refreshSearch()
{
    // Fetched once before the search: the refresh may take this box out of the view tree, and
    // asking for the frame afterwards might then fail to give the one whose cursor must be reset.
    CFrame* frame = getFrame();
    if (frame)
        frame->setCursor(kCursorWait);
    source->getContext()->refresh(true);
    if (frame)
        frame->setCursor(kCursorDefault);
}

void ContextSearchResultBox::onHoverChanged()
{
    invalid();
    Item item;
    source->getItem(getTag(), item);
    if (!item.hasData || !source->getEvents())
        return;
    std::string text;
    // A system tag gets the click hint alone, other tags below kFirstPrivateId get the Ctrl hint
    // as well, and user tags get the editing hint. When the pointer leaves, text stays empty and
    // the notification below clears the help line.
    if (hovered && (item.id < Look::kFirstPrivateId || item.system)) {
        text = item.required ? "Click to remove this tag's filter. "
                             : "Click/Shift-Click to filter presets with/without this tag. ";
        if (!item.system)
            text += "Ctrl-click to add/remove the tag to the current preset.";
    } else if (hovered) {
        text = "Double-click to edit this user tag. Change tag name to blank to delete";
    }
    // Points into the local string, so it is valid only while the notification runs; a handler
    // that needs the text longer has to copy it.
    const char* help = text.c_str();
    source->getEvents()->helpTextChanged.notify(this, help);
}

void ContextSearchResultBox::getEditRect(CRect& rect)
{
    rect = getViewSize();
}

void ContextSearchResultBox::setupTextEdit(Vantor::MyTextEdit* edit)
{
    // The field borrows the colour and font of a selected row and the list's background, so the
    // name being edited still looks like part of the list.
    const Look::TextLook& selected = *Look::Properties<Vantor::VARIANT_SELECTED>::get();
    edit->setBackColor(Vantor::GuiProperties::instance()->readColor("ContextSearchResultList.backgroundColor"));
    edit->setFontColor(selected.foregroundColor);
    edit->setFont(selected.font);
}

void ContextSearchResultBox::textEdited(const std::string& text, bool committed)
{
    // An uncommitted end leaves editedTag set; that does no harm, as the next startRename that
    // opens a field overwrites it.
    if (!committed || editedTag == 0)
        return;
    const Poco::UInt32 tag = editedTag;
    // Cleared before the notifications and the question, so a second commit arriving meanwhile
    // finds 0 and cannot rename or delete twice.
    editedTag = 0;
    const std::string name = Vantor::NewUserTagButtonLook::tagName(text);
    if (!name.empty()) {
        const KelEventHub::IdAndName rename(tag, name);
        KelEventHub::tagRenameRequested.notify(this, rename);
        // A rename changes no count, so onTagCountsChanged need not follow; the remembered item
        // would go on showing the old name.
        source->forgetItem();
        invalid();
        return;
    }
    // Only the synth list asks. In lists of other types the first condition fails and the tag is
    // deleted without a question.
    if (source->getTypeId() == KelDBBase::synthType &&
        Vantor::os::messageBox("Do you really want to delete this synth, and all associated presets ?",
                               "Removing plugin", Vantor::os::DialogButtons::YesNo,
                               Vantor::os::DialogIcon::Question) == Vantor::os::DialogAnswer::No)
        return;
    deleteTag(tag);
}

void ContextSearchResultBox::deleteTag(Poco::UInt32 tag)
{
    // The refresh may shrink the list and take this box with it.
    remember();
    // The removal request and the release of the tag from the filter both precede the search, so
    // that its results reflect them.
    KelEventHub::presetRemoveUserTagRequested.notify(this, tag);
    KelDBContext* context = source->getContext();
    TagFilter::release(*context, tag);
    refreshSearch();
    forget();
}
