// A bounded, least-recently-used cache of text layouts.
#include "TextLayoutCache.h"

#include "PlatformFont.h"

#include <pango/pangocairo.h>

#include <cstdint>

namespace Vantor {
namespace gui {

TextLayoutCache::TextLayoutCache(size_t maxEntries, size_t maxTextBytes)
    : maxEntries(maxEntries > 0 ? maxEntries : 1), maxTextBytes(maxTextBytes)
{
}

TextLayoutCache::~TextLayoutCache()
{
    // A layout let go may let its fonts go, out of the shared font map.
    std::lock_guard<std::recursive_mutex> guard(textLock());
    for (Entry& entry : entries)
        g_object_unref(entry.layout);
}

PangoLayout* TextLayoutCache::get(const PlatformFont& font, const char* text, size_t length, bool antialias,
                                  double maxWidth)
{
    std::lock_guard<std::recursive_mutex> guard(textLock());
    // The width as Pango sees it: in its units, and none at all when not positive.
    int32_t width = maxWidth > 0 ? static_cast<int32_t>(maxWidth * PANGO_SCALE) : -1;
    probe.assign(font.getKey());
    probe.push_back('\0');
    probe.push_back(antialias ? 'a' : 'n');
    probe.append(reinterpret_cast<const char*>(&width), sizeof(width));
    probe.append(text, length);

    auto found = index.find(probe);
    if (found != index.end()) {
        entries.splice(entries.begin(), entries, found->second);
        return found->second->layout;
    }
    PangoLayout* layout = font.createLayout(text, length, antialias, maxWidth);
    entries.push_front(Entry{probe, length, layout});
    index.emplace(probe, entries.begin());
    bytes += length;
    while (entries.size() > 1 && (entries.size() > maxEntries || bytes > maxTextBytes))
        dropOldest();
    return layout;
}

void TextLayoutCache::dropOldest()
{
    Entry& oldest = entries.back();
    index.erase(oldest.key);
    bytes -= oldest.textLength;
    g_object_unref(oldest.layout);
    entries.pop_back();
}

} // namespace gui
} // namespace Vantor
