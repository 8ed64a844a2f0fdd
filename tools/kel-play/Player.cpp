/*
 * Plays a plug-in from loading to the finished WAV file and returns the process's exit code. run()
 * leads through the stages in a fixed order: load and check the effect, create the WAV under a
 * temporary path, start, restore chunk and then parameters, render, save the state, close, and
 * rename the WAV to its real name. renderBlocks() is the one rendering loop; it runs on the
 * calling thread, or on a second thread while renderWithEditor() keeps the editor session on the
 * calling one. Results of the loop travel in a Rendering, which is read after the loop has ended.
 * Before the plug-in's stages a short note of what is going on goes to noteForParent.
 */
#include "Player.h"

#include "AudioLink.h"
#include "EditorSession.h"
#include "WavFile.h"
#include "host/VstHost.h"
#include "platform/os/ChildRun.h"
#include "plugin/PresetBrowserStateChunk.h"

#include <Poco/Exception.h>
#include <Poco/FileStream.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <thread>
#include <vector>

namespace {


// Kel reads whatever it is given as its state chunk (it ignores the magic),
// so the kind of a chunk is checked here.
constexpr VstInt32 kelUniqueId = fourCharCode("Kel!");

// Shows a 32-bit code as its four characters, highest byte first: 0x4B656C21 gives "Kel!".
std::string fourChars(VstInt32 code)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((code >> shift) & 0xFF);
        // Bytes outside printable ASCII become "?", so a plug-in's odd ID cannot put control
        // characters into the output lines. Bytes from 0x80 up fail one of the two comparisons
        // whether char is signed or not.
        text += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return text;
}

// bytes into the file at path, named what in a failure.
bool writeFile(const std::string& path, const std::string& bytes, const std::string& what, std::string& error)
{
    try {
        Poco::FileOutputStream file(path, std::ios::out | std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closing before the state is tested matters: buffered bytes may reach the disk only now,
        // and a full disk would otherwise go unnoticed.
        file.close();
        if (file.good())
            return true;
        error = "cannot write " + what + " " + path;
    } catch (const Poco::Exception& e) {
        // Poco reports a file it cannot open by an exception with its own explanation, while a
        // write that fails later may show only in the stream's state; both end as false with error
        // set.
        error = "cannot write " + what + " " + path + ": " + e.displayText();
    }
    return false;
}

} // namespace

// The chunk's bytes and the parameter list arrive already read. The paths in options still matter:
// a non-empty path is the sign that a chunk or parameters were asked for, and it is named in
// failure messages.
Player::Player(const PlayOptions& options, const MidiScript& script, const ActionScript& actionScript,
               std::string chunk, Parameters parameters, std::string temporaryPath)
    : options(options), script(script), actionScript(actionScript), chunk(std::move(chunk)),
      parameters(std::move(parameters)), temporaryPath(std::move(temporaryPath))
{
}

// Reads one "INDEX VALUE" per row into parameters, in the order of the text and with repeated
// indexes kept. Empty text is fine and gives an empty list. Whether an index exists is left to
// setParameters(), as the plug-in is not known here.
bool Player::parseParameters(const std::string& text, Parameters& parameters, std::string& error)
{
    parameters.clear();
    std::size_t start = 0;
    // Blank rows are counted as well, so the number in the message is the one a text editor shows.
    for (int line = 1; start < text.size(); ++line) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string row = text.substr(start, end - start);
        // For a last row without a line end, end is the text's size, so start goes one past it and
        // the loop stops.
        start = end + 1;
        if (row.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        // strtol and strtod read the "C" locale's numbers: kel-play sets no other.
        const char* at = row.c_str();
        char* after = nullptr;
        // One reset covers both conversions, since the value is read only if the index left errno
        // at 0.
        errno = 0;
        const long index = std::strtol(at, &after, 10);
        // The comparison of after with at catches a row without a leading number. The upper limit
        // matters where long is wider than VstInt32: a larger index would otherwise be cut to a
        // different, valid-looking one by the cast below.
        bool good = errno == 0 && after != at && index >= 0 && index <= std::numeric_limits<VstInt32>::max();
        at = after;
        // The value is read from where the index stopped: in "3 0.5" the first conversion ends
        // after the 3 and this one skips the space and gives 0.5. A row holding just "3" moves
        // after no further and is refused.
        const double value = good ? std::strtod(at, &after) : 0;
        good = good && errno == 0 && after != at;
        // Trailing blanks are let through, with the carriage return of files that end their lines
        // in CR LF among them; anything else after the value makes the row bad.
        while (good && (*after == ' ' || *after == '\t' || *after == '\r'))
            ++after;
        if (!good || *after != 0) {
            error = "line " + std::to_string(line) + " of the parameters is not \"INDEX VALUE\": " + row;
            return false;
        }
        parameters.emplace_back(static_cast<VstInt32>(index), static_cast<float>(value));
    }
    return true;
}

