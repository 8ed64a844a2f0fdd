// The question before a preset is deleted from the editor.
#include "editor/PresetRemoval.h"

#include "core/KelEventHub.h"
#include "platform/os/DialogService.h"

// Asks the user first and sends the removal request only on Yes; true means that the request was
// sent, and says nothing about whether the deletion succeeded.
bool removePresetAfterQuestion(const void* sender, Poco::UInt32 presetId)
{
    const auto answer = Vantor::os::messageBox("Do you really want to delete this preset ?", "Removing preset",
                                               Vantor::os::DialogButtons::YesNo, Vantor::os::DialogIcon::Question);
    if (answer != Vantor::os::DialogAnswer::Yes)
        return false;
    KelEventHub::presetRemoveRequested.notify(sender, presetId);
    return true;
}
