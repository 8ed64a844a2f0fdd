// Cleaning text for layout.
#include "DrawableText.h"

#include <glib.h>

#include <algorithm>
#include <cstring>

namespace Vantor {
namespace gui {

namespace {

const char replacement[] = "\xEF\xBF\xBD";   // U+FFFD in UTF-8

} // namespace

size_t drawnLength(const char* text)
{
    return text ? strnlen(text, kMaxDrawnTextBytes + 1) : 0;
}

bool isDrawableText(const char* text, size_t length)
{
    return length <= kMaxDrawnTextBytes && g_utf8_validate_len(text, length, nullptr);
}

std::string drawableText(const char* text, size_t length)
{
    if (!text)
        return std::string();
    if (isDrawableText(text, length))
        return std::string(text, length);
    std::string clean;
    const char* at = text;
    // A character that starts past the limit never ends up in the text: the
    // output is never shorter than the input it came from. Three more bytes
    // let the last character that starts within the limit be read whole.
    const char* end = text + std::min(length, kMaxDrawnTextBytes + 3);
    while (at < end && clean.size() < kMaxDrawnTextBytes) {
        const char* validEnd = end;
        bool valid = g_utf8_validate_len(at, static_cast<gsize>(end - at), &validEnd);
        clean.append(at, static_cast<size_t>(validEnd - at));
        if (valid)
            break;
        clean.append(replacement);
        at = validEnd + 1;
    }
    return cutAtCharacter(clean, kMaxDrawnTextBytes);
}

std::string cutAtCharacter(const std::string& text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    size_t cut = maxBytes;
    // Back to the first byte of the character the limit falls in.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut);
}

std::string drawableText(const std::string& text)
{
    return drawableText(text.data(), text.size());
}

} // namespace gui
} // namespace Vantor
