// The home of the editor tests: a SwitchHome (the test instruments, Kars and
// Nekobi with preset files) plus 45 presets over three synths, laid out as
// the program writes them, tags of every attribute type, the store's rows,
// and the default skin in the settings folder's "skins/default/", drawn by
// the code kel-setup runs. Building it creates no Kel singleton.
//
//   EditorHome home;
//   RecordingHost host;
//   AEffect* effect = home.home().createInstance(host);
//
// The 45 presets, 15 per synth, all enabled and found by the default search:
//   700..714  keltestsynth ('KTs1', parameters): short and loud, release 0.05, level 1
//   715..729  keltestsynth-chunks ('KTs2', a chunk): long and soft, release 0.9, level 0.3
//   730..741  Kars, volume 0.6, and the three local Kars presets local..local+2
// Names are the synth's word, the instrument and the number ("Pluck Lead
// 02"), except namedPresets: words starting with "a" and "ab", a Cyrillic
// and a Japanese one. Store: mine (uploaded, 703), for sale (704, 705), bought (706), a set of
// 716..719 with its bank tag, the cart holding 705. Favourites, trash and
// the user tags as the constants below say; the trash holds two of
// SwitchHome's presets (wrongIdPreset, fakePreset), so that the default
// search lists no preset that cannot load.
#pragma once

#include "support/SwitchHome.h"

#include <Poco/Types.h>

#include <string>
#include <utility>
#include <vector>

class EditorHome {
public:
    // Presets.
    static constexpr Poco::UInt32 firstTone = 700;     // 15 on SwitchHome::testSynth
    static constexpr Poco::UInt32 firstSoft = 715;     // 15 on SwitchHome::chunkSynth
    static constexpr Poco::UInt32 firstKars = 730;     // 12 on SwitchHome::kars
    static constexpr Poco::UInt32 local = 0x80000100u; // 3 local Kars presets, mine
    static constexpr Poco::UInt32 mine = 703;          // a service preset the user uploaded
    static constexpr Poco::UInt32 forSale = 704;       // price 5, not bought
    static constexpr Poco::UInt32 inCart = 705;        // price 8, not bought, in the cart
    static constexpr Poco::UInt32 bought = 706;        // price 5, payment key
    static constexpr Poco::UInt32 firstInSet = 716;    // 716..719: the set's presets, price 3 each
    static constexpr Poco::UInt32 abyss = 707;         // "Abyss Lead", a keltestsynth preset
    static constexpr Poco::UInt32 cyrillic = 734;      // a Kars preset named in Cyrillic
    static constexpr Poco::UInt32 japanese = 735;      // a Kars preset named in Japanese

    // Tags, one type after another.
    static constexpr Poco::UInt32 bass = 800;          // instrument
    static constexpr Poco::UInt32 lead = 801;          // instrument
    static constexpr Poco::UInt32 pad = 802;           // instrument
    static constexpr Poco::UInt32 acidBass = 803;      // instrument, sub-tag of bass (level 1)
    static constexpr Poco::UInt32 ada = 810;           // author
    static constexpr Poco::UInt32 ben = 811;           // author
    static constexpr Poco::UInt32 setBank = 820;       // bank of the set
    static constexpr Poco::UInt32 looseBank = 821;     // bank without a set (720..722)
    static constexpr Poco::UInt32 warm = 830;          // timbre
    static constexpr Poco::UInt32 bright = 831;        // timbre
    static constexpr Poco::UInt32 liveTag = 30000;     // user tag
    static constexpr Poco::UInt32 draftTag = 30001;    // user tag
    static constexpr Poco::UInt32 favourites = 20000;
    static constexpr Poco::UInt32 trash = 20005;
    static constexpr Poco::UInt32 cart = 20006;
    static constexpr Poco::UInt32 set = 900;           // SET_ID of the set over setBank, price 12

    // settings: "key: value" lines for the settings file.
    explicit EditorHome(const std::vector<std::string>& settings = {});

    PluginHome& home() { return switches.home; }
    DbHome& db() { return switches.home.db(); }
    std::string skinFolder() { return db().folder() + "skins/default/"; }

    // The 45 presets, in id order (the local ones last).
    static std::vector<Poco::UInt32> presets();
    // The presets whose names break the pattern, with their names.
    static std::vector<std::pair<Poco::UInt32, std::string>> namedPresets();
    // Who carries a tag, in id order.
    static std::vector<Poco::UInt32> favouritePresets();
    static std::vector<Poco::UInt32> trashedPresets();

    SwitchHome switches;
};
