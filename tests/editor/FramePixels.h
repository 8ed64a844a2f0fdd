// Pixels of an editor's frame compared with an image (the skin's background)
// where the frame shows no widget of its own.
#pragma once

#include "platform/gui/CFrame.h"
#include "platform/gui/COffscreenContext.h"

// The pixels that differ between what frame drew and image, outside the
// rectangles of the frame's direct children.
int differingPixelsOffTheViews(const VSTGUI::CFrame& frame, const VSTGUI::COffscreenContext& image);
