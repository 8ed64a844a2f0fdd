// A Kel instance over a home whose database knows the test instruments and
// Debian's Kars and Nekobi as synths, with one preset file per preset, for
// the preset-switching and MIDI tests. Message boxes are recorded; the
// instance is closed (effClose) when the fixture goes.
//
//   SwitchKel kel({"kel.maxPresetTransition: 1"});
//   kel.select(SwitchKel::testOne);          // as the editor's result list does
//   kel.midi({0xC0, 5, 0});                  // a program change, as a host sends it
//   kel.kel->deliverAudioRequests();         // what the request thread does
//   kel.render(512);
#pragma once

#include "plugin/PresetBrowserVsti.h"
#include "support/PluginHome.h"
#include "platform/os/DialogService.h"

#include <Poco/Types.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

class SwitchKel {
public:
    // Synths.
    static constexpr Poco::UInt32 testSynth = 600;     // keltestsynth, 'KTs1', parameters
    static constexpr Poco::UInt32 chunkSynth = 601;    // keltestsynth-chunks, 'KTs2'
    static constexpr Poco::UInt32 kars = 602;          // Debian's Kars, 'DKrs'
    static constexpr Poco::UInt32 nekobi = 603;        // Debian's Nekobi, 'DNek'
    static constexpr Poco::UInt32 resetSynth = 604;    // 'KTs3', path "reset"
    static constexpr Poco::UInt32 wrongIdSynth = 605;  // 'KTzz' but keltestsynth.so
    static constexpr Poco::UInt32 tooNewSynth = 606;   // keltestsynth-quad, 'KTs8', needs version 5
    static constexpr Poco::UInt32 fakeSynth = 607;     // 'Fake', no such file: only a cached FakeInstrument
    static constexpr Poco::UInt32 aliasSynth = 608;    // keltestsynth-alias, 'g7U0'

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

    explicit SwitchKel(const std::vector<std::string>& settings = {});
    ~SwitchKel();
    SwitchKel(const SwitchKel&) = delete;
    SwitchKel& operator=(const SwitchKel&) = delete;

    // presetSelectRequested as the editor fires it (with a sender).
    void select(Poco::UInt32 presetId);
    // One effProcessEvents block of MIDI messages (three bytes each).
    void midi(std::initializer_list<std::initializer_list<int>> messages);
    // processReplacing of frames into the two outputs; the rendered samples.
    std::vector<float> render(int frames);
    // The bank slot's preset id, synth id and CRC.
    void setSlot(unsigned slot, Poco::UInt32 presetId, Poco::UInt32 synthId, Poco::UInt32 crc);
    // The effect of the current instrument, null without one.
    AEffect* playing() const;
    // The texts of the recorded message boxes.
    std::vector<std::string> boxes() const;
    // Runs what went to the GUI thread's queue.
    static void drainGuiQueue();

    static std::string parameterImage(const std::string& fxId, const std::vector<float>& values);
    static std::string chunkImage(const std::string& fxId, const std::string& chunk);
    // The current program of a plug-in file as an image.
    static std::string imageOf(const std::string& path);

    PluginHome home;
    RecordingHost host;
    std::shared_ptr<Vantor::os::RecordingDialogService> dialogs;
    AEffect* effect = nullptr;
    PresetBrowserVsti* kel = nullptr;

private:
    std::shared_ptr<Vantor::os::DialogService> previousDialogs;
    std::vector<float> left, right;
};
