#include "plugin/InertKel.h"

#include "core/KelConfiguration.h"
#include "plugin/KelDescription.h"
#include "platform/gui/AEffGUIEditor.h"
#include "platform/gui/CFontDesc.h"
#include "platform/gui/CTextLabel.h"
#include "platform/gui/PlatformFont.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

using Chunk = PresetBrowserStateChunk;

// The editor: one line of text in a window of its own size.
class InertKelEditor : public AEffGUIEditor {
public:
    InertKelEditor(AudioEffect* effect, const std::string& text) : AEffGUIEditor(effect), text(text) {}
    ~InertKelEditor() override
    {
        close();
        if (font)
            font->forget();
    }

    // The text's width and the margins. The font is loaded here, not when
    // the instance is made: a scan asks for no editor.
    bool getRect(ERect** size) override
    {
        if (!font) {
            font = new VSTGUI::CFontDesc("DejaVu Sans", 13);
            const VSTGUI::CCoord width = font->getPlatformFont()->getStringWidth(text.c_str());
            rect.right = static_cast<std::int16_t>(std::min<VSTGUI::CCoord>(width + 2 * margin, 2000));
            rect.bottom = static_cast<std::int16_t>(height);
        }
        *size = &rect;
        return true;
    }

    bool open(void* parent) override
    {
        if (frame)
            return false;
        ERect* measured = nullptr;
        getRect(&measured);
        systemWindow = parent;
        const VSTGUI::CRect size(0, 0, rect.right, rect.bottom);
        frame = new VSTGUI::CFrame(size, this);
        frame->setBackgroundColor(background);
        auto* label = new VSTGUI::CTextLabel(size, text.c_str());
        label->setFont(font);
        label->setFontColor(VSTGUI::kBlackCColor);
        label->setBackColor(background);
        label->setFrameColor(background);
        frame->addView(label);
        if (frame->open(parent))
            return true;
        close();
        return false;
    }

    void close() override
    {
        if (frame) {
            frame->close();
            frame = nullptr;
        }
        systemWindow = nullptr;
    }

private:
    static constexpr VSTGUI::CCoord margin = 16;
    static constexpr VSTGUI::CCoord height = 64;
    const VSTGUI::CColor background{236, 236, 236};
    std::string text;
    VSTGUI::CFontDesc* font = nullptr;   // from the first getRect
    ERect rect{0, 0, 0, 0};
};

} // namespace

InertKel::InertKel(audioMasterCallback audioMaster, const std::string& why)
    : AudioEffectX(audioMaster, KelDescription::programCount, KelDescription::parameterCount)
{
    KelVstiConfiguration settings;
    KelConfiguration::readPluginSettings(settings);
    setUniqueID(KelDescription::uniqueId);
    setNumInputs(KelDescription::channelCount(settings.numInputs));
    setNumOutputs(KelDescription::channelCount(settings.numOutputs));
    cEffect.flags |= KelDescription::flags;
    outputLevel = static_cast<float>(std::clamp(settings.outputLevel, 0.0, 1.0));
    // The editor registers itself with the instance, which owns it.
    new InertKelEditor(this, why);
    std::fprintf(stderr, "Kel: %s\n", why.c_str());
}

VstIntPtr InertKel::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    VstIntPtr answer = 0;
    if (KelDescription::describe(opcode, ptr, answer))
        return answer;
    switch (opcode) {
    case effSetProgram:
    case effBeginSetProgram:
    case effEndSetProgram:
        return 1;
    case effGetProgramName:
    case effGetProgramNameIndexed:
        if (ptr)
            KelDescription::copyField(static_cast<char*>(ptr), kVstMaxProgNameLen,
                                      opcode == effGetProgramName ? KelDescription::noPresetName
                                                                  : KelDescription::emptySlotName);
        return 1;
    case effGetParameterProperties:
        if (!ptr || index < 0 || index >= KelDescription::userControlCount)
            return 0;
        {
            char shortName[KelDescription::parameterTextSize];
            getParameterName(index, shortName);
            KelDescription::userControlProperties(index, std::string(), shortName,
                                                  *static_cast<VstParameterProperties*>(ptr));
        }
        return 1;
    case effProcessEvents:
        return 0;
    default:
        return AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
    }
}

void InertKel::resume()
{
    wantEvents(1);
}

void InertKel::processReplacing(float**, float** outputs, VstInt32 sampleFrames)
{
    if (!outputs || sampleFrames <= 0)
        return;
    for (int channel = 0; channel < cEffect.numOutputs; ++channel)
        if (outputs[channel])
            std::memset(outputs[channel], 0, sizeof(float) * static_cast<std::size_t>(sampleFrames));
}

void InertKel::getParameterName(VstInt32 index, char* text)
{
    *text = 0;
    if (index >= 0 && index < KelDescription::parameterCount)
        KelDescription::parameterTitle(index, text);
}

VstInt32 InertKel::getChunk(void** data, bool isPreset)
{
    const bool sameForm = !state.empty() && stateIsBank == !isPreset;
    if (sameForm) {
        chunkOut.assign(state.data(), state.size());
    } else if (!state.empty() && stateVersion == Chunk::currentVersion) {
        // The head (current preset and search), then the bank's slots or
        // none, then the instrument's image.
        chunkOut.assign(state.data(), Chunk::programSize);
        if (!isPreset)
            std::memset(chunkOut.grow(Chunk::bankSize - Chunk::programSize), 0, Chunk::bankSize - Chunk::programSize);
        const std::size_t image = state.size() - stateImageOffset;
        if (image > 0)
            std::memcpy(chunkOut.grow(image), state.data() + stateImageOffset, image);
    } else {
        const std::size_t size = isPreset ? Chunk::programSize : Chunk::bankSize;
        chunkOut.assign(nullptr, 0);
        unsigned char* buffer = chunkOut.grow(size);
        std::memset(buffer, 0, size);
        Chunk::writeHeader(buffer);
        Chunk::writeSearch(buffer + Chunk::searchOffset, Chunk::SavedSearchContext());
        Chunk::writeLevel(buffer, outputLevel);
    }
    if (data)
        *data = chunkOut.data();
    return static_cast<VstInt32>(chunkOut.size());
}

VstInt32 InertKel::setChunk(void* data, VstInt32 byteSize, bool isPreset)
{
    Chunk::Contents contents;
    std::string error;
    if (!Chunk::read(data, byteSize, isPreset, contents, error))
        return 0;
    const auto* bytes = static_cast<const unsigned char*>(data);
    state.assign(bytes, bytes + byteSize);
    stateIsBank = !isPreset;
    stateVersion = contents.version;
    stateImageOffset = contents.imageOffset;
    return 1;
}
