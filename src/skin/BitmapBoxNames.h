// The name globals of the bitmap-box family: each text is a skin class and
// the prefix of its keys; its address is the template argument of the widget
// classes built on it.
#pragma once

extern const char NextPresetButtonName[];          // "NextPresetButton"
extern const char PreviousPresetButtonName[];      // "PreviousPresetButton"
extern const char OnlineButtonName[];              // "OnlineButton"
extern const char PresetImportButtonName[];        // "ImportButton"
extern const char PresetUploadButtonName[];        // "UploadButton"
extern const char ConfigButtonName[];              // "ConfigButton"
extern const char InfoButtonName[];                // "InfoButton"
extern const char ClearSearchButtonName[];         // "ClearSearchButton"
extern const char SearchSorteModeButtonName[];     // "SearchSortModeButton"
extern const char GlobalLevelControlName[];        // "GlobalLevel"
extern const char TrashIconName[];                 // "TrashIcon"
extern const char FavoritesIconName[];             // "FavoritesIcon"
extern const char ShopCartIconName[];              // "ShopCartIcon"
extern const char InfoPanelIconName[];             // "InfoPanel.icon"
extern const char ConfigCloseButtonName[];         // "Options.ConfigCloseButton"
extern const char AvailableSynthsBoxName[];        // "Options.AvailableSynthsBox"
extern const char ContextSearchResultBoxName[];    // "ContextSearchResultBox"
extern const char ExpandButtonName[];              // "ContextSearchResultList.expandButton"
extern const char NewUserTagButtonClassName[];     // "NewUserTagButton"
extern const char PresetSearchResultBoxName[];     // "PresetSearchResultBox"