// Prints the message and hands the code back, so a caller can report and return in one statement.
// It cleans nothing up: the temporary WAV has to be removed by the caller.
int Player::fail(int code, const std::string& message)
{
    std::fprintf(stderr, "kel-play: %s\n", message.c_str());
    std::fflush(stderr);
    return code;
}

// Converts a linear peak to dBFS with one decimal: 1.0 gives "0.0", 0.5 gives "-6.0".
std::string Player::decibels(float peak)
{
    // NaN must be tested first, because the test for silence below is also true for it and would
    // print "-inf".
    if (std::isnan(peak))
        return "nan";
    if (!(peak > 0))
        return "-inf";
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f", 20.0 * std::log10(static_cast<double>(peak)));
    return text;
}

// Returns rendered when the chunk was taken and run() may go on, or else the exit code of a
// failure it has already printed. The checks run from the file to the plug-in, and nothing is
// dispatched until all have passed.
int Player::restoreChunk(VstHost& host, const std::string& name)
{
    const AEffect* effect = host.effect();
    const std::string& path = options.chunkPath;
    // Besides giving a clear message, this guarantees the first byte whose address is passed to
    // the plug-in below.
    if (chunk.empty())
        return fail(PlayExit::wrongKind, path + " is empty, not a state chunk");
    Poco::UInt32 magic = 0;   // little-endian, as the chunk keeps every word
    // Goes from the fourth byte down to the first, so bytes 01 02 03 04 give 0x04030201. A shorter
    // chunk is read only as far as it goes, the missing high bytes staying 0. The cast keeps bytes
    // from 0x80 up from being sign-extended over the rest.
    for (std::size_t i = std::min<std::size_t>(chunk.size(), 4); i-- > 0;)
        magic = magic << 8 | static_cast<unsigned char>(chunk[i]);
    const bool kelChunk = magic == PresetBrowserStateChunk::magic;
    const bool kelPlugin = effect->uniqueID == kelUniqueId;
    // The mismatch is refused in both directions: another chunk for Kel here, Kel's chunk for
    // another plug-in next.
    if (kelPlugin && !kelChunk)
        return fail(PlayExit::wrongKind, path + " is not a state chunk of Kel");
    if (!kelPlugin && kelChunk)
        return fail(PlayExit::wrongKind, path + " is a state chunk of Kel, not of " + name);
    if (!(effect->flags & effFlagsProgramChunks))
        return fail(PlayExit::wrongKind, name + " keeps its state in parameters, not in a chunk; " + path +
                                             " cannot be restored into it");
    Vantor::os::noteForParent("while restoring the state chunk");
    // Index 0 asks for the bank form, as --chunk promises. A result of 0 is taken as the plug-in's
    // refusal.
    if (host.dispatch(effSetChunk, 0, static_cast<VstIntPtr>(chunk.size()), &chunk[0]) == 0)
        return fail(PlayExit::cannotPlay, name + " refused the state chunk in " + path);
    return PlayExit::rendered;
}

// Checks the whole list before the first value is set, so a bad index leaves no half-applied
// state. With 8 parameters, indexes 0 to 7 pass; negative ones were already refused by
// parseParameters().
int Player::setParameters(VstHost& host, const std::string& name)
{
    AEffect* effect = host.effect();
    for (const auto& [index, value] : parameters)
        if (index >= effect->numParams)
            return fail(PlayExit::wrongKind, options.paramsPath + " sets parameter " + std::to_string(index) + ", " +
                                                 name + " has " + std::to_string(effect->numParams));
    Vantor::os::noteForParent("while its parameters are set");
    // Values are set in the order of the file, so for a repeated index the last row decides.
    for (const auto& [index, value] : parameters)
        effect->setParameter(effect, index, value);
    return PlayExit::rendered;
}

