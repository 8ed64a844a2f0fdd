// A bitmap for drawing, usually a PNG file. A bitmap whose image failed to
// load is absent: it has size 0 x 0 and draws nothing.
#pragma once

#include "CBaseObject.h"
#include "CRect.h"

namespace Vantor {
namespace gui {
class PlatformBitmap;
}
} // namespace Vantor

namespace VSTGUI {

class CDrawContext;

class CBitmap : public CBaseObject {
public:
    // Loads a PNG file; absent when it cannot.
    explicit CBitmap(UTF8StringPtr path);
    // Wraps an image (taking one reference of its own); null makes an absent bitmap.
    explicit CBitmap(Vantor::gui::PlatformBitmap* platformBitmap);
    ~CBitmap() override;
    CBitmap(const CBitmap&) = delete;
    CBitmap& operator=(const CBitmap&) = delete;

    CCoord getWidth() const;
    CCoord getHeight() const;
    bool isLoaded() const { return platformBitmap != nullptr; }
    Vantor::gui::PlatformBitmap* getPlatformBitmap() const { return platformBitmap; }

    // Draws the bitmap into rect so that its point offset lands on rect's
    // top-left corner; nothing outside rect is touched. alpha 0 to 1.
    virtual void draw(CDrawContext* context, const CRect& rect, const CPoint& offset = CPoint(0, 0),
                      float alpha = 1.f);

    bool isTypeOf(IdStringPtr className) const override;

private:
    Vantor::gui::PlatformBitmap* platformBitmap = nullptr;
};

} // namespace VSTGUI
