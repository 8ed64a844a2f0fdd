// The skin property store: value syntax and the font and bitmap caches.
#include "toolkit/GuiProperties.h"

#include "core/KelConfiguration.h"
#include "platform/gui/CFontDesc.h"
#include "platform/gui/PlatformBitmap.h"
#include "platform/os/FileOps.h"
#include "toolkit/CBitmapEx.h"

#include <Poco/Exception.h>
#include <Poco/Logger.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <utility>
#include <vector>

using namespace VSTGUI;

namespace Vantor {

namespace {

// A UTF-8 text cut to at most length bytes, never inside a character.
std::string cutText(const std::string& text, std::size_t length)
{
    if (text.size() <= length)
        return text;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        --length;
    return text.substr(0, length);
}

void logCut(const std::string& key, std::size_t length)
{
    Poco::Logger::get("Kel").warning("Skin value " + key + " of " + std::to_string(length) + " bytes cut to " +
                                     std::to_string(GuiProperties::kMaxValueLength));
}

// The part of a line kept while it is read: room for a key, its separator
// and a value of the longest length.
const std::size_t kMaxLineKept = GuiProperties::kMaxValueLength + 1024;

// Appends one line of a skin file, of length bytes of which kept holds the
// first ones. A line longer than kept keeps its key and the first
// kMaxValueLength bytes of its value (one log line); a long comment, or a
// long line without a key, is left out.
void appendLine(std::string& text, const std::string& kept, std::size_t length)
{
    if (length <= kept.size()) {
        text += kept;
        text += '\n';
        return;
    }
    const std::size_t first = kept.find_first_not_of(" \t\f");
    const std::size_t separator = kept.find_first_of("=:");
    if (first == std::string::npos || kept[first] == '#' || kept[first] == '!' || separator == std::string::npos)
        return;
    const std::size_t valueStart = std::min(kept.find_first_not_of(" \t\f", separator + 1), kept.size());
    std::string value = cutText(kept.substr(valueStart), GuiProperties::kMaxValueLength);
    // A backslash left at the end would join the next line to this one.
    while (!value.empty() && value.back() == '\\')
        value.pop_back();
    std::string key = kept.substr(first, separator - first);
    key.erase(key.find_last_not_of(" \t\f") + 1);
    logCut(key, length - valueStart);
    text += kept.substr(0, valueStart) + value + '\n';
}

// Reads a skin file as POCO's property reader does, but only from a regular
// file, and without ever holding more than kMaxLineKept bytes of one line:
// a huge value costs neither memory nor the time of parsing it. Every failure
// to open or read the file is Poco::OpenFileException.
void loadSkinFile(Poco::Util::PropertyFileConfiguration& into, const std::string& path)
{
    std::string error;
    const int fd = os::openRegularFile(path, error);
    if (fd < 0)
        throw Poco::OpenFileException(path, error);
    std::string text, line;
    std::size_t length = 0;
    char buffer[65536];
    for (;;) {
        const long got = os::readRetrying(fd, buffer, sizeof buffer);
        if (got < 0) {
            error = std::strerror(errno);
            ::close(fd);
            throw Poco::OpenFileException(path, error);
        }
        if (got == 0)
            break;
        const char* const stop = buffer + got;
        for (const char* p = buffer; p < stop;) {
            const char* newline = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(stop - p)));
            const char* end = newline ? newline : stop;
            const std::size_t part = static_cast<std::size_t>(end - p);
            if (line.size() < kMaxLineKept)
                line.append(p, std::min(part, kMaxLineKept - line.size()));
            length += part;
            p = end;
            if (newline) {
                appendLine(text, line, length);
                line.clear();
                length = 0;
                ++p;
            }
        }
    }
    ::close(fd);
    if (length > 0)
        appendLine(text, line, length);
    std::istringstream in(text);
    into.load(in);
}

// "key = value" for an error message, the value cut to a readable length.
std::string keyAndValue(const std::string& key, const std::string& text)
{
    const std::size_t shown = 40;
    return key + " = " + (text.size() > shown ? cutText(text, shown) + "..." : text);
}

} // namespace

GuiProperties::GuiProperties()
{
    if (skinFolder.empty())
        return;
    colorTable = new Poco::Util::PropertyFileConfiguration();
    loadSkinFile(*this, skinFolder + "/skin.properties");
    loadSkinFile(*colorTable, skinFolder + "/colors.properties");
    cutLongValues();
}

void GuiProperties::cutLongValues()
{
    std::vector<std::pair<std::string, std::string>> cut;
    for (auto entry = begin(); entry != end(); ++entry)
        if (entry->second.size() > kMaxValueLength) {
            logCut(entry->first, entry->second.size());
            cut.emplace_back(entry->first, cutText(entry->second, kMaxValueLength));
        }
    for (const auto& entry : cut)
        setRaw(entry.first, entry.second);
}

GuiProperties::~GuiProperties()
{
    for (auto& entry : bitmaps)
        entry.second->forget();
    for (auto& entry : fonts)
        entry.second->forget();
}

std::string GuiProperties::getString(const std::string& key) const
{
    return AbstractConfiguration::getString(key, "");
}

CColor GuiProperties::getColor(const std::string& key, const CColor& defaultColor) const
{
    std::string text = getString(key);
    return text.empty() ? defaultColor : parseColor(key, text);
}

CColor GuiProperties::readColor(const std::string& key) const
{
    return parseColor(key, AbstractConfiguration::getString(key));
}

