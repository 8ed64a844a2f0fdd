// A font description: face name, size in pixels and style bits. The Pango
// font behind it is made on first use (getPlatformFont) and again after a change.
#pragma once

#include "CBaseObject.h"

#include <string>

namespace Vantor {
namespace gui {
class PlatformFont;
}
} // namespace Vantor

namespace VSTGUI {

enum CTxtFace : int32_t {
    kNormalFace = 0,
    kBoldFace = 1 << 1,
    kItalicFace = 1 << 2,
    kUnderlineFace = 1 << 3,
    kStrikethroughFace = 1 << 4
};

class CFontDesc : public CBaseObject {
public:
    CFontDesc(UTF8StringPtr name = "", const CCoord& size = 0, int32_t style = kNormalFace);
    CFontDesc(const CFontDesc& other);
    ~CFontDesc() override;

    const std::string& getName() const { return name; }
    void setName(UTF8StringPtr newName);
    const CCoord& getSize() const { return size; }
    void setSize(CCoord newSize);
    int32_t getStyle() const { return style; }
    void setStyle(int32_t newStyle);

    // The Pango font, owned by the description; never null (a missing face
    // falls back to "DejaVu Sans"). GUI thread.
    Vantor::gui::PlatformFont* getPlatformFont() const;
    // Ascent and descent of the platform font, in pixels.
    double getAscent() const;
    double getDescent() const;

    bool isTypeOf(IdStringPtr className) const override;
    CBaseObject* newCopy() const override { return new CFontDesc(*this); }

private:
    void dropPlatformFont();

    std::string name;
    CCoord size;
    int32_t style;
    mutable Vantor::gui::PlatformFont* platformFont = nullptr;
};

} // namespace VSTGUI
