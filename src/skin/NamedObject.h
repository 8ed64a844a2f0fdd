// The base of every skinned widget class: its skin class name (the text of a
// name global, N) and the static readers that turn a key part into the key
// N "." part, or N "." part "." variant for a variant other than VARIANT_NONE,
// and read it from the skin property store.
//
// Required readers of a variant (readColor, readFont, readBitmap) fall back
// to the plain key when the variant key raises Poco::NotFoundException, and
// only then; any other error passes at once. Optional readers (readColorOr,
// readIntOr) read the variant key only and give the caller's default when it
// is absent or empty. GUI thread only.
#pragma once

#include "platform/gui/CColor.h"
#include "platform/gui/CRect.h"
#include "skin/Variants.h"

#include <cstdint>
#include <string>

class CBitmapEx;
namespace VSTGUI {
class CFontDesc;
}

namespace Vantor {

// The readers' bodies, shared by every skin class; name is the class's text.
struct SkinReader {
    static std::string plainKey(const char* name, const std::string& part);
    // The plain key for VARIANT_NONE, else the variant key.
    static std::string variantKey(const char* name, const char* variant, const std::string& part);

    static VSTGUI::CColor readColor(const char* name, const char* variant, const std::string& part);
    static VSTGUI::CColor readColorOr(const char* name, const char* variant, const std::string& part,
                                      const VSTGUI::CColor& defaultColor);
    static int32_t readIntOr(const char* name, const char* variant, const std::string& part, int32_t defaultValue);
    static VSTGUI::CFontDesc* readFont(const char* name, const char* variant, const std::string& part);
    static CBitmapEx* readBitmap(const char* name, const char* variant, const std::string& part);
    static int32_t readInt(const char* name, const std::string& part);
    static VSTGUI::CPoint readPoint(const char* name, const std::string& part);
    static std::string readStringOr(const char* name, const std::string& part);
    static bool readBool(const char* name, const std::string& part);
    static VSTGUI::CRect readRect(const char* name, const std::string& part);
    static VSTGUI::CRect getSkinRect(const char* name);
};

template <const char* N>
class NamedObject {
public:
    virtual ~NamedObject() = default;
    virtual const char* getName() const { return N; }

    template <const char* V>
    static VSTGUI::CColor readColor(const std::string& part) { return SkinReader::readColor(N, V, part); }
    template <const char* V>
    static VSTGUI::CColor readColorOr(const std::string& part, const VSTGUI::CColor& defaultColor)
    {
        return SkinReader::readColorOr(N, V, part, defaultColor);
    }
    template <const char* V>
    static int32_t readIntOr(const std::string& part, int32_t defaultValue)
    {
        return SkinReader::readIntOr(N, V, part, defaultValue);
    }
    // The font and bitmap carry one reference for the caller.
    template <const char* V>
    static VSTGUI::CFontDesc* readFont(const std::string& part) { return SkinReader::readFont(N, V, part); }
    template <const char* V>
    static CBitmapEx* readBitmap(const std::string& part) { return SkinReader::readBitmap(N, V, part); }

    static int32_t readInt(const std::string& part) { return SkinReader::readInt(N, part); }
    static VSTGUI::CPoint readPoint(const std::string& part) { return SkinReader::readPoint(N, part); }
    static std::string readStringOr(const std::string& part) { return SkinReader::readStringOr(N, part); }
    static bool readBool(const std::string& part) { return SkinReader::readBool(N, part); }
    // Each half of an absent rectangle takes its part of (0, 0, 1, 1).
    static VSTGUI::CRect readRect(const std::string& part) { return SkinReader::readRect(N, part); }
    // The widget class's own rectangle: N ".position" and N ".size".
    static VSTGUI::CRect getSkinRect() { return SkinReader::getSkinRect(N); }
};

} // namespace Vantor