CColor GuiProperties::parseColor(const std::string& key, const std::string& text) const
{
    if (!text.empty() && text[0] == '#')
        return parseHexColor(key, text);
    std::string name(text);
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name == "NONE")
        return kTransparentCColor;
    // Names are not resolved again: the table's value must be a "#" text.
    if (!colorTable)
        throw Poco::NotFoundException(name);
    return parseHexColor(key + " (" + name + ")", colorTable->AbstractConfiguration::getString(name));
}

CColor GuiProperties::parseHexColor(const std::string& key, const std::string& text)
{
    // The digits are read as scanf's "%X" reads them (blanks, a sign and a
    // "0x" prefix allowed), but only six or eight of them make a colour: a
    // short text such as "#12" is a slip, not a colour near black.
    if (text.empty() || text[0] != '#')
        throw Poco::SyntaxException(keyAndValue(key, text));
    const char* p = text.c_str() + 1;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit(static_cast<unsigned char>(p[2])))
        p += 2;
    uint32_t value = 0;
    int digits = 0;
    for (; std::isxdigit(static_cast<unsigned char>(*p)) && digits <= 8; ++p, ++digits) {
        char c = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
        value = (value << 4) | static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'A' + 10);
    }
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    if ((digits != 6 && digits != 8) || *p != 0)
        throw Poco::SyntaxException(keyAndValue(key, text));
    if (negative)
        value = 0u - value;
    if (digits == 8)
        return CColor(value >> 24, (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
    return CColor((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF, 255);
}

int32_t GuiProperties::getInt(const std::string& key, int32_t defaultValue) const
{
    std::string text = getString(key);
    return text.empty() ? defaultValue : parseInt(key, text);
}

int32_t GuiProperties::getCount(const std::string& key, int32_t defaultValue, int32_t maxValue) const
{
    int32_t count = getInt(key, defaultValue);
    if (count < 1 || count > maxValue)
        throw Poco::RangeException(keyAndValue(key, std::to_string(count)) + ", not 1 to " + std::to_string(maxValue));
    return count;
}

int32_t GuiProperties::parseInt(const std::string& key, const std::string& text)
{
    // Wider conversions than the 32-bit result keep an overlong number from
    // being undefined; it is cut to 32 bits as the narrower scan would.
    unsigned long long hex = 0;
    if (text.compare(0, 2, "0x") == 0 && std::sscanf(text.c_str() + 2, "%llx", &hex) == 1)
        return static_cast<int32_t>(static_cast<uint32_t>(hex));
    long long number = 0;
    if (std::sscanf(text.c_str(), "%lld", &number) == 1)
        return static_cast<int32_t>(static_cast<uint32_t>(number));
    throw Poco::SyntaxException(key);
}

CPoint GuiProperties::getPoint(const std::string& key, const CPoint& defaultPoint) const
{
    std::string text = getString(key);
    return text.empty() ? defaultPoint : parsePoint(key, text);
}

CPoint GuiProperties::getSize(const std::string& key) const
{
    return parsePoint(key, AbstractConfiguration::getString(key));
}

CPoint GuiProperties::parsePoint(const std::string& key, const std::string& text)
{
    int x = 0;
    int y = 0;
    if (std::sscanf(text.c_str(), "%dx%d", &x, &y) == 2 || std::sscanf(text.c_str(), "(%d, %d)", &x, &y) == 2)
        return CPoint(x, y);
    throw Poco::SyntaxException(key);
}

CRect GuiProperties::getRect(const std::string& key, const CRect& defaultRect)
{
    GuiProperties* store = instance();
    CPoint position = store->getPoint(key + ".position", defaultRect.getTopLeft());
    CPoint size = store->getPoint(key + ".size", defaultRect.getSize());
    return CRect(position, size);
}

CFontDesc* GuiProperties::getFont(const std::string& key, const std::string& spec)
{
    auto cached = fonts.find(spec);
    if (cached != fonts.end()) {
        cached->second->remember();
        return cached->second;
    }
    // An empty specification names no face.
    if (spec.empty())
        throw Poco::SyntaxException(keyAndValue(key, spec));
    // The separator search starts at the second character, so the face is never empty.
    std::size_t end = spec.find('-', 1);
    std::string face = spec.substr(0, end);
    int size = 12;
    int32_t style = 0;
    while (end != std::string::npos) {
        std::size_t start = end + 1;
        end = spec.find('-', start);
        std::string word = spec.substr(start, end == std::string::npos ? std::string::npos : end - start);
        int number = 0;
        if (std::sscanf(word.c_str(), "%d", &number) == 1)
            size = number;
        else if (word == "bold")
            style += kBoldFace;
        else if (word == "italic")
            style += kItalicFace;
        else if (word == "underline")
            style += kUnderlineFace;
        else if (word == "strikeout")
            style += kStrikethroughFace;
        else
            throw Poco::SyntaxException(keyAndValue(key, spec));
    }
    auto* font = new CFontDesc(face.c_str(), size, style);
    if (!font->getPlatformFont()) {
        font->forget();
        throw Poco::SyntaxException(keyAndValue(key, spec));
    }
    fonts[spec] = font;
    font->remember();
    return font;
}

CBitmapEx* GuiProperties::getBitmap(const std::string& key, const std::string& value)
{
    if (value == "none")
        return nullptr;
    auto cached = bitmaps.find(value);
    if (cached != bitmaps.end()) {
        cached->second->remember();
        return cached->second;
    }
    // The folder ends with its separator; the value is appended as it stands.
    Vantor::gui::PlatformBitmap* image = Vantor::gui::PlatformBitmap::createFromPath(skinFolder + value);
    auto* bitmap = new CBitmapEx(image);
    if (image)
        image->forget();
    bitmaps[value] = bitmap;
    bitmap->remember();
    return bitmap;
}

} // namespace Vantor
