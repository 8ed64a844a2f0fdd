// The texts of the bitmap-box family's name globals, and the template
// instances of the editor's bitmap widgets, compiled here once so that a
// template error shows with the skin code.
#include "skin/BitmapBoxNames.h"

#include "skin/BitmapBox.h"
#include "skin/GenericIconTag.h"
#include "skin/GlowingItem.h"

const char NextPresetButtonName[] = "NextPresetButton";
const char PreviousPresetButtonName[] = "PreviousPresetButton";
const char OnlineButtonName[] = "OnlineButton";
const char PresetImportButtonName[] = "ImportButton";
const char PresetUploadButtonName[] = "UploadButton";
const char ConfigButtonName[] = "ConfigButton";
const char InfoButtonName[] = "InfoButton";
const char ClearSearchButtonName[] = "ClearSearchButton";
const char SearchSorteModeButtonName[] = "SearchSortModeButton";
const char GlobalLevelControlName[] = "GlobalLevel";
const char TrashIconName[] = "TrashIcon";
const char FavoritesIconName[] = "FavoritesIcon";
const char ShopCartIconName[] = "ShopCartIcon";
const char InfoPanelIconName[] = "InfoPanel.icon";
const char ConfigCloseButtonName[] = "Options.ConfigCloseButton";
const char AvailableSynthsBoxName[] = "Options.AvailableSynthsBox";
const char ContextSearchResultBoxName[] = "ContextSearchResultBox";
const char ExpandButtonName[] = "ContextSearchResultList.expandButton";
const char NewUserTagButtonClassName[] = "NewUserTagButton";
const char PresetSearchResultBoxName[] = "PresetSearchResultBox";

namespace Vantor {
template class BitmapBox<NextPresetButtonName>;
template class GlowingItem<BitmapBox<OnlineButtonName>>;
template class GlowingItem<BitmapBox<InfoPanelIconName>>;
} // namespace Vantor
template class GenericIconTag<Vantor::BitmapBox<TrashIconName>>;
