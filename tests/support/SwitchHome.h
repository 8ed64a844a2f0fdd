// A Kel home whose database knows the test instruments and Debian's Kars,
// Nekobi and amsynth as synths, with one preset file per preset: for the preset-switching
// and MIDI tests of an instance in this process (SwitchKel), and for Kel.so
// played by kel-play in a process of its own. Building it creates no Kel
// singleton, so that such a process is not refused the home.
//
//   SwitchHome home;                        // APPDATA -> the home
//   kel-bank -o bank.chunk "Test Synth"     // a bank of testOne, testTwo, ...
#pragma once

#include "support/PluginHome.h"

#include <Poco/Types.h>

#include <string>
#include <utility>
#include <vector>

class SwitchHome {
public:
    // Synths.
    static constexpr Poco::UInt32 testSynth = 600;     // keltestsynth, 'KTs1', parameters
    static constexpr Poco::UInt32 chunkSynth = 601;    // keltestsynth-chunks, 'KTs2'
    static constexpr Poco::UInt32 kars = 602;          // Debian's Kars, 'DKrs', user control 0: volume
    static constexpr Poco::UInt32 nekobi = 603;        // Debian's Nekobi, 'DNek'
    static constexpr Poco::UInt32 resetSynth = 604;    // 'KTs3', path "reset"
    static constexpr Poco::UInt32 wrongIdSynth = 605;  // 'KTzz' but keltestsynth.so
    static constexpr Poco::UInt32 tooNewSynth = 606;   // keltestsynth-quad, 'KTs8', needs version 5
    static constexpr Poco::UInt32 fakeSynth = 607;     // 'Fake', no such file: only a cached FakeInstrument
    static constexpr Poco::UInt32 aliasSynth = 608;    // keltestsynth-alias, 'g7U0'
    static constexpr Poco::UInt32 amsynth = 609;       // Debian's amsynth, 'amsy', program chunks
    static constexpr const char* amsynthPath = "/usr/lib/vst/amsynth_vst.so";
    static constexpr Poco::UInt32 lspTrigger = 610;    // LSP's Trigger MIDI Stereo, after addLspTriggerPreset
    static constexpr Poco::UInt32 glibSynth = 611;     // keltestsynth-glib, "GLib Synth", after addGlibSynthPreset

    // Presets (images of the synth's instrument unless said otherwise).
    static constexpr Poco::UInt32 testOne = 1;         // release 0.1, level 1.0
    static constexpr Poco::UInt32 testTwo = 2;         // release 0.3, level 0.5
    static constexpr Poco::UInt32 chunky = 3;
    static constexpr Poco::UInt32 karsPreset = 4;
    static constexpr Poco::UInt32 nekobiPreset = 5;
    static constexpr Poco::UInt32 resetPreset = 6;
    static constexpr Poco::UInt32 wrongIdPreset = 7;
    static constexpr Poco::UInt32 tooNewPreset = 8;
    static constexpr Poco::UInt32 fakePreset = 9;      // an 'FPCh' image for 'Fake'
    static constexpr Poco::UInt32 aliasPreset = 10;    // an image with fx ID 'H4M9'
    static constexpr Poco::UInt32 forSale = 11;        // price 5, not bought
    static constexpr Poco::UInt32 bought = 12;         // price 5, payment key
    static constexpr Poco::UInt32 sameCrc = 13;        // CRC 77, like the local one
    static constexpr Poco::UInt32 stepFirst = 20;      // "Step A" .. "Step E": 20..24
    static constexpr Poco::UInt32 localStale = 0x80000001u;   // local, CRC 78 now, the bank knows 77
    static constexpr Poco::UInt32 missingFile = 30;    // service preset without a file
    // Only after addRealInstrumentPresets:
    static constexpr Poco::UInt32 amsynthPreset = 40;  // master volume 0.2, release 0.4 (a second)
    static constexpr Poco::UInt32 nekobiSaw = 41;      // Nekobi, saw wave, cutoff 0.6
    // Only after addLspTriggerPreset:
    static constexpr Poco::UInt32 lspTriggerPreset = 42;   // "LSP Trigger Preset", its first program
    static constexpr const char* lspTriggerPath = "/usr/lib/vst/lsp-plugins/trigger-midi-stereo.so";
    // Only after addGlibSynthPreset:
    static constexpr Poco::UInt32 glibPreset = 43;        // "GLib Synth Preset"

    // settings: "key: value" lines for the settings file.
    explicit SwitchHome(const std::vector<std::string>& settings = {});

    // One synth as the tests lay it out: its attribute, SYNTHS and plug-in
    // path rows, enabled.
    struct SynthRow {
        Poco::UInt32 id;
        const char* name;
        const char* fxId;
        std::string path;
        int minVersion;
    };
    static void insertSynth(DbHome& db, const SynthRow& synth);
    // One preset as the tests lay it out: the ITEMS row (status 1, enabled,
    // MINE for a local id), its full-text row, the map row of its synth and,
    // unless image is empty, its file.
    struct PresetRow {
        Poco::UInt32 id;
        const char* name;
        Poco::UInt32 synth;
        std::string image;   // empty: no file
        Poco::UInt32 crc;
        int price;
        const char* paymentKey;
    };
    static void insertPreset(DbHome& db, const PresetRow& preset);
    // text as an SQL string literal.
    static std::string sqlText(const std::string& text);

    static std::string parameterImage(const std::string& fxId, const std::vector<float>& values);
    static std::string chunkImage(const std::string& fxId, const std::string& chunk);
    // The current program of a plug-in file as an image, after the
    // parameters given as (index, value) are set.
    static std::string imageOf(const std::string& path, const std::vector<std::pair<int, float>>& parameters = {});
    // The image the home holds for a preset.
    std::string presetImage(Poco::UInt32 presetId);
    // Adds amsynthPreset and nekobiSaw; amsynth's library stays loaded in
    // the process from then on.
    void addRealInstrumentPresets();
    // A synth named name for the plug-in file at path (its fx ID read from
    // the instrument) and one preset of the instrument's first program,
    // "<name> Preset", whose CRC is its id.
    void addInstrument(Poco::UInt32 synth, const std::string& name, const std::string& path, Poco::UInt32 preset);
    // The synth lspTrigger, "LSP Trigger", and lspTriggerPreset.
    void addLspTriggerPreset();
    // The synth glibSynth and glibPreset: a test instrument that uses GLib,
    // whose editor's open iterates GLib's default main context.
    void addGlibSynthPreset();
    // Kel's default skin in the settings folder, as kel-setup lays it out:
    // for Kel's own editor.
    void addDefaultSkin();

    PluginHome home;
};