// Writes what --save-chunk and --save-params ask for, and returns true without touching the
// plug-in when neither was given. It has to run before host.close(), since both answers come from
// the open plug-in. A failure with the parameters leaves a chunk file written just before in
// place.
bool Player::saveState(VstHost& host, std::string& error)
{
    if (!options.saveChunkPath.empty()) {
        Vantor::os::noteForParent("while giving its state chunk");
        // run() has already refused --save-chunk for a plug-in without the chunk flag, so that is
        // not checked again.
        const std::string bytes = host.chunk(false);
        if (!writeFile(options.saveChunkPath, bytes, "the state chunk", error))
            return false;
        std::printf("saved the state chunk in %s: %zu bytes\n", options.saveChunkPath.c_str(), bytes.size());
    }
    if (!options.saveParamsPath.empty()) {
        Vantor::os::noteForParent("while answering its parameters");
        AEffect* effect = host.effect();
        std::string text;
        for (VstInt32 index = 0; index < effect->numParams; ++index) {
            // Nine digits give a float back exactly.
            char line[48];
            // The row has the form parseParameters() reads. The longest kind, such as "2147483647
            // -1.17549435e-38" with its line end, takes 27 characters and so fits the buffer.
            std::snprintf(line, sizeof line, "%d %.9g\n", static_cast<int>(index),
                          static_cast<double>(effect->getParameter(effect, index)));
            text += line;
        }
        if (!writeFile(options.saveParamsPath, text, "the parameters", error))
            return false;
        std::printf("saved %d parameters in %s\n", static_cast<int>(effect->numParams), options.saveParamsPath.c_str());
    }
    return true;
}

// Condenses the recorded automation calls into one line per parameter, sorted by index because the
// map is.
void Player::reportAutomation(VstHost& host)
{
    struct Moves {
        int count = 0;
        float last = 0;
    };
    std::map<VstInt32, Moves> automated;
    for (const VstHost::Call& call : host.calls())
        if (call.opcode == audioMasterAutomate) {
            // The first report of an index creates its entry with a count of 0; each later one
            // overwrites last, so the final report in the record remains.
            Moves& moves = automated[call.index];
            ++moves.count;
            moves.last = call.opt;
        }
    AEffect* effect = host.effect();
    Vantor::os::noteForParent("while answering its parameters");
    for (const auto& [index, moves] : automated) {
        char now[48] = ", not one of its parameters";
        // The index comes from the plug-in itself and may lie outside its own range. getParameter
        // is then not called, and the text set above stays.
        if (index >= 0 && index < effect->numParams)
            std::snprintf(now, sizeof(now), ", now %.4f", static_cast<double>(effect->getParameter(effect, index)));
        std::printf("parameter %d automated %d time%s, last %.4f%s\n", index, moves.count, moves.count == 1 ? "" : "s",
                    static_cast<double>(moves.last), now);
    }
}

