// The synth list of the options window and its boxes.
#include "editor/AvailableSynthsListDisplayer.h"

#include "core/KelDB.h"
#include "platform/gui/CDragContainer.h"
#include "platform/gui/CFrame.h"
#include "platform/gui/DrawableText.h"
#include "platform/os/DialogService.h"
#include "skin/AvailableSynthsBoxLook.h"
#include "skin/NamedObject.h"
#include "toolkit/GuiProperties.h"

#include <cstring>
#include <string>

using namespace VSTGUI;

namespace {

// Prefix of the skin keys the list's constructor reads; the spacing key is made by appending
// ".spacing" to it.
const char listName[] = "Options.AvailableSynthsPanel.list";

} // namespace

// ---- Box -----------------------------------------------------------------------------

AvailableSynthsBox::AvailableSynthsBox(const CRect& size, CControlListener* listener, int32_t index,
                                       AvailableSynthsDataSource* source, PresetBrowserEvents* events)
    : BitmapBox(size, listener, index), source(source), events(events)
{
}

// The null test comes first because strcmp may not be given a null pointer; a null name goes on to
// the base class.
bool AvailableSynthsBox::isTypeOf(IdStringPtr className) const
{
    return (className && std::strcmp(className, "AvailableSynthsBox") == 0) || BitmapBox::isTypeOf(className);
}

// Reads the source anew on each call, with the box's tag as the index, so the box holds no synth
// state of its own. Without a source the item keeps its default synthId of none, so callers test
// that one field for both cases.
AvailableSynthsItem AvailableSynthsBox::item()
{
    AvailableSynthsItem shown;
    if (source)
        source->getItem(getTag(), shown);
    return shown;
}

void AvailableSynthsBox::draw(CDrawContext* context)
{
    const AvailableSynthsItem shown = item();
    // The value picks the half of the bitmap, so it is set before the background is drawn. The
    // qualified call goes to CControl's own setValue, whatever a class in between overrides.
    CControl::setValue(shown.enabled ? 1.f : 0.f);
    drawBackground(context);
    if (shown.synthId != AvailableSynthsItem::none)
        Vantor::AvailableSynthsBoxLook::drawTexts(context, getViewSize(), shown.enabled, shown.synthId,
                                                  Vantor::gui::cutAtCharacter(shown.name, maxNameBytes),
                                                  shown.presetCount);
    setDirty(false);
}

void AvailableSynthsBox::onHoverChanged()
{
    // Stands ahead of the events test, so a box without an events block is still repainted when
    // the pointer enters or leaves.
    invalid();
    if (!events)
        return;
    // Stays null when the pointer has left, and that null is what the subscribers then receive.
    const char* text = nullptr;
    if (hovered) {
        const AvailableSynthsItem shown = item();
        if (shown.synthId == AvailableSynthsItem::none)
            return;
        text = shown.enabled ? "Click to disable this synth. Ctrl-click to clear the stored plugin path. "
                               "Right-Click to redownload all presets"
                             : "Click to enable this synth.";
    }
    events->helpTextChanged.notify(this, text);
}

CMouseEventResult AvailableSynthsBox::onMouseDown(CPoint&, const CButtonState& buttons)
{
    // The state is read at the click, not taken from the last draw, so the toggle below inverts
    // what the source reports now.
    const AvailableSynthsItem shown = item();
    KelDB* database = KelDB::existing();
    if (shown.synthId == AvailableSynthsItem::none || !database)
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    if (buttons.isLeftButton()) {
        database->toggleSynth(shown.synthId, !shown.enabled, (buttons & kControl) != 0);
        // Nothing is changed in the box itself; the redraw reads the new state through item().
        setDirty(true);
    } else if (buttons.isRightButton() && shown.enabled) {
        // The dialog holds this call until it is answered. The id used afterwards comes from the
        // copy in shown, so the answer applies to the synth that was clicked even if the list has
        // shifted meanwhile.
        const Vantor::os::DialogAnswer answer =
            Vantor::os::messageBox("Do you really want to redownload all presets for this synth ?",
                                   "Redownloading presets", Vantor::os::DialogButtons::YesNo,
                                   Vantor::os::DialogIcon::Question);
        if (answer == Vantor::os::DialogAnswer::Yes || answer == Vantor::os::DialogAnswer::Ok)
            database->resetSynthDownloadTimestamps(shown.synthId);
    }
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

// ---- List ----------------------------------------------------------------------------

AvailableSynthsListDisplayer::AvailableSynthsListDisplayer(const CRect& size, CFrame* frame, int32_t,
                                                           PresetBrowserEvents* events)
    : IScrollingBoxesListDisplayer(size, frame, 1, Vantor::SkinReader::readInt(listName, "scrollbarWidth"),
                                   AvailableSynthsDataSource::instance()),
      events(events),
      boxSize(Vantor::GuiProperties::instance()->getSize("Options.AvailableSynthsBox.size"))
{
    setBackgroundColor(Vantor::SkinReader::readColor(listName, Vantor::VARIANT_NONE, "backgroundColor"));
    setDirty(true);
    vspacing = Vantor::GuiProperties::instance()->getInt(std::string(listName) + ".spacing", 0);
}

bool AvailableSynthsListDisplayer::isTypeOf(IdStringPtr className) const
{
    return (className && std::strcmp(className, "AvailableSynthsListDisplayer") == 0) ||
           IScrollingBoxesListDisplayer::isTypeOf(className);
}

void AvailableSynthsListDisplayer::getControlSize(CRect& size)
{
    size = CRect(0, 0, boxSize.x, boxSize.y);
}

CView* AvailableSynthsListDisplayer::createControl(const CRect& rect, CControlListener* listener, int32_t,
                                                   Vantor::IAbstractDataSource* from, int32_t index)
{
    // A source of another type casts to null; item() then yields the none item and the box draws
    // its bitmap alone.
    return new AvailableSynthsBox(rect, listener, index, dynamic_cast<AvailableSynthsDataSource*>(from), events);
}

bool AvailableSynthsListDisplayer::onDrop(CDragContainer* drag, const CPoint&)
{
    int32_t size = 0;
    int32_t type = CDragContainer::kUnknown;
    const void* data = drag ? drag->first(size, type) : nullptr;
    if (!data || type != CDragContainer::kFile || !events)
        return false;
    // Built from the reported size, not from a terminator in the drag data; a size of 0 or below
    // gives an empty path.
    const std::string path(static_cast<const char*>(data), static_cast<size_t>(size > 0 ? size : 0));
    CFrame* frame = getFrame();
    if (frame)
        frame->setCursor(kCursorWait);
    // Puts the cursor back on leaving onDrop, also when a subscriber of the event throws.
    struct Restore {
        CFrame* frame;
        ~Restore()
        {
            if (frame)
                frame->setCursor(kCursorDefault);
        }
    } restore{frame};
    // Points into path, which ends with this call; a subscriber that works on the file later needs
    // its own copy of the text.
    const char* text = path.c_str();
    events->pluginFileDropped.notify(this, text);
    return true;
}
