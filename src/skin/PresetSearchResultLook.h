// The looks of the search-result boxes (skin class "PresetSearchResultBox"):
// - the background bitmaps, the bitmap box's records of the default and
//   hover looks (Box::Properties);
// - the text records of an ordinary and of the selected result
//   (Text<VARIANT_NONE>, Text<VARIANT_SELECTED>): the colours of the preset
//   name, the synth's name, the stars up to the rating, above it and under
//   the pointer, the progress message and the price, and the name's font.
//
// Every text field is required; the selected record takes the plain key's
// value for each key of its own that is absent ("foregroundColor.selected",
// else "foregroundColor"). Records are built at their first use and live
// until the skin objects are drained. GUI thread only.
#pragma once

#include "platform/gui/CColor.h"
#include "platform/gui/CFontDesc.h"
#include "skin/BitmapBox.h"
#include "skin/BitmapBoxNames.h"
#include "skin/SkinRecord.h"

namespace Vantor {

struct PresetSearchResultTextProperties {
    VSTGUI::CColor foregroundColor = VSTGUI::kWhiteCColor;
    VSTGUI::CColor synthForegroundColor = VSTGUI::kWhiteCColor;
    VSTGUI::CColor starRatingsOnColor = VSTGUI::kWhiteCColor;
    VSTGUI::CColor starRatingsOffColor = VSTGUI::kWhiteCColor;
    VSTGUI::CColor starRatingsEnteredColor = VSTGUI::kWhiteCColor;
    VSTGUI::CColor infoMessageForegroundColor = VSTGUI::kWhiteCColor;
    VSTGUI::CColor priceForegroundColor = VSTGUI::kWhiteCColor;
    VSTGUI::CFontDesc* font = nullptr;
};

struct PresetSearchResultLook {
    using Box = BitmapBox<PresetSearchResultBoxName>;
    using Reader = NamedObject<PresetSearchResultBoxName>;

    // V is VARIANT_NONE or VARIANT_SELECTED.
    template <const char* V>
    struct Text : PresetSearchResultTextProperties, SkinRecord<Text<V>> {
        Text()
        {
            foregroundColor = Reader::readColor<V>("foregroundColor");
            synthForegroundColor = Reader::readColor<V>("synthForegroundColor");
            infoMessageForegroundColor = Reader::readColor<V>("infoMessage.foregroundColor");
            starRatingsOnColor = Reader::readColor<V>("starRatings.onColor");
            starRatingsOffColor = Reader::readColor<V>("starRatings.offColor");
            starRatingsEnteredColor = Reader::readColor<V>("starRatings.enteredColor");
            priceForegroundColor = Reader::readColor<V>("priceForegroundColor");
            font = Reader::readFont<V>("font");
        }
        ~Text() { font->forget(); }
        Text(const Text&) = delete;
        Text& operator=(const Text&) = delete;
    };
};

} // namespace Vantor
