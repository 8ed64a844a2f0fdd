// The skin's bitmap: a toolkit bitmap made from an image that may be absent
// (its file failed to load), in which case it draws nothing.
#pragma once

#include "platform/gui/CBitmap.h"

class CBitmapEx : public VSTGUI::CBitmap {
public:
    // Takes one reference of its own on platformBitmap (null: absent).
    explicit CBitmapEx(Vantor::gui::PlatformBitmap* platformBitmap) : VSTGUI::CBitmap(platformBitmap) {}
};
