// Text as the toolkit lays it out: valid UTF-8 of a bounded length.
//
// Names reach the views from the skin, the database and the service, and any
// of them may hold bytes that are not UTF-8 or run to megabytes. Views clean
// their text once, when it is set (drawableText); the drawing context cleans
// whatever still reaches it, so that Pango only ever sees valid text and no
// single line costs more than a screenful of glyphs to lay out.
#pragma once

#include <cstddef>
#include <string>

namespace Vantor {
namespace gui {

// The most bytes of one line of text that are laid out: far more than fit
// on any line of the editor, even in four-byte characters.
constexpr size_t kMaxDrawnTextBytes = 1024;

// The length of a NUL-terminated text up to one byte past the limit: what
// lies further is cut off anyway, so a huge text costs no more than a long
// one. 0 for null.
size_t drawnLength(const char* text);
// Whether length bytes at text are valid UTF-8 (no NUL) and at most kMaxDrawnTextBytes long.
bool isDrawableText(const char* text, size_t length);
// text with every byte that is not part of a valid UTF-8 character (NUL
// included) replaced by U+FFFD, then cut to kMaxDrawnTextBytes at a character boundary.
std::string drawableText(const char* text, size_t length);
std::string drawableText(const std::string& text);
// text cut to at most maxBytes, never inside a UTF-8 character.
std::string cutAtCharacter(const std::string& text, size_t maxBytes);

} // namespace gui
} // namespace Vantor