// Everything that can be refused from the effect's own fields is checked before the WAV file is
// created. From then on a failure must remove the temporary file before returning.
int Player::run()
{
    const std::string& path = options.plugin;
    VstHost host;
    Vantor::os::noteForParent("while loading");
    if (!host.load(path, options.entry)) {
        // This tells a library that loaded but has no known entry from one that could not be
        // loaded, by how the host's message begins. The exit code therefore depends on that
        // wording: a message changed in VstHost has to be matched here.
        const bool noEntry = host.error().rfind(path + " exports", 0) == 0;
        return fail(noEntry ? PlayExit::cannotPlay : PlayExit::unreadable, host.error());
    }
    Vantor::os::noteForParent("in its entry " + host.entryName());
    AEffect* effect = host.create();
    if (!effect)
        return fail(PlayExit::cannotPlay, path + " gave no effect from its entry " + host.entryName() +
                                              (host.error().empty() ? std::string() : " (" + host.error() + ")"));
    // Until the magic matches, the other fields of the structure cannot be relied on, so this test
    // precedes their use.
    if (effect->magic != kEffectMagic)
        return fail(PlayExit::cannotPlay, path + " gave no VST 2.4 effect (wrong magic)");

    Vantor::os::noteForParent("while answering its name");
    std::string name = host.effectName();
    name = (name.empty() ? std::string("the plug-in") : name) + " (" + fourChars(effect->uniqueID) + ")";
    if (!(effect->flags & effFlagsIsSynth))
        return fail(PlayExit::cannotPlay, path + " is not an instrument: " + name + " is an effect");
    // Both the flag and the function pointer are asked for, as a plug-in may set one without the
    // other.
    if (!(effect->flags & effFlagsCanReplacing) || !effect->processReplacing)
        return fail(PlayExit::cannotPlay, name + " does not render with processReplacing");
    const int channels = effect->numOutputs;
    // The count sizes the interleaved buffer and becomes the WAV's channel count, so an absurd
    // value is stopped here.
    if (channels < 1 || channels > 64)
        return fail(PlayExit::cannotPlay, name + " has " + std::to_string(channels) + " outputs");

    if (options.gui && !(effect->flags & effFlagsHasEditor))
        return fail(PlayExit::cannotPlay, name + " has no editor of its own to show (--gui)");
    // Refused now rather than after the render, which may take up to an hour of real time.
    if (!options.saveChunkPath.empty() && !(effect->flags & effFlagsProgramChunks))
        return fail(PlayExit::wrongKind, name + " keeps its state in parameters, not in a chunk; --save-chunk has "
                                                "none to save");

    WavFile wav;
    std::string error;
    // The samples go to the temporary path, so an existing file at the output path stays as it is
    // until the rename at the end.
    if (!wav.create(temporaryPath, channels, options.sampleRate, options.format, error))
        return fail(PlayExit::cannotWrite, "cannot write " + options.output + ": " + error);

    Vantor::os::noteForParent("while starting");
    // Offline, no block waits for a clock: a plug-in may finish what a block
    // asks of it (Kel's preset switch) before it returns.
    const bool paced = options.mode == PlayOptions::Mode::realtime;
    // Set before start(), so a plug-in that asks for the level while it starts already gets the
    // right answer.
    host.setProcessLevel(paced                                            ? kVstProcessLevelRealtime
                         : options.mode == PlayOptions::Mode::offline ? kVstProcessLevelOffline
                                                                       : kVstProcessLevelUnknown);
    host.start(static_cast<float>(options.sampleRate), options.blockSize);
    if (!options.chunkPath.empty()) {
        const int code = restoreChunk(host, name);
        if (code != PlayExit::rendered) {
            std::remove(temporaryPath.c_str());
            return code;
        }
    }
    // After the chunk, as a host that saved both sets them when it reopens
    // the project.
    if (!options.paramsPath.empty()) {
        const int code = setParameters(host, name);
        if (code != PlayExit::rendered) {
            std::remove(temporaryPath.c_str());
            return code;
        }
    }
    std::printf("%s: %s, %d output%s, %d Hz, blocks of %d frames\n", path.c_str(), name.c_str(), channels,
                channels == 1 ? "" : "s", options.sampleRate, options.blockSize);

    // Rounds to the nearest frame: 4 s at 44100 Hz are 176400 frames, and 0.001 s are 44.
    const long total = std::lround(options.seconds * options.sampleRate);
    Rendering rendering;
    int code = PlayExit::rendered;
    if (options.gui) {
        code = renderWithEditor(host, wav, channels, total, name, rendering);
    } else {
        // The loop expects a stop flag; without a window nothing sets it, and the render ends at
        // total or at a failed write.
        const std::atomic<bool> never{false};
        renderBlocks(host, wav, channels, total, never, rendering);
        code = rendering.code;
    }
    // Both ways of rendering leave their message in rendering.error, so one place closes the host,
    // removes the file and reports.
    if (code != PlayExit::rendered) {
        host.close();
        std::remove(temporaryPath.c_str());
        return fail(code, rendering.error);
    }
    const std::vector<MidiScript::Event>& events = script.events();
    const std::size_t next = rendering.nextEvent;
    // An event exactly at the end counts as after it: with -s 1 at 44100 Hz, an "off" at 1 s falls
    // on frame 44100, while the last frame rendered is 44099.
    if (next < events.size())
        std::printf("%zu event%s after the end were not sent\n", events.size() - next,
                    events.size() - next == 1 ? "" : "s");

    if (!saveState(host, error)) {
        host.close();
        std::remove(temporaryPath.c_str());
        return fail(PlayExit::cannotWrite, error);
    }
    reportAutomation(host);

    Vantor::os::noteForParent("while closing");
    keepLibrariesForTheLeakCheck(host);
    host.close();
    const long firstNonFinite = rendering.firstNonFinite;
    // The rename happens only when closing succeeded, so the output name does not appear with an
    // unfinished file behind it. An empty error afterwards means it was the rename that failed,
    // and errno is read before std::remove can change it.
    if (!wav.close(error) || std::rename(temporaryPath.c_str(), options.output.c_str()) != 0) {
        if (error.empty())
            error = std::strerror(errno);
        std::remove(temporaryPath.c_str());
        return fail(PlayExit::cannotWrite, "cannot write " + options.output + ": " + error);
    }
    std::printf("wrote %s: %.3f s, %d channel%s, %d Hz, %s\n", options.output.c_str(),
                static_cast<double>(rendering.frames) / options.sampleRate, channels, channels == 1 ? "" : "s",
                options.sampleRate, options.format == WavFile::Format::float32 ? "32-bit float" : "16-bit");
    // This comes after the rename on purpose: the run counts as failed, yet the file with the bad
    // samples is kept for inspection.
    if (firstNonFinite >= 0) {
        char at[64];
        std::snprintf(at, sizeof(at), "%.3f s (frame %ld)", static_cast<double>(firstNonFinite) / options.sampleRate,
                      firstNonFinite);
        return fail(PlayExit::cannotPlay, name + " rendered samples that are not finite numbers, the first at " +
                                              at + "; " + options.output + " keeps them");
    }
    return PlayExit::rendered;
}

