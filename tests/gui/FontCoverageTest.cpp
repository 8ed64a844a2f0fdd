// Preset names in the scripts users write them in: through the skin's face
// and fontconfig's fallback every character finds a glyph, so no name shows
// as boxes of hexadecimal digits. The names drawn are left in
// <build>/gui-shots/font-coverage.png.
#include "platform/gui/CFontDesc.h"
#include "platform/gui/COffscreenContext.h"
#include "platform/gui/PlatformFont.h"

#include "GuiFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <pango/pangocairo.h>

using namespace VSTGUI;

TEST(FontCoverageTest, NamesInEveryScriptFindTheirGlyphs)
{
    const std::pair<const char*, const char*> names[] = {
        // "Warm pad, warm" in katakana and kanji.
        {"Japanese", "\xE3\x82\xA6\xE3\x82\xA9\xE3\x83\xBC\xE3\x83\xA0 \xE3\x83\x91\xE3\x83\x83\xE3\x83\x89 "
                     "\xE6\x9A\x96\xE3\x81\x8B\xE3\x81\x84"},
        // "Warm synthesizer bass", simplified and traditional.
        {"Chinese, simplified",
         "\xE6\xB8\xA9\xE6\x9A\x96\xE7\x9A\x84\xE5\x90\x88\xE6\x88\x90\xE5\x99\xA8\xE4\xBD\x8E\xE9\x9F\xB3"},
        {"Chinese, traditional",
         "\xE6\xBA\xAB\xE6\x9A\x96\xE7\x9A\x84\xE5\x90\x88\xE6\x88\x90\xE5\x99\xA8\xE9\x9F\xBF\xE8\x81\xB2"},
        // "Warm synth bass" in Hangul.
        {"Korean", "\xEB\x94\xB0\xEB\x9C\xBB\xED\x95\x9C \xEC\x8B\xA0\xEC\x8A\xA4 "
                   "\xEB\xB2\xA0\xEC\x9D\xB4\xEC\x8A\xA4"},
        // "Warm bass", and a capital Yo.
        {"Cyrillic", "\xD0\xA2\xD1\x91\xD0\xBF\xD0\xBB\xD1\x8B\xD0\xB9 \xD0\xB1\xD0\xB0\xD1\x81 \xD0\x81\xD0\xB6"},
        {"Latin", "Warm Analog Pad"},
    };
    COffscreenContext image(420, 24 * static_cast<int>(sizeof names / sizeof names[0]));
    image.setFillColor(kWhiteCColor);
    image.drawRect(CRect(0, 0, 420, image.getHeight()), kDrawFilled);
    for (int32_t style : {static_cast<int32_t>(kNormalFace), static_cast<int32_t>(kBoldFace)}) {
        CFontDesc* font = new CFontDesc("DejaVu Sans", 11, style);
        ASSERT_NE(nullptr, font->getPlatformFont());
        double top = 0;
        for (const auto& name : names) {
            PangoLayout* layout = font->getPlatformFont()->createLayout(name.second, std::strlen(name.second), true);
            EXPECT_EQ(0, pango_layout_get_unknown_glyphs_count(layout)) << name.first << ", style " << style;
            g_object_unref(layout);
            image.setFont(font);
            image.setFontColor(kBlackCColor);
            image.drawString(name.second, CRect(style ? 210 : 4, top, 420, top + 24), kLeftText, true);
            top += 24;
        }
        font->forget();
    }
    ASSERT_TRUE(image.savePNG(shotPath("font-coverage")));
}
