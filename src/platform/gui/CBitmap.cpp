// Bitmaps over Cairo image surfaces.
#include "CBitmap.h"

#include "CDrawContext.h"
#include "PlatformBitmap.h"

#include <cstring>

namespace VSTGUI {

// A bitmap holds one reference to a platform image from construction to destruction and takes its
// size and pixels from it. Drawing is passed on to the context, which skips a bitmap without an
// image.
CBitmap::CBitmap(UTF8StringPtr path)
    : platformBitmap(path ? Vantor::gui::PlatformBitmap::createFromPath(path) : nullptr)
{
}

CBitmap::CBitmap(Vantor::gui::PlatformBitmap* bitmap) : platformBitmap(bitmap)
{
    // Balances the forget() in the destructor; the path constructor adds none, because it keeps
    // the reference createFromPath handed it.
    if (platformBitmap)
        platformBitmap->remember();
}

CBitmap::~CBitmap()
{
    if (platformBitmap)
        platformBitmap->forget();
}

CCoord CBitmap::getWidth() const
{
    return platformBitmap ? platformBitmap->getWidth() : 0;
}

CCoord CBitmap::getHeight() const
{
    return platformBitmap ? platformBitmap->getHeight() : 0;
}

void CBitmap::draw(CDrawContext* context, const CRect& rect, const CPoint& offset, float alpha)
{
    if (context)
        context->drawBitmap(this, rect, offset, alpha);
}

bool CBitmap::isTypeOf(IdStringPtr className) const
{
    return (className && std::strcmp(className, "CBitmap") == 0) || CBaseObject::isTypeOf(className);
}

} // namespace VSTGUI
