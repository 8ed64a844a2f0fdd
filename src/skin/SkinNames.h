// The name globals of the vector-box family: each text is a skin class and
// the prefix of its keys; its address is the template argument of the
// widget classes built on it.
#pragma once

extern const char CurrentPresetNameDisplayerName[];      // "CurrentPresetNameDisplayer"
extern const char CurrentPresetPriceDisplayerName[];     // "CurrentPresetPriceDisplayer"
extern const char HelpBoxName[];                          // "HelpBox"
extern const char DragBoxName[];                          // "DragBox"
extern const char TextLinkName[];                         // "TextLink"
extern const char BuyBoxTextName[];                       // "BuyBoxText"
extern const char PresetBankSlotName[];                   // "PresetsBank.Slot"
extern const char UserKeyTextBoxClassName[];              // "Options.UserKeyTextBox"
extern const char DesignerKeyTextBoxClassName[];          // "Options.DesignerKeyTextBox"
extern const char AutosortCheckBoxClassName[];            // "Options.AutosortCheckBox"
extern const char AutoUpdateCheckBoxClassName[];          // "Options.AutoupdateCheckBox"
extern const char PresetBrowserTextSearchBoxClassName[];  // "TextSearchBox"
extern const char PresetBrowserSearchPageButtonClassName[];  // "PageButton"
extern const char RealtimeSynthInfoName[];                // "RealtimeSynthInfo"
