// The texts of the panel, label and slider name globals, and the template
// instances of the about, message and options windows, compiled here once so
// that a template error shows with the skin code.
#include "skin/PanelNames.h"

#include "skin/ObjectWithTitle.h"
#include "skin/OptionsTitleClass.h"
#include "skin/Panel.h"
#include "skin/SkinNames.h"
#include "skin/Slider.h"
#include "skin/StaticText.h"
#include "skin/TextEditVectorBox.h"
#include "skin/VectorCheckBox.h"

// Defines the name arrays, whose text prefixes skin keys and whose addresses select template
// instances, then instantiates widget templates on them. The extern declarations in the included
// header give these const arrays external linkage; without them each would be local to this source
// file and other users would not link.
const char InfoPanelName[] = "InfoPanel";
// The dot nests this class under the panel's keys: the text's spacing is read from
// "InfoPanel.text.hspace" and "InfoPanel.text.vspace".
const char InfoPanelNameText[] = "InfoPanel.text";
const char InfoPanelTitleText[] = "InfoPanel.Title";
const char MsgPanelName[] = "MsgPanel";
const char MsgPanelNameTextClassName[] = "MsgPanel.text";
const char MsgPanelTitleClassName[] = "MsgPanel.Title";
const char PresetBrowserConfigWindowClassName[] = "Options";
// This class is shared by the titles of all the titled widgets below; a title's wording and
// rectangle come from the keys of the widget it belongs to.
const char OptionsTitleClassName[] = "Options.Title";
const char CreditsDisplayerClassName[] = "Options.CreditsDisplayer";
const char AvailableSynthsPanelName[] = "Options.AvailableSynthsPanel";
const char BandwidthSliderClassName[] = "Options.BandwidthSlider";
const char RefreshRateSliderClassName[] = "Options.RefreshRateSlider";
const char ControlSliderClassName[] = "ControlSlider";

namespace Vantor {
template class Panel<InfoPanelName>;
template class MultiLineText<InfoPanelNameText, InfoPanelTitleText>;
// Explicit instantiation covers this class's own members; the base Panel<MsgPanelName> and its
// text class are instantiated only as far as they are used.
template class GenericMessagePanel<MsgPanelName, MsgPanelNameTextClassName, MsgPanelTitleClassName>;
template class Panel<PresetBrowserConfigWindowClassName>;
template class Slider<ControlSliderClassName>;
template class ObjectWithTitle<Panel<AvailableSynthsPanelName>, OptionsTitleClass>;
template class ObjectWithTitle<StaticText<CreditsDisplayerClassName>, OptionsTitleClass>;
template class ObjectWithTitle<VectorCheckBox<AutosortCheckBoxClassName>, OptionsTitleClass>;
template class ObjectWithTitle<VectorCheckBox<AutoUpdateCheckBoxClassName>, OptionsTitleClass>;
template class ObjectWithTitle<TextEditVectorBox<UserKeyTextBoxClassName>, OptionsTitleClass>;
template class ObjectWithTitle<TextEditVectorBox<DesignerKeyTextBoxClassName>, OptionsTitleClass>;
// Each slider has its own name array and so its own title keys, here
// "Options.BandwidthSlider.title".
template class ObjectWithTitle<Slider<BandwidthSliderClassName>, OptionsTitleClass>;
template class ObjectWithTitle<Slider<RefreshRateSliderClassName>, OptionsTitleClass>;
} // namespace Vantor
