// A bitmap box that pulses: while its glow runs it draws a glow bitmap over
// its background with an alpha that follows the glow level (Vantor::
// GlowManager) through one of three curves.
//
// Record (keys of the skin class N, no variants): "glowBitmap" (required;
// "none" gives no glow), "glowSpeed" (hundredths of the range per tick,
// default 50) and "glowCurve" (0: 1 - (1 - L)^2, 2: L^2, anything else: L),
// read in that order by the widget's constructor, so a skin error fails the
// construction.
//
// Threads: glowChanged runs on the glow manager's timer thread and only
// raises the view's dirty flag; the frame redraws the view on the GUI thread.
// The destructor leaves the glow manager before the box goes.
#pragma once

#include "skin/BitmapBox.h"
#include "toolkit/GlowManager.h"

namespace Vantor {

template <class Box>
class GlowingItem;

template <const char* N>
class GlowingItem<BitmapBox<N>> : public BitmapBox<N>, public GlowManager::Item {
public:
    struct Properties : SkinRecord<Properties> {
        Properties()
            : glowBitmap(NamedObject<N>::template readBitmap<VARIANT_NONE>("glowBitmap")),
              glowSpeed(NamedObject<N>::template readIntOr<VARIANT_NONE>("glowSpeed", 50)),
              glowCurve(NamedObject<N>::template readIntOr<VARIANT_NONE>("glowCurve", 1))
        {
        }
        ~Properties()
        {
            if (glowBitmap)
                glowBitmap->forget();
        }
        Properties(const Properties&) = delete;
        Properties& operator=(const Properties&) = delete;
        CBitmapEx* glowBitmap;
        int32_t glowSpeed;
        int32_t glowCurve;
    };

    explicit GlowingItem(const VSTGUI::CRect& size) : BitmapBox<N>(size) { takeSpeed(); }
    GlowingItem() { takeSpeed(); }
    // The copy glows at the same level but does not join the glow manager.
    GlowingItem(const GlowingItem& other) : BitmapBox<N>(other)
    {
        level = other.level.load();
        step = other.step.load();
        active = other.active.load();
    }
    ~GlowingItem() override
    {
        if (active.load())
            stopGlowing();
    }

    bool isTypeOf(VSTGUI::IdStringPtr className) const override
    {
        return (className && std::strcmp(className, "GlowingItem") == 0) || BitmapBox<N>::isTypeOf(className);
    }
    VSTGUI::CBaseObject* newCopy() const override { return new GlowingItem(*this); }

    void draw(VSTGUI::CDrawContext* context) override
    {
        BitmapBox<N>::draw(context);
        if (active.load()) {
            if (CBitmapEx* glow = getGlowBitmap())
                glow->draw(context, this->getViewSize(), VSTGUI::CPoint(0, 0),
                           glowAlpha(level.load(), Properties::get()->glowCurve));
        }
        this->setDirty(false);
    }

    // Starts or stops the glow by the glow manager's protocol and redraws;
    // nothing when the glow already is in that state. GUI thread.
    void setGlowing(bool on)
    {
        if (GlowManager::Item::setGlowing(on))
            this->setDirty(true);
    }

    // The bitmap drawn over the background while glowing (may be null).
    virtual CBitmapEx* getGlowBitmap() { return Properties::get()->glowBitmap; }

    // Any thread: only the atomic dirty flag is touched.
    void glowChanged() override { this->setDirty(true); }

    // The alpha of level on curve, in single precision.
    static float glowAlpha(float level, int32_t curve)
    {
        if (curve == 0)
            return 1.f - (1.f - level) * (1.f - level);
        if (curve == 2)
            return level * level;
        return level;
    }

private:
    void takeSpeed() { step = static_cast<float>(Properties::get()->glowSpeed) * 0.01f; }
};

} // namespace Vantor