// Renders up to total frames block by block: sends the events due, renders, interleaves, measures
// peaks and writes. With an editor it runs on the audio thread, so rendering belongs to that
// thread until it is joined. link is null when there is no editor.
void Player::renderBlocks(VstHost& host, WavFile& wav, int channels, long total, const std::atomic<bool>& stop,
                          Rendering& rendering, AudioLink* link)
{
    const std::vector<MidiScript::Event>& events = script.events();
    std::size_t next = 0;
    // Sized once for a full block; a shorter last block uses just the front of it.
    std::vector<float> interleaved(static_cast<std::size_t>(options.blockSize) * static_cast<std::size_t>(channels));
    float secondPeak = 0;
    bool secondNaN = false;
    // Capping at total gives a partial last second its own line: 1.5 s at 44100 Hz prints at
    // frames 44100 and 66150.
    long secondEnd = std::min<long>(options.sampleRate, total);
    int second = 1;
    const bool paced = options.mode == PlayOptions::Mode::realtime;
    // Paced, each block is due one block's duration after the one before;
    // a block that took longer moves the clock on rather than hurrying the
    // next ones, as an audio device's clock does not wait.
    using Clock = std::chrono::steady_clock;
    Clock::time_point due = Clock::now();
    long position = 0;
    // stop is looked at between blocks only, so a block once begun is written whole.
    while (position < total && !stop.load()) {
        // The last block takes what is left: 176400 frames in blocks of 512 are 344 full blocks
        // and one of 272.
        const VstInt32 frames = static_cast<VstInt32>(std::min<long>(options.blockSize, total - position));
        for (; next < events.size(); ++next) {
            // The events are in time order, so the first one past this block ends the search and
            // next carries on from there. An event at 0.1 s and 44100 Hz falls on frame 4410; the
            // block starting at 4096 sends it with offset 314.
            const long at = std::lround(events[next].seconds * options.sampleRate);
            if (at >= position + frames)
                break;
            host.midi(events[next].status, events[next].data1, events[next].data2,
                      static_cast<VstInt32>(at - position));
        }
        // Events posted by the editor's actions follow the script's and take offset 0, the start
        // of the block about to be rendered.
        if (link)
            link->sendPosted(position, [&host](const MidiScript::Event& event) {
                host.midi(event.status, event.data1, event.data2, 0);
            });
        // Beside an editor the session's note covers this thread too.
        if (!options.gui)
            Vantor::os::noteForParent("while rendering second " + std::to_string(second));
        const VstHost::Channels out = host.render(frames);
        for (VstInt32 frame = 0; frame < frames; ++frame) {
            for (int channel = 0; channel < channels; ++channel) {
                const float sample = out[static_cast<std::size_t>(channel)][static_cast<std::size_t>(frame)];
                // The plug-in gives one array per channel, the WAV wants frames side by side: in
                // stereo, frame 3 of the second channel goes to place 7.
                interleaved[static_cast<std::size_t>(frame) * channels + channel] = sample;
                // With a NaN as its second argument std::max returns the first, so a NaN leaves no
                // trace in the peak. That is why secondNaN is kept separately.
                secondPeak = std::max(secondPeak, std::fabs(sample));
                if (!std::isfinite(sample)) {
                    secondNaN = secondNaN || std::isnan(sample);
                    if (rendering.firstNonFinite < 0)
                        rendering.firstNonFinite = position + frame;
                }
            }
            // Tested for each frame because seconds rarely end with a block: at 44100 Hz and 512
            // frames, the first second ends 68 frames into the 87th block.
            if (position + frame + 1 == secondEnd) {
                const float shown = secondNaN ? std::numeric_limits<float>::quiet_NaN() : secondPeak;
                std::printf("second %d  peak %s dBFS\n", second, decibels(shown).c_str());
                std::fflush(stdout);
                secondPeak = 0;
                secondNaN = false;
                ++second;
                secondEnd = std::min<long>(secondEnd + options.sampleRate, total);
            }
        }
        if (!wav.write(interleaved.data(), frames, rendering.error)) {
            rendering.code = PlayExit::cannotWrite;
            rendering.error = "cannot write " + options.output + ": " + rendering.error;
            break;
        }
        position += frames;
        // Told only after the write, so the position the session sees covers just frames already
        // handed to the WAV.
        if (link)
            link->renderedTo(position);
        if (paced) {
            // Each due time is built on the previous one, not on the current time, so small
            // oversleeping does not add up. A block of 512 frames at 44100 Hz lasts about 11.6 ms.
            due += std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(static_cast<double>(frames) / options.sampleRate));
            const Clock::time_point now = Clock::now();
            if (due > now)
                std::this_thread::sleep_until(due);
            else
                due = now;
        }
    }
    // Reached after a stop and a failed write too; the block whose write failed is not counted.
    rendering.frames = position;
    rendering.nextEvent = next;
}

