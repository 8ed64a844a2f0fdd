// The Pango side of a font description: the face, size and style resolved to
// a Pango font, its ascent and descent, text measurement and layouts for
// drawing. Faces that are not installed fall back to "DejaVu Sans", so that
// text measures the same on every machine that has it.
//
// Threads: Pango's font map, its contexts and the fonts and layouts made from
// them are shared by every thread that draws text, and Pango does not make
// them safe to use from two threads at once. Kel draws text on more than one:
// the host's GUI thread draws the editor while the window thread draws a
// message box. Every use of them, here, in the layout cache and in the draw
// context, holds textLock(). A font itself belongs to the thread that uses
// it, as its description does.
#pragma once

#include "CBaseObject.h"

#include <mutex>
#include <string>

typedef struct _PangoFontDescription PangoFontDescription;
typedef struct _PangoLayout PangoLayout;

namespace Vantor {
namespace gui {

// Held by every use of Pango's shared state. A leaf: whoever holds it takes
// no other lock of Kel's and waits for no other thread. Recursive, so that the
// text functions may call one another.
std::recursive_mutex& textLock();

class PlatformFont : public VSTGUI::CBaseObject {
public:
    // size in pixels; style the CTxtFace bits.
    PlatformFont(const std::string& name, double size, int32_t style);
    ~PlatformFont() override;
    PlatformFont(const PlatformFont&) = delete;
    PlatformFont& operator=(const PlatformFont&) = delete;

    // The face actually used ("DejaVu Sans" when the asked one is missing).
    const std::string& getFamily() const { return family; }
    double getAscent() const { return ascent; }
    double getDescent() const { return descent; }
    // The advance width of one line of UTF-8 text, in pixels (of its
    // drawable form, DrawableText.h).
    double getStringWidth(const char* text) const;
    // A new layout of the drawable form of length bytes at text (the caller
    // unrefs it); antialias chooses the rendering of its glyphs. A line wider
    // than a positive maxWidth (pixels) ends in an ellipsis within it.
    PangoLayout* createLayout(const char* text, size_t length, bool antialias, double maxWidth = 0) const;
    // Names everything of the font that a layout depends on: two fonts with
    // the same key lay text out alike.
    const std::string& getKey() const { return key; }

    static const char* fallbackFamily() { return "DejaVu Sans"; }

private:
    std::string family;
    std::string key;
    int32_t style;
    PangoFontDescription* description;
    double ascent = 0;
    double descent = 0;
};

} // namespace gui
} // namespace Vantor
