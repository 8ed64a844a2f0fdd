// The stand-in's demo catalogue: what `kel-preset-service --demo` serves, so
// that a fresh Kel home has something real to synchronise with. It holds two
// synths a Linux user can load (Debian's Kars and Nekobi instruments, by
// their unique IDs 'DKrs' and 'DNek'), a few dozen presets whose images are
// genuine FXP parameter images of those instruments, tags of every type, a
// free and a priced set, and one asset of several chunks.
//
// The content is generated the same way on every run (no clock, no random
// source), so two demo catalogues hold the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class KelPresetService;

class KelDemoCatalogue {
public:
    enum class Outcome {
        filled,   // the catalogue was empty and now holds the demo
        notEmpty, // the catalogue held something; nothing was written
        failed,   // a statement failed; nothing was written (logged)
    };

    // Fills the catalogue of service with the demo when it holds no synth,
    // tag, tag type, preset, asset or set; never touches a catalogue that
    // does. All or nothing: one transaction. The service must exist (its
    // commands add the tables of preset assets and synth plug-ins).
    static Outcome fill(KelPresetService& service);

    // An FXP program image in the published big-endian layout: 'CcnK',
    // byte size (everything after these 8 bytes), 'FxCk', version 1, fxId,
    // fx version 1, the parameter count, the name in 28 zero-padded bytes
    // (cut to 27), then the parameters as 32-bit floats.
    static std::string fxpImage(std::int32_t fxId, const std::string& name, const std::vector<float>& parameters);

    // What the catalogue calls a preset's CRC: the Adler-32 checksum
    // (initial value 1) of the image's payload, the bytes after its header.
    static std::uint32_t presetCrc(const std::string& image);

    // Sizes the demo is made of, for the log line and for tests.
    struct Counts {
        int synths = 0;
        int presets = 0;
        int tags = 0; // every type, the synths' own tags included
        int sets = 0;
        int assets = 0;
        int assetChunks = 0;
    };
    static Counts counts();
};