// Runs the editor session on the calling thread and the audio on a second one, and returns the
// code of whichever failed, the audio first.
int Player::renderWithEditor(VstHost& host, WavFile& wav, int channels, long total, const std::string& name,
                             Rendering& rendering)
{
    std::string title = host.productString();
    if (title.empty())
        title = name;
    // Declared before the session and the thread that use it by address, so it outlives both.
    AudioLink link(options.sampleRate);
    EditorSession session(host, actionScript, &link);
    // Fails before the thread exists, so returning here leaves nothing to join.
    if (!session.open(title, rendering.error))
        return PlayExit::cannotPlay;
    // The two flags point in opposite directions: stop tells the audio to end, finished tells the
    // session that the audio has ended.
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
    const EditorSession::Clock::time_point start = EditorSession::Clock::now();
    std::thread audio([&] {
        renderBlocks(host, wav, channels, total, stop, rendering, &link);
        finished.store(true);
    });
    std::string sessionError;
    const int code = session.run(start, [&] { return finished.load(); }, options.screenshot, sessionError);
    // Whatever ended the session, the audio must stop too; if it is already through, this changes
    // nothing. The join then makes rendering readable here and ensures that no block is being
    // rendered while the editor closes.
    stop.store(true);
    audio.join();
    session.close();
    if (rendering.code != PlayExit::rendered)
        return rendering.code;
    // run() prints only rendering.error, so the session's message has to be moved there.
    if (code != PlayExit::rendered)
        rendering.error = sessionError;
    if (session.closedByUser())
        std::printf("the window was closed at %.3f s\n", static_cast<double>(rendering.frames) / options.sampleRate);
    if (session.endedByAction())
        std::printf("the actions ended the run at %.3f s (frame %ld)\n",
                    static_cast<double>(rendering.frames) / options.sampleRate, rendering.frames);
    if (session.actionsLeft())
        std::printf("%zu action%s after the end were not done\n", session.actionsLeft(),
                    session.actionsLeft() == 1 ? "" : "s");
    return code;
}
