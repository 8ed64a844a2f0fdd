#include "plugin/InertKel.h"

#include "core/KelConfiguration.h"
#include "plugin/KelDescription.h"
#include "platform/gui/AEffGUIEditor.h"
#include "platform/gui/CFontDesc.h"
#include "platform/gui/CTextLabel.h"
#include "platform/gui/PlatformFont.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

namespace {

using Chunk = PresetBrowserStateChunk;

// What the user is told, in the editor a line each and on standard error as
// one: why nothing plays, that the project loses nothing of its Kel, and
// what brings Kel back.
const char* const whyLines[] = {
    "Kel plays nothing here: another program is using Kel's settings folder.",
    "This Kel keeps the project's Kel state unchanged and saves it back as it was.",
    "Once that program has ended, reload Kel (or reopen the project) to bring it back.",
};

// The editor: the lines in a window of their own size.
class InertKelEditor : public AEffGUIEditor {
public:
    explicit InertKelEditor(AudioEffect* effect) : AEffGUIEditor(effect) {}
    ~InertKelEditor() override
    {
        close();
        if (font)
            font->forget();
    }

    // The widest line's width and the margins. The font is loaded here, not
    // when the instance is made: a scan asks for no editor.
    bool getRect(ERect** size) override
    {
        if (!font) {
            font = new VSTGUI::CFontDesc("DejaVu Sans", 13);
            VSTGUI::CCoord width = 0;
            for (const char* line : whyLines)
                width = std::max(width, font->getPlatformFont()->getStringWidth(line));
            // Whole pixels that hold the widest line whole: a label cuts a
            // line wider than its box.
            rect.right = static_cast<std::int16_t>(std::min<VSTGUI::CCoord>(std::ceil(width) + 2 * margin, 2000));
            rect.bottom = static_cast<std::int16_t>(2 * margin + std::size(whyLines) * lineHeight);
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
        VSTGUI::CCoord top = margin;
        for (const char* line : whyLines) {
            const VSTGUI::CRect box(margin, top, rect.right - margin, top + lineHeight);
            auto* label = new VSTGUI::CTextLabel(box, line);
            label->setFont(font);
            label->setFontColor(VSTGUI::kBlackCColor);
            label->setBackColor(background);
            label->setFrameColor(background);
            label->setHoriAlign(VSTGUI::kLeftText);
            frame->addView(label);
            top += lineHeight;
        }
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
    static constexpr VSTGUI::CCoord lineHeight = 22;
    const VSTGUI::CColor background{236, 236, 236};
    VSTGUI::CFontDesc* font = nullptr;   // from the first getRect
    ERect rect{0, 0, 0, 0};
};

} // namespace

InertKel::InertKel(audioMasterCallback audioMaster)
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
    new InertKelEditor(this);
    std::string said = "Kel:";
    for (const char* line : whyLines)
        said = said + " " + line;
    std::fprintf(stderr, "%s\n", said.c_str());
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

void InertKel::setParameter(VstInt32 index, float value)
{
    if (index >= 0 && index < KelDescription::parameterCount)
        parameters[index].store(KelDescription::unitValue(value), std::memory_order_relaxed);
}

float InertKel::getParameter(VstInt32 index)
{
    return index >= 0 && index < KelDescription::parameterCount ? parameters[index].load(std::memory_order_relaxed)
                                                                : 0.0f;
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
    // Kel sets the user controls of the preset the state names, and leaves
    // them for a state that names none; the instrument's parameters come
    // from its image, which only the instrument reads: those keep what the
    // host set.
    if (contents.current.presetId != 0)
        for (int index = 0; index < KelDescription::userControlCount; ++index)
            setParameter(index, contents.current.userControls[index]);
    return 1;
}
