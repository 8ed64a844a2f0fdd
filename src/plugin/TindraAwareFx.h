// TindraAwareFx: what an effect keeps for Tindra, the small outside host that
// embeds Kel and offers it audio and MIDI settings: the host's window handle
// and its settings callback, both set through Tindra's vendor-specific calls
// (index 'Tnd1'), and the answers to its questions about the effect.
// Until those calls arrive both stay null and the settings cannot be opened.
//
// Threads: the host's GUI thread (the dispatcher's vendor-specific calls and
// the editor's settings link).
#pragma once

#include "platform/vst/VstAbi.h"

class TindraAwareFx {
public:
    using SettingsCallback = void (*)(void* handle);

    static constexpr VstInt32 tindraIndex = fourCharCode("Tnd1");
    static constexpr VstIntPtr setHandle = fourCharCode("sHDL");
    static constexpr VstIntPtr setSettingsCallback = fourCharCode("sCFG");
    static constexpr VstIntPtr keyboardQuery = fourCharCode("sKbd");
    static constexpr VstIntPtr sizeQueryCode = fourCharCode("sSiz");
    static constexpr VstIntPtr colorsQuery = fourCharCode("sCol");

    virtual ~TindraAwareFx() = default;

    // Whether the effect wants the host's keyboard input.
    virtual bool wantsKeyboard() = 0;
    // Whether the effect sizes its window itself (false: the host may).
    virtual bool sizeQuery() = 0;
    // Three colours for the host's frame, each 0xRRGGBB; false when they
    // cannot be given.
    virtual bool getTindraColors(VstInt32* colors) = 0;

    // A vendor-specific call of the outside host; true when it was one of
    // Tindra's and was answered. A question without a place for its answer
    // (null pointer) is not answered.
    bool vendorSpecific(VstInt32 index, VstIntPtr value, void* ptr);

    // Opens the host's audio and MIDI settings: calls the settings callback
    // with the host's handle when both were given; otherwise nothing.
    void openTindraSettings();

    void* tindraHandle = nullptr;
    SettingsCallback tindraSettingsCallback = nullptr;
};
