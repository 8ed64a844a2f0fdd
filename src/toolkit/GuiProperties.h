// The skin property store: the keys of "skin.properties" in the skin folder,
// the colour names of "colors.properties", and typed readers for colours,
// integers, points, rectangles, fonts and bitmaps.
//
// Fonts and bitmaps are made once per value text and kept until the store is
// deleted, so every widget that names the same font or file shares one
// object. The store is one process-wide object (instance()), deleted by
// cleanupSingletons(); the next use reads the files again.
//
// Errors are POCO exceptions and are never caught here: Poco::OpenFileException
// for a skin file that cannot be read (at construction), Poco::NotFoundException
// for an absent required key or colour name, Poco::SyntaxException naming the
// key and its value for a value that cannot be read, Poco::RangeException for
// a count out of its range. Values longer than kMaxValueLength bytes are cut
// when the files are read, with a log line each. GUI thread only (POCO's lock
// guards each key read; the caches have no lock).
#pragma once

#include "core/Singleton.h"
#include "platform/gui/CColor.h"
#include "platform/gui/CRect.h"

#include <Poco/AutoPtr.h>
#include <Poco/Util/PropertyFileConfiguration.h>

#include <cstddef>
#include <string>
#include <unordered_map>

class CBitmapEx;
namespace VSTGUI {
class CFontDesc;
}

namespace Vantor {

class GuiProperties : public Poco::Util::PropertyFileConfiguration, public KelSingleton<GuiProperties> {
public:
    // Loads both files from the skin folder when it is set; with no skin
    // folder the store is empty and has no colour table.
    GuiProperties();
    ~GuiProperties() override;

    // The longest value a skin key keeps: longer texts are cut at a whole
    // UTF-8 character.
    static const std::size_t kMaxValueLength = 1024;

    // The value, or "" when the key is absent. (The POCO base's getString
    // with one argument, reached as AbstractConfiguration::getString, throws.)
    std::string getString(const std::string& key) const;

    // The colour of key; the default when it is absent or empty.
    VSTGUI::CColor getColor(const std::string& key, const VSTGUI::CColor& defaultColor) const;
    // The colour of key; Poco::NotFoundException naming it when absent.
    VSTGUI::CColor readColor(const std::string& key) const;
    // "#RRGGBB", "#RRGGBBAA", "none" in any case, or a name of "colors.properties".
    VSTGUI::CColor parseColor(const std::string& key, const std::string& text) const;
    // "#" and six (RGB) or eight (RGBA) hexadecimal digits; Poco::SyntaxException
    // naming key and text otherwise.
    static VSTGUI::CColor parseHexColor(const std::string& key, const std::string& text);

    // "0x1F" or "31"; the default when absent or empty.
    int32_t getInt(const std::string& key, int32_t defaultValue) const;
    static int32_t parseInt(const std::string& key, const std::string& text);
    // A count (of columns, rows, frames): the default when absent or empty;
    // Poco::RangeException naming the key when it is below 1 or above maxValue.
    int32_t getCount(const std::string& key, int32_t defaultValue, int32_t maxValue) const;

    // "10x20" or "(10, 20)"; the default when absent or empty.
    VSTGUI::CPoint getPoint(const std::string& key, const VSTGUI::CPoint& defaultPoint) const;
    // The same, required.
    VSTGUI::CPoint getSize(const std::string& key) const;
    static VSTGUI::CPoint parsePoint(const std::string& key, const std::string& text);

    // Position from key ".position" and size from key ".size", each taking
    // its half of defaultRect when absent.
    static VSTGUI::CRect getRect(const std::string& key, const VSTGUI::CRect& defaultRect);

    // The font of a specification "Face[-size][-bold][-italic][-underline][-strikeout]"
    // with one reference added for the caller.
    VSTGUI::CFontDesc* getFont(const std::string& key, const std::string& spec);
    // The bitmap of a file name relative to the skin folder, with one
    // reference added for the caller; null for "none". A file that cannot be
    // read gives an absent bitmap, not an error.
    CBitmapEx* getBitmap(const std::string& key, const std::string& value);

private:
    // Cuts each value longer than kMaxValueLength that reading the files did
    // not cut already (one made of continued lines), with a log line each.
    void cutLongValues();

    Poco::AutoPtr<Poco::Util::PropertyFileConfiguration> colorTable;
    std::unordered_map<std::string, CBitmapEx*> bitmaps;
    std::unordered_map<std::string, VSTGUI::CFontDesc*> fonts;
};

} // namespace Vantor
