// The Pango layouts of the lines a draw context drew lately, so that a
// redraw of unchanged text lays nothing out again.
//
// A layout depends on the font (PlatformFont::getKey), the rendering mode,
// the width it is ellipsized to and the text; all four make the key. The
// cache keeps at most maxEntries layouts and maxTextBytes bytes of their
// text, and drops the least recently used ones first.
//
// Ownership and threads: each draw context owns its cache (the back buffer of
// a frame lives as long as the frame at its size), and a context is drawn
// with by one thread at a time, the GUI thread of its frame; the cache has no
// lock of its own and shares nothing between contexts, so several plug-in
// instances never touch each other's layouts. The Pango objects behind its
// layouts are shared, and it uses them under textLock() (PlatformFont.h).
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>

typedef struct _PangoLayout PangoLayout;

namespace Vantor {
namespace gui {

class PlatformFont;

class TextLayoutCache {
public:
    // The defaults hold every line of a full editor (a few hundred views)
    // with room to spare.
    explicit TextLayoutCache(size_t maxEntries = 1024, size_t maxTextBytes = 128 * 1024);
    ~TextLayoutCache();
    TextLayoutCache(const TextLayoutCache&) = delete;
    TextLayoutCache& operator=(const TextLayoutCache&) = delete;

    // The layout of length bytes at text in font, ellipsized to a positive
    // maxWidth (see PlatformFont::createLayout). The cache keeps the
    // reference: the layout is valid until the next call.
    PangoLayout* get(const PlatformFont& font, const char* text, size_t length, bool antialias, double maxWidth);

    size_t size() const { return entries.size(); }
    size_t textBytes() const { return bytes; }

private:
    struct Entry {
        std::string key;
        size_t textLength;
        PangoLayout* layout;
    };
    void dropOldest();

    size_t maxEntries;
    size_t maxTextBytes;
    size_t bytes = 0;
    std::list<Entry> entries;   // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> index;
    std::string probe;          // the key being looked up, its storage reused
};

} // namespace gui
} // namespace Vantor
