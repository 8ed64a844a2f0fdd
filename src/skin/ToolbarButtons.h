// The toolbar's bitmap widgets that add to the bitmap-box templates: the
// online button's second glow (presets being uploaded), the disabled look of
// the import and upload buttons, and the output level control, whose level
// bitmap is uncovered from the bottom by its value. The editor's widget
// classes derive from these and add what the buttons do.
//
// Records and keys: OnlineGlowButton::Properties "OnlineButton.glowBitmapUpload";
// DisableableGlowingButton<N>::Properties N ".disabledBitmap" (both required,
// no variant, built at the first draw that needs them); the level control
// reads "GlobalLevel.backgroundBitmap.background" and "GlobalLevel.scaling"
// (both required) in its constructor. GUI thread only.
#pragma once

#include "skin/BitmapBoxNames.h"
#include "skin/GlowingItem.h"

namespace Vantor {

// A glowing button with a disabled look ("ImportButton", "UploadButton").
template <const char* N>
class DisableableGlowingButton : public GlowingItem<BitmapBox<N>> {
public:
    struct Properties : SkinRecord<Properties> {
        Properties() : disabledBitmap(NamedObject<N>::template readBitmap<VARIANT_NONE>("disabledBitmap")) {}
        ~Properties()
        {
            if (disabledBitmap)
                disabledBitmap->forget();
        }
        Properties(const Properties&) = delete;
        Properties& operator=(const Properties&) = delete;
        CBitmapEx* disabledBitmap;
    };

    using GlowingItem<BitmapBox<N>>::GlowingItem;

    void setDisabled(bool state)
    {
        disabled = state;
        this->setDirty(true);
    }
    // The disabled bitmap while disabled, else the template's choice by hover.
    CBitmapEx* getBackgroundBitmap() override
    {
        if (disabled)
            return Properties::get()->disabledBitmap;
        return BitmapBox<N>::getBackgroundBitmap();
    }

    bool disabled = false;
};

// The online button: value 1 while online (the lower frame); it glows while
// online and presets are uploaded or downloaded, with the upload glow while
// uploading, else the download glow.
class OnlineGlowButton : public GlowingItem<BitmapBox<OnlineButtonName>> {
public:
    struct Properties : SkinRecord<Properties> {
        Properties();
        ~Properties();
        Properties(const Properties&) = delete;
        Properties& operator=(const Properties&) = delete;
        CBitmapEx* glowBitmapUpload;
    };

    explicit OnlineGlowButton(const VSTGUI::CRect& size);

    // Any change of the three states sets the value and starts or stops the glow.
    void setTransferState(bool online, bool uploading, bool downloading);
    // "OnlineButton.glowBitmapUpload" while uploading, else "OnlineButton.glowBitmap"
    // while downloading, else null.
    CBitmapEx* getGlowBitmap() override;

    bool online = false;
    bool uploading = false;
    bool downloading = false;
};

// The output level control ("GlobalLevel", on its skin rectangle).
class LevelBitmapBox : public BitmapBox<GlobalLevelControlName> {
public:
    // Reads both keys; Poco::NotFoundException for a missing one,
    // Poco::SyntaxException naming "GlobalLevel.scaling" for a value that is
    // not a number.
    LevelBitmapBox();
    ~LevelBitmapBox() override;
    LevelBitmapBox(const LevelBitmapBox& other);

    VSTGUI::CBaseObject* newCopy() const override { return new LevelBitmapBox(*this); }
    // The background bitmap over the whole control, then the level bitmap
    // below the cut.
    void draw(VSTGUI::CDrawContext* context) override;
    // The pixels of the level bitmap hidden from the top at value:
    // (1 - value) * height, truncated.
    static int32_t levelCut(float value, VSTGUI::CCoord height);
    // The level for a pointer at y: (bottom - y) / height * scaling, within
    // [0, 1]; 0 for a control without height.
    float levelAt(VSTGUI::CCoord y) const;

    CBitmapEx* background;   // null for "none"
    float scaling;
};

} // namespace Vantor
