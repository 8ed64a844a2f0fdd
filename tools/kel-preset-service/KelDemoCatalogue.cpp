// The demo catalogue of the stand-in service (see KelDemoCatalogue.h).
//
// Ids: synths (and their type-2 tags) 101 and 102, other tags 2xx-5xx by
// type, presets from 1001, sets 1 and 2, asset 1. They stay below the
// client's local ranges (synths from 10000, fixed tags from 20000).
#include "kel-preset-service/KelDemoCatalogue.h"

#include "kel-preset-service/KelCatalogueQuery.h"
#include "kel-preset-service/KelPresetService.h"

#include "core/Synth.h"

#include <Poco/Exception.h>
#include <Poco/Logger.h>

#include <cstring>
#include <initializer_list>
#include <zlib.h>

namespace {

// Seven four-byte fields and the name make the header: 7 * 4 + 28 = 56 bytes. fxpImage writes that
// layout and presetCrc skips it, so a change to one side must reach the other.
constexpr std::size_t fxpHeaderSize = 56;
constexpr std::size_t fxpNameSize = 28;
// The service's chunk size: assets travel in chunks of 1 MiB, the last one
// shorter, as every client and uploader expects.
constexpr std::size_t assetChunkSize = 1048576;
// Two and a half chunks, 2621440 bytes, so that the asset splits into two full chunks and a
// shorter last one of 524288 bytes.
constexpr std::size_t assetSize = 2 * assetChunkSize + assetChunkSize / 2;
// Timestamps of a fixed moment, so that the demo's bytes never change; the
// presets follow one another a minute apart, which orders their download.
constexpr long long baseTime = 1700000000;

// The parameter count must not exceed 8: insertDemo copies that many floats out of
// DemoPreset::parameters.
struct DemoSynth {
    int id;
    const char* name;
    const char* fxId;
    // For Nekobi, "2,3,..." ties user control 0 to parameter 2, Cutoff, and control 1 to parameter
    // 3, Resonance.
    const char* controls; // user control i -> plug-in parameter
    int parameters;       // the instrument's parameter count
};

const DemoSynth synths[] = {
    {101, "Kars", "DKrs", "0,1,2", 3},             // Sustain, Release, Volume
    {102, "Nekobi", "DNek", "2,3,4,5,6,1,0,7", 8}, // Cutoff and Resonance first
};

// Handles exactly two synths: any id other than the first one's yields the second, so a further
// synth needs a real search here.
const DemoSynth& synthOf(int id)
{
    return id == synths[0].id ? synths[0] : synths[1];
}

// The position decides the id, since insertDemo numbers these from 1: Instrument is 1, Synth 2,
// Bank 4. The type column of the tags below relies on this order.
const char* const tagTypes[] = {"Instrument", "Synth", "Author", "Bank", "Timbre"};

// Presets and sets refer to tags by plain number and nothing here checks that the number exists,
// so an id changed in the table must be changed there too.
struct DemoTag {
    int id;
    int type;
    const char* name;
    int synth; // a bank's synth; 0 for tags of every synth
};

const DemoTag tags[] = {
    {101, 2, "Kars", 0},
    {102, 2, "Nekobi", 0},
    {201, 1, "Bass", 0},
    {202, 1, "Lead", 0},
    {203, 1, "Plucked", 0},
    {204, 1, "Bells", 0},
    {205, 1, "Sound FX", 0},
    {301, 3, "Mara Lind", 0},
    {302, 3, "Tomo Aki", 0},
    {303, 3, "Ines Varga", 0},
    {401, 4, "Kars Essentials", 101},
    {402, 4, "Acid Lines", 102},
    {403, 4, "Nekobi Basics", 102},
    {501, 5, "Warm", 0},
    {502, 5, "Bright", 0},
    {503, 5, "Dark", 0},
    {504, 5, "Squelchy", 0},
    {505, 5, "Soft", 0},
};

// The bank is the id of a type-4 tag, and the synth repeats the one that tag names; the two tables
// have to agree.
struct DemoSet {
    int id;
    int bank;
    int synth;
    // Acid Lines shows the saving: its eight presets at 4 each come to 32, the set costs 25.
    int price;
};

// Kars Essentials is given away; Acid Lines costs less than its presets do
// one by one.
const DemoSet sets[] = {{1, 401, 101, 0}, {2, 402, 102, 25}};

// A row has no id of its own. insertDemo numbers the rows in table order, so a row put in the
// middle shifts the ids and timestamps of all that follow.
struct DemoPreset {
    int synth;
    const char* name;
    // Kars rows give three values; the remaining five are zero-initialised and never reach the
    // image.
    float parameters[8]; // the synth's count of them is used
    int instrument;
    int author;
    int bank;
    int timbre;
    int price; // 0: free; else a demo-priced preset of that price
    const char* rating;
};

// Kars: Sustain (off/on), Release, Volume.
// Nekobi: Waveform (saw/square), Tuning (0.5 in tune), Cutoff, Resonance,
// Env Mod, Decay, Accent, Volume.
const DemoPreset presets[] = {
    {101, "Nylon Pluck", {0.0f, 0.35f, 0.80f}, 203, 301, 401, 501, 0, "4.2"},
    {101, "Steel Harp", {1.0f, 0.60f, 0.75f}, 203, 301, 401, 502, 0, "4.5"},
    {101, "Glass Bell", {1.0f, 0.90f, 0.70f}, 204, 302, 401, 502, 0, "4.8"},
    {101, "Koto Garden", {0.0f, 0.45f, 0.78f}, 203, 302, 401, 505, 0, "3.9"},
    {101, "Muted Bass", {0.0f, 0.15f, 0.90f}, 201, 301, 401, 503, 0, "4.0"},
    {101, "Music Box", {1.0f, 0.70f, 0.65f}, 204, 303, 401, 505, 0, "4.6"},
    {101, "Rain on Tin", {0.0f, 0.25f, 0.60f}, 205, 303, 401, 502, 0, "3.5"},
    {101, "Long Dulcimer", {1.0f, 0.95f, 0.72f}, 203, 301, 401, 501, 0, "4.1"},
    {101, "Soft Mandolin", {0.0f, 0.40f, 0.55f}, 203, 302, 401, 505, 0, "3.8"},
    {101, "Pizzicato Hall", {0.0f, 0.55f, 0.82f}, 203, 303, 401, 501, 0, "4.3"},
    {101, "Marimba Dust", {1.0f, 0.30f, 0.68f}, 204, 302, 401, 501, 0, "4.4"},
    {101, "Wire Drone", {1.0f, 1.00f, 0.50f}, 205, 301, 401, 503, 0, "3.7"},

    {102, "Acid Rain", {0.0f, 0.50f, 0.35f, 0.85f, 0.80f, 0.40f, 0.70f, 0.75f}, 201, 302, 402, 504, 4, "4.9"},
    {102, "Rubber Bassline", {1.0f, 0.50f, 0.25f, 0.60f, 0.55f, 0.30f, 0.50f, 0.80f}, 201, 302, 402, 501, 4, "4.6"},
    {102, "Squelch Machine", {0.0f, 0.50f, 0.45f, 0.95f, 0.90f, 0.55f, 0.85f, 0.70f}, 201, 301, 402, 504, 4, "4.7"},
    {102, "Night Drive", {1.0f, 0.50f, 0.30f, 0.70f, 0.65f, 0.60f, 0.40f, 0.75f}, 202, 303, 402, 503, 4, "4.4"},
    {102, "Liquid Lead", {0.0f, 0.58f, 0.60f, 0.75f, 0.50f, 0.70f, 0.60f, 0.70f}, 202, 301, 402, 502, 4, "4.5"},
    {102, "Midnight Acid", {0.0f, 0.50f, 0.20f, 0.90f, 0.95f, 0.45f, 0.90f, 0.72f}, 201, 302, 402, 504, 4, "4.8"},
    {102, "Resonant Sweep", {0.0f, 0.50f, 0.50f, 1.00f, 1.00f, 0.80f, 0.75f, 0.65f}, 205, 303, 402, 504, 4, "4.2"},
    {102, "Copper Wire", {1.0f, 0.42f, 0.55f, 0.80f, 0.70f, 0.35f, 0.65f, 0.70f}, 202, 301, 402, 502, 4, "4.3"},
    {102, "Deep Sub", {1.0f, 0.50f, 0.10f, 0.20f, 0.15f, 0.50f, 0.20f, 0.90f}, 201, 303, 403, 503, 0, "4.1"},
    {102, "Square Dance", {1.0f, 0.50f, 0.40f, 0.45f, 0.40f, 0.25f, 0.35f, 0.78f}, 202, 302, 403, 502, 0, "3.9"},
    {102, "Soft Pulse", {1.0f, 0.50f, 0.28f, 0.30f, 0.20f, 0.65f, 0.10f, 0.70f}, 201, 303, 403, 505, 0, "3.6"},
    {102, "Chirp", {0.0f, 0.67f, 0.65f, 0.85f, 0.75f, 0.10f, 0.80f, 0.60f}, 205, 301, 403, 502, 0, "3.4"},
    {102, "Tension Riser", {0.0f, 0.50f, 0.70f, 0.90f, 0.85f, 0.95f, 0.50f, 0.62f}, 205, 302, 403, 502, 0, "3.8"},
    {102, "Dark Alley", {0.0f, 0.42f, 0.15f, 0.55f, 0.35f, 0.55f, 0.30f, 0.80f}, 201, 303, 403, 503, 0, "4.0"},
    {102, "Bright Sequence", {0.0f, 0.50f, 0.75f, 0.50f, 0.45f, 0.20f, 0.55f, 0.68f}, 202, 301, 403, 502, 0, "4.1"},
    {102, "Funky Pluck", {1.0f, 0.50f, 0.38f, 0.65f, 0.70f, 0.15f, 0.60f, 0.74f}, 203, 302, 403, 501, 0, "4.2"},
    {102, "Bubble Bass", {0.0f, 0.50f, 0.22f, 0.80f, 0.60f, 0.20f, 0.45f, 0.82f}, 201, 301, 403, 504, 0, "3.9"},
    {102, "Growl", {0.0f, 0.46f, 0.18f, 0.70f, 0.85f, 0.40f, 0.95f, 0.76f}, 201, 303, 403, 503, 0, "4.0"},
    {102, "Elastic", {1.0f, 0.50f, 0.48f, 0.60f, 0.90f, 0.30f, 0.70f, 0.72f}, 202, 302, 403, 501, 0, "3.7"},
    {102, "Warm Glide", {1.0f, 0.50f, 0.33f, 0.40f, 0.30f, 0.75f, 0.25f, 0.78f}, 202, 301, 403, 501, 0, "4.3"},
};

// The row at index i becomes preset 1001 + i, so Glass Bell, the third row, is 1003 and Music Box,
// the sixth, is 1006. The asset's preset list below depends on these positions.
constexpr int firstPresetId = 1001;
constexpr int assetId = 1;
const char* const assetName = "Glass Resonance.wav";
// The presets that need the asset: Glass Bell and Music Box.
const int assetPresets[] = {1003, 1006};

// Shifting out the bytes from the top down makes the result independent of the host's byte order:
// 60 is appended as 00 00 00 3C.
void putBigEndian(std::string& bytes, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes += static_cast<char>((value >> shift) & 0xff);
}

// Appends only the lowest size bytes, lowest first: 44100 (0xAC44) in 4 bytes becomes 44 AC 00 00.
// The size must be at most 4, as a larger one would shift past the value's width.
void putLittleEndian(std::string& bytes, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xff);
}

