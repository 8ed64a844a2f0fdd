// The editor's message panel: the welcome text, "Server unavailable" and the
// new-version notice, shown as the frame's modal view. The editor makes it at
// open as MsgPanel(frame, &events.modalPanelCloseRequested).
#pragma once

#include "skin/Panel.h"
#include "skin/PanelNames.h"

using MsgPanel = Vantor::GenericMessagePanel<MsgPanelName, MsgPanelNameTextClassName, MsgPanelTitleClassName>;
