// UTF-8 to code points and back, for text that crosses from the window system
// (keys, selections) into the toolkit's UTF-8 strings.
#pragma once

#include <string>

namespace Vantor {
namespace gui {

// The UTF-8 form of a code point; empty for surrogates and values beyond Unicode.
std::string utf8Of(char32_t code);

// The code points of UTF-8 text; each byte that starts no well-formed
// sequence (overlong forms and surrogates included) gives U+FFFD.
std::u32string codePointsOf(const std::string& text);

// The start of text up to its count-th character (code point): never cuts
// inside a UTF-8 sequence. Bytes that start no sequence count one each.
std::string firstCharacters(const std::string& text, size_t count);

// Terminates the text in a buffer of size bytes within the buffer and drops a
// character the terminator or an earlier cut left incomplete at its end.
void terminateOnCharacter(char* buffer, size_t size);

} // namespace gui
} // namespace Vantor
