/*
 * Fills a SwitchHome's database with a fixed set of tagged presets and then writes the default
 * skin. The constructor walks the ids of presets() in order: the position in that list decides
 * synth, image, instrument, author and name, while comparisons with the id add the exceptions such
 * as prices, payment key, bank and user tags. All rows go through one batch, committed before the
 * skin is laid out. The static lists serve both the constructor and the tests, so the expectations
 * and the data have one source.
 */
#include "support/EditorHome.h"

#include "DefaultSkin.h"

#include <stdexcept>

namespace {

const char* const karsPath = "/usr/lib/vst/Kars-vst.so";

// What sets one preset apart from the others of its group.
struct Extra {
    // The defaults describe a free service preset that is neither bought nor the user's own.
    int price = 0;
    const char* paymentKey = "";
    bool mine = false;
    std::vector<Poco::UInt32> tags;
};

} // namespace

std::vector<Poco::UInt32> EditorHome::presets()
{
    std::vector<Poco::UInt32> ids;
    // The three ranges 700, 715 and 730 follow on without a gap, so one loop covers 700..741,
    // which is 42 ids; the local ones make 45. The constructor relies on this order, as it groups
    // by position.
    for (Poco::UInt32 id = firstTone; id < firstKars + 12; ++id)
        ids.push_back(id);
    for (Poco::UInt32 id = local; id < local + 3; ++id)
        ids.push_back(id);
    return ids;
}

std::vector<std::pair<Poco::UInt32, std::string>> EditorHome::namedPresets()
{
    // Each name keeps the instrument its position gives: 719 is at position 19, and 19 % 3 is 1, a
    // Lead. Moving a name to another id must keep that match, or name and tag disagree.
    return {{abyss, "Abyss Lead"},
            {firstSoft + 4, "Abend Lead"},
            {firstKars + 2, "Air Pad"},
            {cyrillic, "\xD0\xB2\xD0\xBE\xD0\xBB\xD0\xBD\xD0\xB0 Lead"},          // волна
            {japanese, "\xE5\xA4\x95\xE7\x84\xBC\xE3\x81\x91 Pad"}};               // 夕焼け
}

std::vector<Poco::UInt32> EditorHome::favouritePresets()
{
    return {firstTone, firstTone + 1, firstSoft, firstKars, local};
}

std::vector<Poco::UInt32> EditorHome::trashedPresets()
{
    // These are not among presets(): SwitchHome provides them, and only the trash tag is added
    // here.
    return {SwitchHome::wrongIdPreset, SwitchHome::fakePreset};
}