// A mono 16-bit 44.1 kHz WAV file of exactly assetSize bytes: a decaying,
// slightly detuned bell tone over a breath of noise, made with integer
// arithmetic only so that every build writes the same bytes.
std::string assetImage()
{
    const std::uint32_t rate = 44100;
    // The headers take 44 bytes: 12 for RIFF, 24 for the format block, 8 for the data block's
    // start. The 2621396 bytes left are even, so they hold whole 16-bit samples.
    const std::uint32_t dataSize = static_cast<std::uint32_t>(assetSize - 44);
    std::string bytes;
    bytes.reserve(assetSize);
    bytes += "RIFF";
    // RIFF counts what follows its first 8 bytes, hence the 44 header bytes less 8.
    putLittleEndian(bytes, dataSize + 36, 4);
    bytes += "WAVEfmt ";
    // The length of the format block's body, the six fields that follow.
    putLittleEndian(bytes, 16, 4);
    putLittleEndian(bytes, 1, 2); // PCM
    putLittleEndian(bytes, 1, 2); // mono
    putLittleEndian(bytes, rate, 4);
    // Bytes per second: 44100 samples of 2 bytes make 88200. The next field is the size of one
    // sample frame in bytes.
    putLittleEndian(bytes, rate * 2, 4);
    putLittleEndian(bytes, 2, 2);
    putLittleEndian(bytes, 16, 2);
    bytes += "data";
    putLittleEndian(bytes, dataSize, 4);

    // A fixed seed keeps the noise, and with it the asset's checksum, the same on every run.
    std::uint32_t noise = 22222;
    std::uint32_t phaseA = 0;
    std::uint32_t phaseB = 0;
    const std::uint32_t stepA = 0x01000000u; // about 660 Hz at 44.1 kHz
    const std::uint32_t stepB = 0x01040000u;
    const std::uint32_t samples = dataSize / 2;
    for (std::uint32_t i = 0; i < samples; ++i) {
        // Triangle waves from the phases' top bits: -32768..32767.
        const auto triangle = [](std::uint32_t phase) {
            // Folding the ramp at zero turns a sawtooth into a triangle. Phase 0x40000000 gives
            // ramp -16384 and so 0; phase 0x80000000 gives ramp 0 and so the lowest point, -32768.
            const std::int32_t ramp = static_cast<std::int32_t>(phase >> 16) - 32768;
            return (ramp < 0 ? -ramp : ramp) * 2 - 32768;
        };
        // A linear decay over the first second, repeating like struck bells.
        const std::int32_t envelope = 256 - static_cast<std::int32_t>((i % rate) * 256 / rate);
        // A linear congruential generator that relies on unsigned arithmetic wrapping modulo 2^32.
        // The hiss takes the top byte, since the low bits of such a generator repeat after short
        // periods.
        noise = noise * 1664525u + 1013904223u;
        const std::int32_t hiss = static_cast<std::int32_t>(noise >> 24) - 128;
        // Dividing by 4 first bounds the tone to 16384 either way, so the product with an envelope
        // of at most 256 stays within 32 bits. The hiss is added after the envelope and does not
        // decay with it.
        std::int32_t value = ((triangle(phaseA) + triangle(phaseB)) / 4) * envelope / 256 + hiss * 8;
        // With the present levels the sum stays within about 17400 either way; the clamp matters
        // once a level is raised, when the 16-bit cut below would otherwise wrap loud samples
        // round.
        value = value > 32767 ? 32767 : value < -32768 ? -32768 : value;
        // The mask keeps the two's complement low half: -2 is written as FE FF.
        putLittleEndian(bytes, static_cast<std::uint32_t>(value) & 0xffff, 2);
        // The phases wrap on unsigned overflow, which starts the next cycle without a jump.
        phaseA += stepA;
        phaseB += stepB;
    }
    return bytes;
}

