// Kel's skin as the kel-play tests read it to drive and check the editor:
// the rectangles of skin keys (points for the actions), the colours they
// name, and the pixels of the PNG shots kel-play takes.
#pragma once

#include "support/PngPicture.h"

#include <Poco/String.h>
#include <Poco/Util/PropertyFileConfiguration.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

using SkinProperties = Poco::AutoPtr<Poco::Util::PropertyFileConfiguration>;

// The keys of a skin folder's (ending with "/") file name.
inline SkinProperties skinProperties(const std::string& skinFolder, const std::string& name = "skin.properties")
{
    return new Poco::Util::PropertyFileConfiguration(skinFolder + name);
}

// The pair "AxB" of a skin key (a position or a size).
inline void skinPair(const Poco::Util::AbstractConfiguration& skin, const std::string& key, int& a, int& b)
{
    const std::string value = skin.getString(key);
    a = std::stoi(value.substr(0, value.find('x')));
    b = std::stoi(value.substr(value.find('x') + 1));
}

// The centre of the result list's first box, as the point of an action.
inline std::string firstResultPoint(const Poco::Util::AbstractConfiguration& skin)
{
    int left = 0, top = 0, width = 0, height = 0;
    skinPair(skin, "PresetSearchResultList.position", left, top);
    skinPair(skin, "PresetSearchResultBox.size", width, height);
    return std::to_string(left + width / 2) + " " + std::to_string(top + height / 2);
}

// The colour a skin key names through "colors.properties": 0xRRGGBB and its
// opacity (0..255).
inline void skinColour(const std::string& skinFolder, const std::string& key, std::uint32_t& colour, unsigned& alpha)
{
    const SkinProperties skin = skinProperties(skinFolder);
    const SkinProperties colours = skinProperties(skinFolder, "colors.properties");
    const std::string hex = colours->getString(Poco::toUpper(skin->getString(key))).substr(1);
    colour = static_cast<std::uint32_t>(std::stoul(hex.substr(0, 6), nullptr, 16));
    alpha = hex.size() == 8 ? static_cast<unsigned>(std::stoul(hex.substr(6), nullptr, 16)) : 255;
}
