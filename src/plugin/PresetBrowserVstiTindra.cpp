// The plug-in instance's answers to Tindra, the outside host: no keyboard,
// no sizing of its own, and three colours of the current skin for the host's
// frame.
#include "plugin/PresetBrowserVsti.h"

#include "toolkit/GuiProperties.h"

#include <Poco/Exception.h>
#include <Poco/Logger.h>

#include <algorithm>

namespace {

VstInt32 packed(const VSTGUI::CColor& color)
{
    return static_cast<VstInt32>(static_cast<Poco::UInt32>(color.red) << 16 |
                                 static_cast<Poco::UInt32>(color.green) << 8 | color.blue);
}

} // namespace

bool PresetBrowserVsti::wantsKeyboard()
{
    return false;
}

bool PresetBrowserVsti::sizeQuery()
{
    return false;
}

bool PresetBrowserVsti::getTindraColors(VstInt32* colors)
{
    static const char* const keys[] = {"Options.Title.textColor", "ControlSlider.fillColor",
                                       "InfoPanel.backgroundColor"};
    try {
        const Vantor::GuiProperties* skin = Vantor::GuiProperties::instance();
        VstInt32 read[3];
        for (int i = 0; i < 3; ++i)
            read[i] = packed(skin->getColor(keys[i], VSTGUI::kBlackCColor));
        std::copy(read, read + 3, colors);
        return true;
    } catch (const Poco::Exception& e) {
        Poco::Logger::get("Kel").error("*** PresetBrowserVsti::getTindraColors: " + e.displayText());
        return false;
    }
}