// The sum comes back as one row, and a single entry in any of the six tables makes it non-zero.
// fill calls this in the same transaction as insertDemo.
bool catalogueIsEmpty(sqlite3* database)
{
    KelCatalogueQuery count(database,
                            "SELECT (SELECT COUNT(*) FROM synths) + (SELECT COUNT(*) FROM tags) + "
                            "(SELECT COUNT(*) FROM tag_types) + (SELECT COUNT(*) FROM presets) + "
                            "(SELECT COUNT(*) FROM assets) + (SELECT COUNT(*) FROM sets)");
    return count.next() && count.integer(0) == 0;
}

// A single step completes an INSERT. An error leaves as an exception, which stops insertDemo at
// that statement.
void run(sqlite3* database, const char* sql, std::initializer_list<std::string> parameters)
{
    KelCatalogueQuery query(database, sql, parameters);
    query.next();
}

// Expects an empty catalogue, because the ids are fixed. It reports failure only by throwing and
// leaves it to the enclosing transaction to discard the rows already written.
void insertDemo(sqlite3* database)
{
    for (const DemoSynth& synth : synths) {
        // The preset images below derive their fxId from the same text, so the synth's row and its
        // images carry the same number.
        const std::int32_t uniqueId = Kel::fxIdFromText(synth.fxId, std::strlen(synth.fxId));
        run(database,
            "INSERT INTO synths (id, name, systems, unique_id, public, timestamp) VALUES (?1, ?2, 2, ?3, 1, ?4)",
            {std::to_string(synth.id), synth.name, std::to_string(uniqueId), std::to_string(baseTime)});
        run(database, "INSERT INTO synth_plugins (synth, min_version, controls) VALUES (?1, 0, ?2)",
            {std::to_string(synth.id), synth.controls});
    }
    int type = 1;
    for (const char* name : tagTypes)
        run(database, "INSERT INTO tag_types (id, name) VALUES (?1, ?2)", {std::to_string(type++), name});
    // Adding the id gives each tag its own timestamp: tag 201 gets 1700000201.
    for (const DemoTag& tag : tags)
        run(database,
            "INSERT INTO tags (id, name, type, level, system, synth, timestamp, enabled) "
            "VALUES (?1, ?2, ?3, 0, 1, ?4, ?5, 1)",
            {std::to_string(tag.id), tag.name, std::to_string(tag.type), std::to_string(tag.synth),
             std::to_string(baseTime + tag.id)});
    for (const DemoSet& set : sets)
        run(database, "INSERT INTO sets (id, bank, synth, designer, price) VALUES (?1, ?2, ?3, 0, ?4)",
            {std::to_string(set.id), std::to_string(set.bank), std::to_string(set.synth), std::to_string(set.price)});

    int id = firstPresetId;
    for (const DemoPreset& preset : presets) {
        const DemoSynth& synth = synthOf(preset.synth);
        // Only the synth's own count of floats goes in, so a Kars image has 56 + 12 = 68 bytes and
        // a Nekobi image 56 + 32 = 88.
        const std::string image = KelDemoCatalogue::fxpImage(
            Kel::fxIdFromText(synth.fxId, std::strlen(synth.fxId)), preset.name,
            std::vector<float>(preset.parameters, preset.parameters + synth.parameters));
        // Preset 1001 gets 1700000060 and 1003 gets 1700000180. The stamps must differ:
        // getNextPresetProperties picks the oldest one strictly newer than the client's, so of two
        // presets sharing a stamp, the second would be passed over.
        const std::string timestamp = std::to_string(baseTime + 60LL * (id - firstPresetId + 1));
        // The empty eighth parameter holds the place of the image, and ?9 fills both timestamps.
        KelCatalogueQuery insert(database,
                                 "INSERT INTO presets (id, synth, name, designer, pricing, price, rating, crc, image, "
                                 "tag_timestamp, data_timestamp, enabled) "
                                 "VALUES (?1, ?2, ?3, 0, ?4, ?5, ?6, ?7, ?8, ?9, ?9, 1)",
                                 {std::to_string(id), std::to_string(preset.synth), preset.name,
                                  preset.price > 0 ? "1" : "0", std::to_string(preset.price), preset.rating,
                                  std::to_string(KelDemoCatalogue::presetCrc(image)), "", timestamp});
        // Must come before next(), as SQLite refuses to bind to a statement that is being stepped.
        // Binding as a blob stores the image as bytes rather than text.
        insert.bindBlob(8, image);
        insert.next();
        // The synth's tag is left out because presetTags adds it from the preset's synth column.
        for (int tag : {preset.instrument, preset.author, preset.bank, preset.timbre})
            run(database, "INSERT INTO preset_tags (preset, tag) VALUES (?1, ?2)",
                {std::to_string(id), std::to_string(tag)});
        ++id;
    }

    const std::string asset = assetImage();
    // This checksum covers the whole asset, WAV header included, unlike presetCrc, which leaves
    // the header out.
    run(database, "INSERT INTO assets (id, name, size, chunk_size, crc) VALUES (?1, ?2, ?3, ?4, ?5)",
        {std::to_string(assetId), assetName, std::to_string(asset.size()), std::to_string(assetChunkSize),
         std::to_string(adler32(1L, reinterpret_cast<const Bytef*>(asset.data()), static_cast<uInt>(asset.size())))});
    int number = 0;
    // Offsets 0, 1048576 and 2097152 give chunks 0, 1 and 2. substr shortens the last one at the
    // end of the data. downloadAssetChunk finds a chunk by this number.
    for (std::size_t offset = 0; offset < asset.size(); offset += assetChunkSize) {
        KelCatalogueQuery chunk(database, "INSERT INTO asset_chunks (asset, number, data) VALUES (?1, ?2, ?3)",
                                {std::to_string(assetId), std::to_string(number++), ""});
        chunk.bindBlob(3, asset.substr(offset, assetChunkSize));
        chunk.next();
    }
    for (int preset : assetPresets)
        run(database, "INSERT INTO preset_assets (preset, asset) VALUES (?1, ?2)",
            {std::to_string(preset), std::to_string(assetId)});
}

} // namespace

