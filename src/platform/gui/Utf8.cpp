// UTF-8 encoding and a strict decoding.
#include "Utf8.h"

namespace Vantor {
namespace gui {

std::string utf8Of(char32_t c)
{
    std::string out;
    // Code point zero is not refused: it gives a string of one zero byte, not an empty one.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        return out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+20AC splits into 2, 0x02 and 0x2C, which gives E2 82 AC.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

std::u32string codePointsOf(const std::string& text)
{
    std::u32string out;
    size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        // C0 and C1 could only begin overlong forms, and F5 and above only values beyond Unicode;
        // these, like a stray continuation byte, get length 0.
        size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xF0 && lead <= 0xF4                 ? 4
                                                                        : 0;
        char32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        // Checked before the loop, so a sequence cut off by the end of the text is never read past
        // it.
        bool good = length > 0 && i + length <= text.size();
        for (size_t k = 1; good && k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            good = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        // The shortest form only, and no surrogates or values beyond Unicode.
        static const char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        // E0 80 80 decodes to 0, below the 0x800 that three bytes must reach, and is refused.
        good = good && code >= kLeast[length] && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
        out += good ? code : U'\uFFFD';
        // After a bad sequence only its first byte is skipped, so a good character behind it
        // survives: E2 82 41 gives U+FFFD twice, then 'A'.
        i += good ? length : 1;
    }
    return out;
}

namespace {

bool isContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The length of the sequence a lead byte starts; 1 for a byte that starts none.
size_t sequenceLength(char c)
{
    const auto lead = static_cast<unsigned char>(c);
    // Reads only the length the lead bits announce; unlike codePointsOf it does not refuse C0 or
    // F5.
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

} // namespace

std::string firstCharacters(const std::string& text, size_t count)
{
    size_t end = 0;
    for (size_t characters = 0; end < text.size() && characters < count; ++characters) {
        // Each round takes one byte and the continuation bytes after it: with 61 C3 A9 62 and a
        // count of 2, end stops at 3.
        ++end;
        while (end < text.size() && isContinuation(text[end]))
            ++end;
    }
    return text.substr(0, end);
}

void terminateOnCharacter(char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return;
    // Ensures that the scan below ends inside the buffer, at the cost of its last byte.
    buffer[size - 1] = 0;
    size_t length = 0;
    while (buffer[length])
        ++length;
    // Back to the lead byte of the last character; drop it when it lacks bytes.
    size_t lead = length;
    while (lead > 0 && isContinuation(buffer[lead - 1]))
        --lead;
    // With 61 62 E2 82 left before the terminator, lead is 3; two bytes are present where E2
    // announces three, so the text ends after 61 62. When lead reaches 0 there is no lead byte and
    // the text stays as it is.
    if (lead > 0 && length - (lead - 1) < sequenceLength(buffer[lead - 1]))
        buffer[lead - 1] = 0;
}

} // namespace gui
} // namespace Vantor
