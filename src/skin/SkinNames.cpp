// The texts of the vector-box family's name globals, and the template
// instances that only the editor's widgets will use, compiled here once so
// that a template error shows with the skin code.
#include "skin/SkinNames.h"

#include "skin/AdjustingTextVectorBox.h"
#include "skin/GenericHelpBox.h"
#include "skin/TextEditVectorBox.h"
#include "skin/TextVectorBox.h"

const char CurrentPresetNameDisplayerName[] = "CurrentPresetNameDisplayer";
const char CurrentPresetPriceDisplayerName[] = "CurrentPresetPriceDisplayer";
const char HelpBoxName[] = "HelpBox";
const char DragBoxName[] = "DragBox";
const char TextLinkName[] = "TextLink";
const char BuyBoxTextName[] = "BuyBoxText";
const char PresetBankSlotName[] = "PresetsBank.Slot";
const char UserKeyTextBoxClassName[] = "Options.UserKeyTextBox";
const char DesignerKeyTextBoxClassName[] = "Options.DesignerKeyTextBox";
const char AutosortCheckBoxClassName[] = "Options.AutosortCheckBox";
const char AutoUpdateCheckBoxClassName[] = "Options.AutoupdateCheckBox";
const char PresetBrowserTextSearchBoxClassName[] = "TextSearchBox";
const char PresetBrowserSearchPageButtonClassName[] = "PageButton";
const char RealtimeSynthInfoName[] = "RealtimeSynthInfo";

namespace Vantor {
template class TextVectorBox<HelpBoxName>;
template class GenericHelpBox<HelpBoxName>;
template class TextEditVectorBox<CurrentPresetNameDisplayerName>;
template class TextVectorBox<PresetBrowserSearchPageButtonClassName>;
template class TextEditVectorBox<PresetBrowserTextSearchBoxClassName>;
template class VectorBox<RealtimeSynthInfoName>;
template class VectorBox<AutosortCheckBoxClassName>;
template class AdjustingTextVectorBox<TextLinkName>;
template class AdjustingTextVectorBox<BuyBoxTextName>;
} // namespace Vantor