// The check and the writing share one transaction, whose callback returns true only after every
// insert went through.
KelDemoCatalogue::Outcome KelDemoCatalogue::fill(KelPresetService& service)
{
    Poco::Logger& logger = Poco::Logger::get("KelPresetService");
    // Set inside the callback and read after it: transact's false alone does not tell a catalogue
    // left untouched from a failed write.
    bool empty = false;
    try {
        const bool written = service.catalogue().transact([&](sqlite3* database) {
            empty = catalogueIsEmpty(database);
            if (!empty)
                return false;
            insertDemo(database);
            return true;
        });
        if (written)
            return Outcome::filled;
        if (!empty)
            return Outcome::notEmpty;
        // Reached when the catalogue was found empty and transact still returned false.
        logger.error("demo catalogue: the transaction failed");
    } catch (Poco::Exception& e) {
        logger.error("demo catalogue: " + e.displayText());
    }
    return Outcome::failed;
}

// Builds the header field by field, then appends the parameters. The order of the appends is the
// file layout, so none may be moved.
std::string KelDemoCatalogue::fxpImage(std::int32_t fxId, const std::string& name, const std::vector<float>& parameters)
{
    std::string image;
    image.reserve(fxpHeaderSize + 4 * parameters.size());
    image += "CcnK";
    // The size leaves out the magic and this field itself: 48 + 4 * 3 = 60 for three parameters.
    putBigEndian(image, static_cast<std::uint32_t>(fxpHeaderSize - 8 + 4 * parameters.size()));
    image += "FxCk";
    putBigEndian(image, 1);
    putBigEndian(image, static_cast<std::uint32_t>(fxId));
    putBigEndian(image, 1);
    putBigEndian(image, static_cast<std::uint32_t>(parameters.size()));
    // The name field keeps a terminating zero.
    std::string field = name.substr(0, fxpNameSize - 1);
    // Pads to exactly 28 bytes, so the parameters start at offset 56 whatever the name's length.
    field.resize(fxpNameSize, '\0');
    image += field;
    for (float value : parameters) {
        std::uint32_t bits = 0;
        static_assert(sizeof bits == sizeof value, "32-bit floats");
        // Copies the float's bit pattern instead of converting its value: 1.0f becomes 0x3F800000
        // and is written as 3F 80 00 00.
        std::memcpy(&bits, &value, sizeof bits);
        putBigEndian(image, bits);
    }
    return image;
}

