// The deletion of a preset the user asks for in the editor (a result's
// Shift+right-click, a blank name in the name display): a local preset
// exists nowhere else, so one slip of the hand must not lose it. The user is
// asked in a Yes/No box, and only Yes fires presetRemoveRequested with
// sender. GUI thread only (the box is modal).
#pragma once

#include <Poco/Types.h>

// Whether the user answered Yes and the preset's removal was asked for.
bool removePresetAfterQuestion(const void* sender, Poco::UInt32 presetId);
