/*
 * Drives one plug-in instance as a host and its editor would: selections go in as an event, MIDI
 * and state requests through the effect's dispatcher, audio through processReplacing into two
 * buffers the fixture owns. The recording dialog service goes in before the instance is created
 * and comes out last, so boxes raised while creating or closing it are recorded too. Bank slots
 * are written straight into the instance's chunk memory instead.
 */
#include "support/SwitchKel.h"

#include "platform/gui/GuiQueue.h"

#include <stdexcept>

SwitchKel::SwitchKel(const std::vector<std::string>& settings)
    : SwitchHome(settings), dialogs(std::make_shared<Vantor::os::RecordingDialogService>())
{
    previousDialogs = Vantor::os::installDialogService(dialogs);
    effect = home.createInstance(host);
    if (!effect)
        throw std::runtime_error("no Kel instance");
    kel = PluginHome::instance(effect);
    // Two outputs of a host block at most this long.
    left.resize(8192);
    right.resize(8192);
}

SwitchKel::~SwitchKel()
{
    if (effect)
        PluginHome::close(effect);
    // Runs after the close, so that work queued by closing is run as well, and while the recorder
    // is still installed.
    drainGuiQueue();
    Vantor::os::installDialogService(previousDialogs);
}

void SwitchKel::select(Poco::UInt32 presetId)
{
    const unsigned int id = presetId;
    kel->events.presetSelectRequested.notify(this, id);
}

void SwitchKel::midi(std::initializer_list<std::initializer_list<int>> messages)
{
    std::vector<std::vector<int>> timed;
    for (const auto& message : messages) {
        // The leading 0 is the frame midiAt expects: {0xC0, 5, 0} becomes {0, 0xC0, 5, 0}.
        std::vector<int> bytes{0};
        bytes.insert(bytes.end(), message.begin(), message.end());
        timed.push_back(bytes);
    }
    midiAt(timed);
}

void SwitchKel::midiAt(const std::vector<std::vector<int>>& messages)
{
    sendMidi(effect, messages);
}

void SwitchKel::sendMidi(AEffect* target, const std::vector<std::vector<int>>& messages)
{
    std::vector<VstMidiEvent> events;
    for (const auto& message : messages) {
        VstMidiEvent event{};
        event.type = kVstMidiType;
        // VST counts the event's size without its type and byteSize fields: 32 - 8 = 24.
        event.byteSize = sizeof(VstMidiEvent) - 2 * sizeof(VstInt32);
        event.deltaFrames = message.empty() ? 0 : message[0];
        // Bytes after the third are dropped; missing ones stay 0 from the event's initialisation.
        for (std::size_t i = 1; i < message.size() && i <= 3; ++i)
            event.midiData[i - 1] = static_cast<char>(message[i]);
        events.push_back(event);
    }
    // Two pointer-sized words for the count and the reserved field, then one per event pointer:
    // three events take five words.
    std::vector<VstIntPtr> block(2 + events.size());
    VstEvents* list = reinterpret_cast<VstEvents*>(block.data());
    list->numEvents = static_cast<VstInt32>(events.size());
    // Pointers are taken after the last push_back, since growth would move the events. They hold
    // only during the dispatch below.
    for (std::size_t i = 0; i < events.size(); ++i)
        list->events[i] = reinterpret_cast<VstEvent*>(&events[i]);
    target->dispatcher(target, effProcessEvents, 0, 0, list, 0);
}

std::vector<float> SwitchKel::render(int frames)
{
    return renderStereo(frames)[0];
}

std::array<std::vector<float>, 2> SwitchKel::renderStereo(int frames)
{
    // frames must lie in 0..8192, the size of both buffers. The result is a copy, so a later
    // render leaves it alone.
    float* outputs[2] = {left.data(), right.data()};
    effect->processReplacing(effect, nullptr, outputs, frames);
    return {std::vector<float>(left.begin(), left.begin() + frames),
            std::vector<float>(right.begin(), right.begin() + frames)};
}

void SwitchKel::setSlot(unsigned slot, Poco::UInt32 presetId, Poco::UInt32 synthId, Poco::UInt32 crc)
{
    setSlotOf(*kel, slot, presetId, synthId, crc);
}

void SwitchKel::setSlotOf(PresetBrowserVsti& kel, unsigned slot, Poco::UInt32 presetId, Poco::UInt32 synthId,
                          Poco::UInt32 crc)
{
    // A slot starts with three little-endian 32-bit words: synth id 601 (0x259) is stored as 59 02
    // 00 00.
    unsigned char* field = kel.bankChunk + PresetBrowserVsti::programSlotOffset + slot * PresetBrowserVsti::programSlotSize;
    for (Poco::UInt32 word : {presetId, synthId, crc}) {
        for (int byte = 0; byte < 4; ++byte)
            field[byte] = static_cast<unsigned char>(word >> (8 * byte));
        field += 4;
    }
}

AEffect* SwitchKel::playing() const
{
    // Loaded once, so that the null test and the use see the same loader even if playing changes
    // in between.
    PluginLoader* loader = kel->playing.load();
    return loader ? loader->effect : nullptr;
}

std::string SwitchKel::programName() const
{
    // One byte more than the longest name, zeroed, so the text ends even if the name fills the
    // buffer.
    char name[kVstMaxProgNameLen + 1] = {};
    effect->dispatcher(effect, effGetProgramName, 0, 0, name, 0);
    return name;
}

Poco::UInt32 SwitchKel::savedPresetId() const
{
    void* data = nullptr;
    // Index 0 asks for the bank, 1 would ask for the program. The memory behind data stays the
    // plug-in's.
    const VstIntPtr size = effect->dispatcher(effect, effGetChunk, 0, 0, &data, 0);
    PresetBrowserStateChunk::Contents contents;
    std::string error;
    if (!PresetBrowserStateChunk::read(data, static_cast<Poco::Int64>(size), false, contents, error))
        return 0;
    return contents.current.presetId;
}

std::vector<std::string> SwitchKel::boxes() const
{
    std::vector<std::string> texts;
    for (const auto& call : dialogs->calls())
        texts.push_back(call.text);
    return texts;
}

void SwitchKel::drainGuiQueue()
{
    Vantor::gui::GuiQueue::instance().drain();
}
