// vstprobe64: tests one plug-in library in a process of its own, so that a
// library that crashes or hangs while it loads harms no one but this program.
//
//   vstprobe64 LIBRARY
//
// It loads the library, calls its entry as a host would (the names "main",
// "VSTPluginMain" and "VSTPluginMain()", in that order), opens and closes the
// effect, and prints one JSON object on its standard output:
//
//   {"scanCode":0,"pluginId":1145795443}
//
// scanCode 0: an instrument that loaded, pluginId its unique ID.
//          1: the library cannot be loaded     2: it has no entry
//          3: its entry gave no valid effect   4: it loaded but is no instrument
// A failure carries "error", a text saying why; pluginId is given whenever an
// effect was obtained. Whatever the library itself prints goes to standard
// error, so that the reply stays one clean object.
#include "platform/os/SharedLibrary.h"
#include "platform/vst/VstAbi.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

enum ScanCode { loaded = 0, noLibrary = 1, noEntry = 2, noEffect = 3, notAnInstrument = 4 };

// Answers like a plain offline host: its version, a sample rate and block
// size, its names; nothing else.
VstIntPtr probeHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float)
{
    switch (opcode) {
    case audioMasterVersion:
        return kVstVersion;
    case audioMasterGetSampleRate:
        return 44100;
    case audioMasterGetBlockSize:
        return 1024;
    case audioMasterGetVendorString:
    case audioMasterGetProductString:
        if (ptr)
            std::strcpy(static_cast<char*>(ptr), opcode == audioMasterGetVendorString ? "Vantor" : "vstprobe64");
        return 1;
    default:
        return 0;
    }
}

void appendJsonString(std::string& out, const std::string& text)
{
    out += '"';
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

// Writes the reply on fd and leaves at once: neither the library's static
// destructors nor its unloading get a chance to spoil a finished probe.
[[noreturn]] void reply(int fd, ScanCode code, const VstInt32* pluginId, const std::string& error)
{
    std::string text = "{\"scanCode\":" + std::to_string(static_cast<int>(code));
    if (pluginId)
        text += ",\"pluginId\":" + std::to_string(*pluginId);
    if (!error.empty()) {
        text += ",\"error\":";
        appendJsonString(text, error);
    }
    text += "}\n";
    std::fflush(stdout);
    std::fflush(stderr);
    for (std::size_t written = 0; written < text.size();) {
        const ssize_t count = write(fd, text.data() + written, text.size() - written);
        if (count <= 0)
            break;
        written += static_cast<std::size_t>(count);
    }
    _exit(code == loaded ? 0 : 1);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vstprobe64 LIBRARY\n");
        return 64;
    }
    // The reply keeps the real standard output; the library's own prints land
    // on standard error.
    const int replyFd = dup(STDOUT_FILENO);
    if (replyFd < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::perror("vstprobe64");
        return 70;
    }
    const std::string path = argv[1];

    std::string error;
    Vantor::os::LibraryHandle library = Vantor::os::openLibrary(path, error);
    if (!library)
        reply(replyFd, noLibrary, nullptr, error.empty() ? path + ": cannot be loaded" : error);

    PluginEntryProc entry = nullptr;
    for (const char* name : kHostedEntryNames) {
        if (void* symbol = Vantor::os::findSymbol(library, name)) {
            entry = reinterpret_cast<PluginEntryProc>(symbol);
            break;
        }
    }
    if (!entry)
        reply(replyFd, noEntry, nullptr, "no entry point");

    AEffect* effect = nullptr;
    try {
        effect = entry(&probeHost);
    } catch (...) {
        reply(replyFd, noEffect, nullptr, "the entry threw an exception");
    }
    if (!effect || effect->magic != kEffectMagic || !effect->dispatcher)
        reply(replyFd, noEffect, nullptr, "the entry gave no effect");

    // effClose deletes the effect: what the reply needs is read before.
    VstInt32 pluginId = effect->uniqueID;
    bool instrument = false;
    try {
        effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0);
        pluginId = effect->uniqueID;
        instrument = (effect->flags & effFlagsIsSynth) != 0;
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0);
    } catch (...) {
        reply(replyFd, noEffect, &pluginId, "the effect threw an exception");
    }
    if (!instrument)
        reply(replyFd, notAnInstrument, &pluginId, "not an instrument");
    reply(replyFd, loaded, &pluginId, std::string());
}
