// The presets of a stand-in service's catalogue, read straight from its
// tables: what the demo catalogue holds, for the tests that check its images.
#pragma once

#include <cstdint>
#include <map>
#include <string>

class KelPresetService;

struct CataloguePreset {
    std::string synth;           // the catalogue's synth id
    std::string name;
    std::string crc;
    std::string image;           // the preset's FXP image, as stored
    std::int32_t uniqueId = 0;   // the synth's unique ID
};

// Every preset of service's catalogue by id.
std::map<std::string, CataloguePreset> cataloguePresets(KelPresetService& service);
