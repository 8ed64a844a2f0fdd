// Skin keys and the readers' fallback and default rules.
#include "skin/NamedObject.h"

#include "platform/gui/CFontDesc.h"
#include "toolkit/CBitmapEx.h"
#include "toolkit/GuiProperties.h"

#include <Poco/Exception.h>

using namespace VSTGUI;

namespace Vantor {

// Builds skin keys from a class name, a part and a variant, and reads typed values for them from
// the single GuiProperties store. Required colours, fonts and bitmaps go through readWithFallback,
// which can try two keys, while the other readers make one lookup. Variants are told apart by the
// address of these arrays, not by their text, so callers must pass the globals themselves: another
// array holding "default" would be taken for a real variant and added to the key.
const char VARIANT_NONE[] = "default";
const char VARIANT_HOVER[] = "hover";
const char VARIANT_SELECTED[] = "selected";
const char VARIANT_DISABLED[] = "disabled";
const char VARIANT_NEGATED[] = "negated";
const char VARIANT_DISABLED_NO_MATCH[] = "disabled.noMatches";

namespace {

const CRect defaultSkinRect(0, 0, 1, 1);

// Reads the variant key with read; a Poco::NotFoundException of it (an absent
// key, or a colour name absent from the colour table) sends the plain key
// through the same read. VARIANT_NONE has only the plain key.
template <typename Read>
auto readWithFallback(const char* name, const char* variant, const std::string& part, Read read)
{
    if (variant == VARIANT_NONE)
        return read(SkinReader::plainKey(name, part));
    try {
        return read(SkinReader::variantKey(name, variant, part));
    } catch (const Poco::NotFoundException&) {
        // For "PresetSearchResultBox", "font" and VARIANT_SELECTED this reads
        // "PresetSearchResultBox.font" after "PresetSearchResultBox.font.selected" has failed. It
        // runs outside the try block, so a second NotFoundException goes to the caller.
        return read(SkinReader::plainKey(name, part));
    }
}

std::string requiredText(GuiProperties& store, const std::string& key)
{
    // The qualified call runs Poco's own getString, which throws NotFoundException for an absent
    // key. readWithFallback depends on that exception to move on to the plain key.
    return store.Poco::Util::AbstractConfiguration::getString(key);
}

} // namespace

std::string SkinReader::plainKey(const char* name, const std::string& part)
{
    return std::string(name) + "." + part;
}

std::string SkinReader::variantKey(const char* name, const char* variant, const std::string& part)
{
    if (variant == VARIANT_NONE)
        return plainKey(name, part);
    // VARIANT_DISABLED_NO_MATCH adds two levels, as in "font.disabled.noMatches". The fallback
    // drops both at once and does not try "font.disabled" in between.
    return plainKey(name, part) + "." + variant;
}

CColor SkinReader::readColor(const char* name, const char* variant, const std::string& part)
{
    GuiProperties* store = GuiProperties::instance();
    return readWithFallback(name, variant, part, [store](const std::string& key) { return store->readColor(key); });
}

CColor SkinReader::readColorOr(const char* name, const char* variant, const std::string& part,
                               const CColor& defaultColor)
{
    return GuiProperties::instance()->getColor(variantKey(name, variant, part), defaultColor);
}

int32_t SkinReader::readIntOr(const char* name, const char* variant, const std::string& part, int32_t defaultValue)
{
    return GuiProperties::instance()->getInt(variantKey(name, variant, part), defaultValue);
}

CFontDesc* SkinReader::readFont(const char* name, const char* variant, const std::string& part)
{
    GuiProperties* store = GuiProperties::instance();
    return readWithFallback(name, variant, part, [store](const std::string& key) {
        // The text is fetched before getFont is entered, so an absent key throws first and getFont
        // is not called for it.
        return store->getFont(key, requiredText(*store, key));
    });
}

CBitmapEx* SkinReader::readBitmap(const char* name, const char* variant, const std::string& part)
{
    GuiProperties* store = GuiProperties::instance();
    return readWithFallback(name, variant, part, [store](const std::string& key) {
        return store->getBitmap(key, requiredText(*store, key));
    });
}

int32_t SkinReader::readInt(const char* name, const std::string& part)
{
    GuiProperties* store = GuiProperties::instance();
    std::string key = plainKey(name, part);
    return GuiProperties::parseInt(key, requiredText(*store, key));
}

CPoint SkinReader::readPoint(const char* name, const std::string& part)
{
    return GuiProperties::instance()->getSize(plainKey(name, part));
}

std::string SkinReader::readStringOr(const char* name, const std::string& part)
{
    return GuiProperties::instance()->getString(plainKey(name, part));
}

bool SkinReader::readBool(const char* name, const std::string& part)
{
    return GuiProperties::instance()->getBool(plainKey(name, part));
}

CRect SkinReader::readRect(const char* name, const std::string& part)
{
    return GuiProperties::getRect(plainKey(name, part), defaultSkinRect);
}

CRect SkinReader::getSkinRect(const char* name)
{
    // The class name itself is the key here, with no part added, unlike readRect.
    return GuiProperties::getRect(name, defaultSkinRect);
}

} // namespace Vantor