EditorHome::EditorHome(const std::vector<std::string>& settings) : switches(settings)
{
    DbHome& data = db();
    DbHome::Batch batch(data);
    const auto sqlText = SwitchHome::sqlText;

    // Tags of every type; the synth tags are SwitchHome's.
    struct TagRow {
        Poco::UInt32 id;
        Poco::UInt32 type;
        const char* name;
        int level;
        Poco::UInt32 parent;
    };
    const TagRow tags[] = {
        {bass, 1, "Bass", 0, 0},          {lead, 1, "Lead", 0, 0},         {pad, 1, "Pad", 0, 0},
        {acidBass, 1, "Acid Bass", 1, bass}, {ada, 3, "Ada Lind", 0, 0},   {ben, 3, "Ben Okafor", 0, 0},
        {setBank, 4, "Studio Set", 0, 0}, {looseBank, 4, "Loose Ends", 0, 0}, {warm, 5, "Warm", 0, 0},
        {bright, 5, "Bright", 0, 0},      {liveTag, 10000, "Live", 0, 0},  {draftTag, 10000, "Drafts", 0, 0},
    };
    for (const TagRow& tag : tags)
        data.exec("insert into ATTRIBUTES (ATTRIBUTE_ID, ATTRIBUTE_TYPE_ID, ATTRIBUTE_NAME, ATTRIBUTE_LEVEL, SYSTEM, "
                  "ENABLED, PARENT_ID) values (" + std::to_string(tag.id) + ", " + std::to_string(tag.type) + ", " +
                  sqlText(tag.name) + ", " + std::to_string(tag.level) + ", 0, 4294967295, " +
                  std::to_string(tag.parent) + ")");

    // Three tones, each image made once.
    struct Group {
        Poco::UInt32 synth;
        const char* word;
        std::string image;
        Poco::UInt32 timbre;
    };
    // In the order of presets(), since the loop picks groups[i / 15]: positions 0..14, 15..29 and
    // 30..44. A group's presets all share its one image.
    const Group groups[] = {
        {SwitchHome::testSynth, "Pluck", SwitchHome::parameterImage("KTs1", {0.05f, 1.0f}), bright},
        {SwitchHome::chunkSynth, "Drift",
         SwitchHome::imageOf(PluginHome::testSynthPath("keltestsynth-chunks"), {{0, 0.9f}, {1, 0.3f}}), warm},
        {SwitchHome::kars, "Kars", SwitchHome::imageOf(karsPath, {{2, 0.6f}}), warm},
    };
    const char* const instruments[] = {"Bass", "Lead", "Pad"};
    const Poco::UInt32 instrumentTags[] = {bass, lead, pad};

    const std::vector<Poco::UInt32> ids = presets();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const Poco::UInt32 id = ids[i];
        const Group& group = groups[i / 15];
        Extra extra;
        // Position 7, for instance, is a Lead (7 % 3 = 1) by Ben (7 is odd).
        extra.tags = {instrumentTags[i % 3], i % 2 ? ben : ada, group.timbre};
        // Multiples of 6 are multiples of 3 as well, so the sub-tag falls only on presets that
        // already carry its parent, Bass. Positions 0, 6 and so on to 42 make eight of them.
        if (i % 6 == 0)
            extra.tags.push_back(acidBass);
        if (id == mine)
            extra.mine = true;
        if (id == forSale)
            extra.price = 5;
        if (id == inCart) {
            extra.price = 8;
            extra.tags.push_back(cart);
        }
        if (id == bought) {
            extra.price = 5;
            extra.paymentKey = "pk-706";
        }
        if (id >= firstInSet && id < firstInSet + 4) {
            extra.price = 3;
            extra.tags.push_back(setBank);
        }
        // 720..722, directly after the set's four presets, so no preset has both bank tags.
        if (id >= firstInSet + 4 && id < firstInSet + 7)
            extra.tags.push_back(looseBank);
        // The user tags overlap on purpose of the data: 701 has both, 702 only Live and 731 only
        // Drafts.
        if (id == firstTone + 1 || id == firstTone + 2)
            extra.tags.push_back(liveTag);
        if (id == firstTone + 1 || id == firstKars + 1)
            extra.tags.push_back(draftTag);
        for (Poco::UInt32 favourite : favouritePresets())
            if (id == favourite)
                extra.tags.push_back(favourites);
        // Kel's own marks of the user's presets: local ones, and service
        // presets the user uploaded.
        if (id >= 0x80000000u)
            extra.tags.push_back(20004);
        else if (extra.mine)
            extra.tags.push_back(20003);

        // Numbers restart at 1 in each group and are padded to two digits: position 1 is "Pluck
        // Lead 02", position 15 "Drift Bass 01", position 44 "Kars Pad 15".
        const std::string number = std::to_string(i % 15 + 1);
        std::string name = std::string(group.word) + " " + instruments[i % 3] + " " +
                           (number.size() < 2 ? "0" : "") + number;
        for (const auto& named : namedPresets())
            if (named.first == id)
                name = named.second;
        SwitchHome::insertPreset(data, SwitchHome::PresetRow{id, name.c_str(), group.synth, group.image, id,
                                                             extra.price, extra.paymentKey});
        // Must follow insertPreset(), as an update before it would find no row to change.
        if (extra.mine)
            data.exec("update ITEMS set MINE=1 where ITEM_ID=" + std::to_string(id));
        for (Poco::UInt32 tag : extra.tags)
            data.exec("insert into ATTRIBUTES_MAP (ITEM_ID, ATTRIBUTE_ID) values (" + std::to_string(id) + ", " +
                      std::to_string(tag) + ")");
    }
    // The set's price, 12, equals its four presets at 3 each, and its synth is the one that
    // 716..719 belong to. Keep these in step with the loop above.
    data.exec("insert into SETS (ATTRIBUTE_ID, SET_ID, SYNTH_ID, DESIGNER_ID, MINE, PRICE) values (" +
              std::to_string(setBank) + ", " + std::to_string(set) + ", " + std::to_string(SwitchHome::chunkSynth) +
              ", 1, 0, 12)");
    for (Poco::UInt32 id : trashedPresets())
        data.exec("insert into ATTRIBUTES_MAP (ITEM_ID, ATTRIBUTE_ID) values (" + std::to_string(id) + ", " +
                  std::to_string(trash) + ")");
    batch.commit();

    std::string error;
    // Throwing here makes a test stop with the reason instead of running without a skin.
    if (!DefaultSkin::write(skinFolder(), error))
        throw std::runtime_error("cannot lay out the default skin: " + error);
}
