// The new-tag button and its field.
#include "editor/NewUserTagButton.h"

#include "core/KelEventHub.h"
#include "plugin/PresetBrowserEvents.h"
#include "skin/NewUserTagButtonLook.h"
#include "toolkit/MyTextEdit.h"

#include <cstring>

using namespace VSTGUI;
using Look = Vantor::NewUserTagButtonLook;

NewUserTagButton::NewUserTagButton(const CRect& size, Poco::UInt32 typeId, PresetBrowserEvents* events)
    : Box(size), typeId(typeId), events(events)
{
}

// The editing base is built afresh and not copied, so a field open on the original does not carry
// over to the copy.
NewUserTagButton::NewUserTagButton(const NewUserTagButton& other)
    : Box(other), Vantor::EditableText(), typeId(other.typeId), events(other.events)
{
}

bool NewUserTagButton::isTypeOf(IdStringPtr className) const
{
    return (className && std::strcmp(className, "NewUserTagButton") == 0) || Box::isTypeOf(className);
}

CMouseEventResult NewUserTagButton::onMouseDown(CPoint&, const CButtonState&)
{
    // The press only opens the field; the tag is requested later, when textEdited reports the
    // result.
    startEditing(this, Look::kInitialText);
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

void NewUserTagButton::onHoverChanged()
{
    invalid();
    if (!events)
        return;
    // Leaving the button sends a null text, which withdraws the hint.
    const char* text = hovered ? "Click to create a new user-defined tag." : nullptr;
    events->helpTextChanged.notify(this, text);
}

void NewUserTagButton::getEditRect(CRect& rect)
{
    rect = Look::editRect(getViewSize());
}

void NewUserTagButton::setupTextEdit(Vantor::MyTextEdit* edit)
{
    Look::setupTextEdit(edit);
}

void NewUserTagButton::textEdited(const std::string& text, bool committed)
{
    if (!committed)
        return;
    // The emptiness test is made on the name after tagName has worked on it, not on the raw text.
    const std::string name = Look::tagName(text);
    if (name.empty())
        return;
    KelEventHub::NewUserTagRequest request(typeId, name, 0);
    // The request goes out on the shared event hub, not on the instance's block, so it is sent
    // even when events is null. It is a local object: a subscriber that needs it after this call
    // has to copy it.
    KelEventHub::presetNewUserTagRequested.notify(this, request);
}
