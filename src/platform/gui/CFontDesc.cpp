// Font descriptions and their lazily made Pango fonts.
#include "CFontDesc.h"

#include "PlatformFont.h"

#include <cstring>

namespace VSTGUI {

// A null name is stored as an empty string. The size is kept as given, even 0, and no Pango font
// is made yet.
CFontDesc::CFontDesc(UTF8StringPtr name, const CCoord& size, int32_t style)
    : name(name ? name : ""), size(size), style(style)
{
}

// The copy starts without a platform font and makes its own on first use. Copying the pointer
// would have both destructors drop the same reference.
CFontDesc::CFontDesc(const CFontDesc& other)
    : CBaseObject(other), name(other.name), size(other.size), style(other.style)
{
}

CFontDesc::~CFontDesc()
{
    dropPlatformFont();
}

void CFontDesc::dropPlatformFont()
{
    if (platformFont)
        platformFont->forget();
    platformFont = nullptr;
}

void CFontDesc::setName(UTF8StringPtr newName)
{
    name = newName ? newName : "";
    dropPlatformFont();
}

void CFontDesc::setSize(CCoord newSize)
{
    size = newSize;
    dropPlatformFont();
}

void CFontDesc::setStyle(int32_t newStyle)
{
    style = newStyle;
    dropPlatformFont();
}

Vantor::gui::PlatformFont* CFontDesc::getPlatformFont() const
{
    // The fallback to 12 applies only to the font made here: a description of size 0 still returns
    // 0 from getSize().
    if (!platformFont)
        platformFont = new Vantor::gui::PlatformFont(name, size > 0 ? size : 12.0, style);
    return platformFont;
}

double CFontDesc::getAscent() const
{
    return getPlatformFont()->getAscent();
}

double CFontDesc::getDescent() const
{
    return getPlatformFont()->getDescent();
}

bool CFontDesc::isTypeOf(IdStringPtr className) const
{
    return (className && std::strcmp(className, "CFontDesc") == 0) || CBaseObject::isTypeOf(className);
}

} // namespace VSTGUI
