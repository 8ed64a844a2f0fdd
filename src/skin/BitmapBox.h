// The skin template of widgets drawn from a bitmap of the skin: a control
// that draws the background bitmap of its default record, or of its hover
// record while the pointer is over it. The bitmap holds two frames one above
// the other: the upper one for the value 0, the lower one for any other value
// (NaN included), offset by the view's height.
//
// Records (keys of the skin class N): "backgroundBitmap" (required; "none"
// gives no bitmap) and "backgroundBitmap.hover" (falls back to the plain
// key). Each is built at its first use, in practice the first draw in that
// look; a missing key raises Poco::NotFoundException naming it from the draw.
// GUI thread only.
#pragma once

#include "platform/gui/CControl.h"
#include "platform/gui/CDrawContext.h"
#include "skin/NamedObject.h"
#include "skin/SkinRecord.h"
#include "toolkit/CBitmapEx.h"
#include "toolkit/IHoverable.h"

#include <cstring>

namespace Vantor {

template <const char* N>
class BitmapBox : public VSTGUI::CControl, public NamedObject<N>, public IHoverable {
public:
    // V is VARIANT_NONE or VARIANT_HOVER.
    template <const char* V>
    struct Properties : SkinRecord<Properties<V>> {
        Properties() : backgroundBitmap(NamedObject<N>::template readBitmap<V>("backgroundBitmap")) {}
        ~Properties()
        {
            if (backgroundBitmap)
                backgroundBitmap->forget();
        }
        Properties(const Properties&) = delete;
        Properties& operator=(const Properties&) = delete;
        CBitmapEx* backgroundBitmap;   // null for "none"
    };

    BitmapBox(const VSTGUI::CRect& size, VSTGUI::CControlListener* listener = nullptr, int32_t tag = 0)
        : CControl(size, listener, tag, nullptr)
    {
    }
    // On the skin's own rectangle (N ".position" and N ".size").
    BitmapBox() : BitmapBox(NamedObject<N>::getSkinRect()) {}
    BitmapBox(const BitmapBox& other) : CControl(other), NamedObject<N>(other), IHoverable(other) {}

    bool isTypeOf(VSTGUI::IdStringPtr className) const override
    {
        if (!className)
            return false;
        for (const char* name : {"BitmapBox", "CControl", "CView", "CBaseObject"})
            if (std::strcmp(className, name) == 0)
                return true;
        return false;
    }
    VSTGUI::CBaseObject* newCopy() const override { return new BitmapBox(*this); }

    void draw(VSTGUI::CDrawContext* context) override
    {
        drawBackground(context);
        setDirty(false);
    }
    VSTGUI::CMouseEventResult onMouseEntered(VSTGUI::CPoint&, const VSTGUI::CButtonState&) override
    {
        return pointerEntered();
    }
    VSTGUI::CMouseEventResult onMouseExited(VSTGUI::CPoint&, const VSTGUI::CButtonState&) override
    {
        return pointerLeft();
    }
    // The clamped value, then a redraw.
    void setValue(float newValue) override
    {
        CControl::setValue(newValue);
        setDirty(true);
    }
    void onHoverChanged() override { invalid(); }

    // The bitmap drawn now (may be null): the hover record's while hovered,
    // else the default record's. Widgets with more looks override it.
    virtual CBitmapEx* getBackgroundBitmap()
    {
        if (hovered)
            return Properties<VARIANT_HOVER>::get()->backgroundBitmap;
        return Properties<VARIANT_NONE>::get()->backgroundBitmap;
    }

protected:
    // The frame of the value: upper for 0, lower otherwise.
    void drawBitmapFrame(VSTGUI::CDrawContext* context, VSTGUI::CBitmap* bitmap)
    {
        if (!bitmap)
            return;
        VSTGUI::CPoint offset(0, value == 0.f ? 0 : getHeight());
        bitmap->draw(context, getViewSize(), offset, 1.f);
    }
    void drawBackground(VSTGUI::CDrawContext* context) { drawBitmapFrame(context, getBackgroundBitmap()); }
};

} // namespace Vantor
