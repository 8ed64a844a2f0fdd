// The current preset's name.
#include "editor/CurrentPresetNameDisplayer.h"

#include "core/KelDBBase.h"
#include "core/KelEventHub.h"
#include "editor/PresetRemoval.h"
#include "platform/gui/GuiQueue.h"
#include "platform/gui/Utf8.h"

#include <Poco/Delegate.h>

#include <cstring>

using namespace VSTGUI;

namespace {

bool isLocal(Poco::UInt32 presetId)
{
    return presetId >= KelDBBase::firstLocalId;
}

} // namespace

CurrentPresetNameDisplayer::CurrentPresetNameDisplayer(const CRect& size, PresetBrowserEvents& events)
    : TextEditVectorBox(size), events(events)
{
    events.currentPresetChanged += Poco::delegate(this, &CurrentPresetNameDisplayer::onCurrentPresetChanged);
}

CurrentPresetNameDisplayer::~CurrentPresetNameDisplayer()
{
    events.currentPresetChanged -= Poco::delegate(this, &CurrentPresetNameDisplayer::onCurrentPresetChanged);
    Vantor::gui::GuiQueue::instance().discard(this);
}

bool CurrentPresetNameDisplayer::isTypeOf(IdStringPtr className) const
{
    return (className && std::strcmp(className, "CurrentPresetNameDisplayer") == 0) ||
           VectorBox::isTypeOf(className);
}

void CurrentPresetNameDisplayer::onCurrentPresetChanged(const void*, const Kel::PresetData& preset)
{
    // A cut inside a UTF-8 sequence would leave the drawing an invalid text.
    const std::string name = Vantor::gui::firstCharacters(preset.name, shownCharacters);
    const Poco::UInt32 id = preset.itemId;
    // Name and id are captured by value, as the event's preset may be gone when the task runs, and
    // are set in one task, so the name shown and the id used for dragging belong to the same
    // preset.
    Vantor::gui::GuiQueue::instance().runOrPost(
        [this, name, id] {
            setText(name);
            presetId = id;
            setDirty(true);
        },
        this, 1);
}

CMouseEventResult CurrentPresetNameDisplayer::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    if (buttons.isDoubleClick()) {
        // 0 means that no preset has been reported yet, so there is no editor to show; the press
        // still counts as handled.
        if (presetId != 0) {
            const unsigned int id = presetId;
            events.pluginEditorToggleRequested.notify(this, id);
        }
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    if (buttons.isRightButton()) {
        // The edited id is kept apart from presetId because a program change may replace the
        // current preset while the field is open. It is noted only when the field did open.
        if (isLocal(presetId) && startEditing(this, text))
            editedPresetId = presetId;
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    handleMouseDown(where, buttons);
    // Unlike the returns above, this result asks for the moved and up events, which the drag
    // handling needs to follow the pointer.
    return kMouseEventHandled;
}

CMouseEventResult CurrentPresetNameDisplayer::onMouseMoved(CPoint& where, const CButtonState& buttons)
{
    return handleMouseMoved(where, buttons);
}

CMouseEventResult CurrentPresetNameDisplayer::onMouseUp(CPoint& where, const CButtonState& buttons)
{
    return handleMouseUp(where, buttons);
}

bool CurrentPresetNameDisplayer::onWheel(const CPoint&, const float& distance, const CButtonState&)
{
    const Poco::UInt64 zero = 0;
    // Only the sign counts: each wheel event moves one preset however large the distance, and a
    // distance of 0 moves none.
    if (distance < 0)
        events.nextPresetRequested.notify(this, zero);
    else if (distance > 0)
        events.previousPresetRequested.notify(this, zero);
    return true;
}

// The result goes to the preset the edit began on. If another has become current meanwhile, the
// rename or deletion still concerns the edited one, and the name shown is left alone.
void CurrentPresetNameDisplayer::textEdited(const std::string& typed, bool committed)
{
    if (!committed)
        return;
    const Poco::UInt32 id = editedPresetId;
    // Taken over and cleared before the question and the notification, so the id serves this one
    // commit and is not used again by a later one.
    editedPresetId = 0;
    if (!isLocal(id))
        return;
    const std::string name = Vantor::trimTyped(typed);
    if (name.empty()) {
        // The name stays shown after No; after Yes the core reports the next preset.
        removePresetAfterQuestion(this, id);
        return;
    } else {
        const KelEventHub::IdAndName rename{id, name};
        KelEventHub::presetRenameRequested.notify(this, rename);
    }
    // The typed name stands until the core reports the preset again.
    if (id == presetId)
        setText(typed);
}

void CurrentPresetNameDisplayer::getDragBoxInfo(CRect& rect, const char*& dragText)
{
    rect = getViewSize();
    // Points into the box's own text and stays valid only until that text is next changed; the
    // caller must not keep it.
    dragText = text.c_str();
}
