// Kel's default skin as the install step lays it out: "skin.properties" and
// "colors.properties" (compiled in from platforms/linux/skin/) and the bitmaps
// those keys name, drawn here with the toolkit in the colours of
// "colors.properties", so that a change of colour or size is made in one
// place and the next install draws it.
#pragma once

#include <string>

namespace DefaultSkin {

// Writes the two property files and every bitmap into folder (ending "/";
// created when absent). False with a reason in error on the first failure.
bool write(const std::string& folder, std::string& error);

} // namespace DefaultSkin
