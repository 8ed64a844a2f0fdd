// Skins written as tables of keys, and skin records written as text, for
// tests that read every key of a skin class: a skin without one key or with
// other values, the reader of the class a key belongs to, the checks of
// absent and malformed keys, and the fields of box, font, label and slider
// records in one line.
#pragma once

#include "GuiFixtures.h"
#include "platform/gui/CFontDesc.h"
#include "skin/BitmapBox.h"
#include "skin/Slider.h"
#include "skin/StaticText.h"
#include "skin/TextVectorBox.h"
#include "support/SkinFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

// One line of a skin, and whether a skin without it is refused.
struct SkinLine {
    const char* key;
    const char* value;
    bool required;
};

// The skin text of lines, without the line of skipKey, with the values of
// values in place of theirs and the keys of values that lines lack added.
inline std::string skinText(const std::vector<SkinLine>& lines, const std::string& skipKey = "",
                            const std::map<std::string, std::string>& values = {})
{
    std::string text;
    for (const SkinLine& line : lines) {
        if (line.key == skipKey)
            continue;
        auto replaced = values.find(line.key);
        text += std::string(line.key) + " = " + (replaced == values.end() ? line.value : replaced->second) + "\n";
    }
    for (const auto& value : values)
        if (text.find(value.first + " = ") == std::string::npos)
            text += value.first + " = " + value.second + "\n";
    return text;
}

// Readers of the records of skin classes, by class name.
using SkinClassReaders = std::map<std::string, std::function<std::string()>>;

// The reader of the class key belongs to: the longest class name it starts with.
inline const std::function<std::string()>& readerOf(const SkinClassReaders& readers, const std::string& key)
{
    static const std::function<std::string()> none = [] { return std::string("no class"); };
    const std::function<std::string()>* found = &none;
    size_t length = 0;
    for (const auto& reader : readers)
        if (key.compare(0, reader.first.size() + 1, reader.first + ".") == 0 && reader.first.size() > length) {
            found = &reader.second;
            length = reader.first.size();
        }
    return *found;
}

// Each key of lines left out in turn: the reader of its class names the
// key when it is required, and misses nothing when it is not.
inline void expectRequiredKeysNamed(const std::vector<SkinLine>& lines, const SkinClassReaders& readers,
                                    const std::string& colors = "")
{
    for (const SkinLine& line : lines) {
        SkinFolder skin(skinText(lines, line.key), colors);
        std::string outcome = readOutcome(readerOf(readers, line.key));
        if (line.required)
            EXPECT_EQ(std::string("Not found: ") + line.key, outcome);
        else
            EXPECT_EQ(std::string::npos, outcome.find("Not found")) << line.key << ": " << outcome;
    }
}

// A key of a skin given another value, and what the reader of its class gives.
struct SkinValueCase {
    const char* key;
    const char* value;
    const char* expected;
};

inline void expectOutcomes(const std::vector<SkinLine>& lines, const SkinClassReaders& readers,
                           const std::vector<SkinValueCase>& cases, const std::string& colors = "")
{
    for (const SkinValueCase& c : cases) {
        SkinFolder skin(skinText(lines, "", {{c.key, c.value}}), colors);
        EXPECT_EQ(c.expected, readOutcome(readerOf(readers, c.key))) << c.key << " = " << c.value;
    }
}

// "Face-size-style".
inline std::string fontText(const VSTGUI::CFontDesc* font)
{
    return font->getName() + "-" + std::to_string(static_cast<int>(font->getSize())) + "-" +
           std::to_string(font->getStyle());
}

// Border, background and foreground colour, border width, radius.
inline std::string boxText(const Vantor::VectorBoxProperties* p)
{
    return colorText(p->borderColor) + " " + colorText(p->backgroundColor) + " " + colorText(p->foregroundColor) +
           " " + std::to_string(p->borderWidth) + " " + std::to_string(p->radius);
}

inline std::string labelText(const Vantor::StaticTextProperties* p)
{
    return fontText(p->font) + " " + colorText(p->textColor) + " " + colorText(p->backgroundColor);
}

inline std::string sliderText(const Vantor::SliderProperties* p)
{
    return colorText(p->borderColor) + " " + colorText(p->backgroundColor) + " " + colorText(p->fillColor) + " " +
           colorText(p->handleBorderColor) + " " + colorText(p->handleBackgroundColor) + " " + fontText(p->font) +
           " " + colorText(p->textColor);
}

// The box records of N for the variants V, in that order, built when absent.
template <const char* N, const char*... V>
std::string boxRecords()
{
    std::string text;
    for (const Vantor::VectorBoxProperties* p : {static_cast<const Vantor::VectorBoxProperties*>(
             Vantor::VectorBox<N>::template Properties<V>::get())...})
        text += (text.empty() ? "" : " | ") + boxText(p);
    return text;
}

// The box records, then the fonts, of the text box N for the variants V.
template <const char* N, const char*... V>
std::string textBoxRecords()
{
    std::string text = boxRecords<N, V...>() + " |";
    for (const VSTGUI::CFontDesc* font : {Vantor::TextVectorBox<N>::template Properties<V>::get()->font...})
        text += " " + fontText(font);
    return text;
}

// "WxH" of a bitmap, "none" for none.
inline std::string bitmapText(const CBitmapEx* bitmap)
{
    if (!bitmap)
        return "none";
    return std::to_string(static_cast<int>(bitmap->getWidth())) + "x" +
           std::to_string(static_cast<int>(bitmap->getHeight()));
}

// The background bitmaps of the bitmap box N for the variants V.
template <const char* N, const char*... V>
std::string bitmapRecords()
{
    std::string text;
    for (const CBitmapEx* bitmap : {Vantor::BitmapBox<N>::template Properties<V>::get()->backgroundBitmap...})
        text += (text.empty() ? "" : " | ") + bitmapText(bitmap);
    return text;
}

// The default and hover records of the label N.
template <const char* N>
std::string labelRecords()
{
    using L = Vantor::StaticText<N>;
    return labelText(L::template Properties<Vantor::VARIANT_NONE>::get()) + " | " +
           labelText(L::template Properties<Vantor::VARIANT_HOVER>::get());
}

// The shared record, then the default and hover records, of the slider N.
template <const char* N>
std::string sliderRecords()
{
    using S = Vantor::Slider<N>;
    const Vantor::SliderGlobalProperties* shared = S::GlobalProperties::get();
    std::string sizes = pointText(shared->handleSize) + " " + pointText(shared->size);
    return sliderText(S::template Properties<Vantor::VARIANT_NONE>::get()) + " | " +
           sliderText(S::template Properties<Vantor::VARIANT_HOVER>::get()) + " | " + sizes;
}
