// A Kel instance in this process over a SwitchHome, for the preset-switching
// and MIDI tests. Message boxes are recorded; the instance is closed
// (effClose) when the fixture goes.
//
//   SwitchKel kel({"kel.maxPresetTransition: 1"});
//   kel.select(SwitchKel::testOne);          // as the editor's result list does
//   kel.midi({0xC0, 5, 0});                  // a program change, as a host sends it
//   kel.kel->deliverAudioRequests();         // what the request thread does
//   kel.render(512);
#pragma once

#include "plugin/PresetBrowserVsti.h"
#include "support/PluginHome.h"
#include "support/SwitchHome.h"
#include "platform/os/DialogService.h"

#include <Poco/Types.h>

#include <array>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

class SwitchKel : public SwitchHome {
public:
    explicit SwitchKel(const std::vector<std::string>& settings = {});
    ~SwitchKel();
    SwitchKel(const SwitchKel&) = delete;
    SwitchKel& operator=(const SwitchKel&) = delete;

    // presetSelectRequested as the editor fires it (with a sender).
    void select(Poco::UInt32 presetId);
    // One effProcessEvents block of MIDI messages (three bytes each) at
    // frame 0.
    void midi(std::initializer_list<std::initializer_list<int>> messages);
    // The same with each message's frame first: {frame, status, data1, data2}.
    void midiAt(const std::vector<std::vector<int>>& messages);
    // Such a block sent to any effect (Kel's or an instrument's).
    static void sendMidi(AEffect* target, const std::vector<std::vector<int>>& messages);
    // processReplacing of frames into the two outputs; the rendered samples
    // of the first, or of both.
    std::vector<float> render(int frames);
    std::array<std::vector<float>, 2> renderStereo(int frames);
    // The bank slot's preset id, synth id and CRC.
    void setSlot(unsigned slot, Poco::UInt32 presetId, Poco::UInt32 synthId, Poco::UInt32 crc);
    // The same in another instance's bank.
    static void setSlotOf(PresetBrowserVsti& kel, unsigned slot, Poco::UInt32 presetId, Poco::UInt32 synthId,
                          Poco::UInt32 crc);
    // The effect of the current instrument, null without one.
    AEffect* playing() const;
    // What the host reads of the preset that plays: the program name, and
    // the current preset's id in the bank form of the state chunk (0 when
    // the chunk does not read).
    std::string programName() const;
    Poco::UInt32 savedPresetId() const;
    // The texts of the recorded message boxes.
    std::vector<std::string> boxes() const;
    // Runs what went to the GUI thread's queue.
    static void drainGuiQueue();

    RecordingHost host;
    std::shared_ptr<Vantor::os::RecordingDialogService> dialogs;
    AEffect* effect = nullptr;
    PresetBrowserVsti* kel = nullptr;

private:
    std::shared_ptr<Vantor::os::DialogService> previousDialogs;
    std::vector<float> left, right;
};