// The name lies in the header, so renaming a preset leaves its checksum as it is, while a changed
// parameter alters the summed bytes.
std::uint32_t KelDemoCatalogue::presetCrc(const std::string& image)
{
    // 1 is the Adler-32 of no data, so an image too short for a header gives the same result as
    // one with an empty payload. The check also keeps the subtraction below from wrapping.
    if (image.size() < fxpHeaderSize)
        return 1;
    return static_cast<std::uint32_t>(adler32(1L, reinterpret_cast<const Bytef*>(image.data() + fxpHeaderSize),
                                              static_cast<uInt>(image.size() - fxpHeaderSize)));
}

// Taken from the tables rather than the database, so it gives the demo's sizes whether or not fill
// has run.
KelDemoCatalogue::Counts KelDemoCatalogue::counts()
{
    Counts result;
    result.synths = static_cast<int>(sizeof synths / sizeof synths[0]);
    result.presets = static_cast<int>(sizeof presets / sizeof presets[0]);
    result.tags = static_cast<int>(sizeof tags / sizeof tags[0]);
    result.sets = static_cast<int>(sizeof sets / sizeof sets[0]);
    result.assets = 1;
    // Rounds up so that the partial chunk counts: 2.5 chunks give 3, as many as insertDemo's loop
    // writes.
    result.assetChunks = static_cast<int>((assetSize + assetChunkSize - 1) / assetChunkSize);
    return result;
}
