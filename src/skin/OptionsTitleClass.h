// The title label of every titled widget of the options window: a
// self-sizing label of the skin class "Options.Title".
#pragma once

#include "skin/PanelNames.h"
#include "skin/StaticText.h"

class OptionsTitleClass : public Vantor::AutosizedStaticText<OptionsTitleClassName> {
public:
    using AutosizedStaticText::AutosizedStaticText;
};
