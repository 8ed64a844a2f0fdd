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

} // namespace gui
} // namespace Vantor
