// kel-play: renders a Linux VST 2.4 instrument (on its own, or Kel with the
// instruments of its presets) into a WAV file; `kel-play --help` explains.
// The options, the event text and the files are checked here; the plug-in
// runs in a child process, so that a plug-in that crashes ends in one line on
// standard error and exit code 70 rather than in a core dump of this one.
#include "ActionScript.h"
#include "MidiScript.h"
#include "PlayOptions.h"
#include "Player.h"
#include "host/XTestDriver.h"
#include "platform/os/ChildRun.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/Process.h>
#include <Poco/StreamCopier.h>
#include <Poco/Util/PropertyFileConfiguration.h>

#include <cstdio>
#include <string>

#include <dirent.h>

// ZynAddSubFX's entry leaks 144 bytes that nothing can free, and amsynth
// leaks what its effect allocates; only allocations made inside those
// libraries are exempt from the leak check. Fontconfig keeps its
// configuration and font patterns for the life of the process, loaded by
// whichever thread of an editor first draws text; they are not leaks either.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:ZynAddSubFX.so\nleak:amsynth_vst.so\nleak:libfontconfig.so\n";
}

namespace {

// The threads of this process (1: this one alone).
int threadsRunning()
{
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return 1;
    int count = 0;
    while (const dirent* entry = ::readdir(tasks))
        if (entry->d_name[0] != '.')
            ++count;
    ::closedir(tasks);
    return count;
}

// The whole file at path into bytes; false with a message for the user.
bool readFile(const std::string& path, std::string& bytes, std::string& error)
{
    try {
        Poco::File file(path);
        if (!file.exists()) {
            error = path + ": no such file";
            return false;
        }
        if (file.isDirectory()) {
            error = path + " is a folder, not a file";
            return false;
        }
        Poco::FileInputStream stream(path, std::ios::in | std::ios::binary);
        bytes.clear();
        Poco::StreamCopier::copyToString(stream, bytes);
        if (stream.bad()) {
            error = "cannot read " + path;
            return false;
        }
        return true;
    } catch (const Poco::Exception& e) {
        error = "cannot read " + path + ": " + e.displayText();
        return false;
    }
}

bool isReadableFile(const std::string& path, std::string& error)
{
    try {
        Poco::File file(path);
        if (!file.exists())
            error = path + ": no such file";
        else if (file.isDirectory())
            error = path + " is a folder, not a plug-in library";
        else if (!file.canRead())
            error = path + " cannot be read";
        else
            return true;
    } catch (const Poco::Exception& e) {
        error = path + ": " + e.displayText();
    }
    return false;
}

// "10x20" or "(10, 20)", as the skin writes positions and sizes.
bool readPair(const std::string& text, int& first, int& second)
{
    const int whole = static_cast<int>(text.size());
    int used = -1;
    if (std::sscanf(text.c_str(), "%dx%d%n", &first, &second, &used) == 2 && used == whole)
        return true;
    used = -1;
    return std::sscanf(text.c_str(), " (%d ,%d )%n", &first, &second, &used) == 2 && used == whole;
}

// The centres of the rectangles of folder's skin.properties.
bool readSkin(const std::string& folder, ActionScript::SkinPoint& skinPoint, std::string& error)
{
    const std::string path = folder + "/skin.properties";
    std::string bytes;
    if (!readFile(path, bytes, error))
        return false;
    Poco::AutoPtr<Poco::Util::PropertyFileConfiguration> skin;
    try {
        skin = new Poco::Util::PropertyFileConfiguration(path);
    } catch (const Poco::Exception& e) {
        error = "cannot read " + path + ": " + e.displayText();
        return false;
    }
    skinPoint = [skin](const std::string& key, int& x, int& y) {
        int left = 0, top = 0, width = 0, height = 0;
        if (!readPair(skin->getString(key + ".position", ""), left, top) ||
            !readPair(skin->getString(key + ".size", ""), width, height))
            return false;
        x = left + width / 2;
        y = top + height / 2;
        return true;
    };
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    PlayOptions options;
    std::string error;
    switch (PlayOptions::parse(argc, argv, options, error)) {
    case PlayOptions::Outcome::help:
        std::fputs(PlayOptions::help().c_str(), stdout);
        return PlayExit::rendered;
    case PlayOptions::Outcome::wrong:
        return Player::fail(PlayExit::usage, error + " (kel-play --help shows the usage)");
    case PlayOptions::Outcome::play:
        break;
    }

    if (!options.eventsPath.empty() && !readFile(options.eventsPath, options.events, error))
        return Player::fail(PlayExit::unreadable, error);
    MidiScript script;
    if (!script.parse(options.events, error))
        return Player::fail(PlayExit::usage, error);
    ActionScript actions;
    if (options.gui) {
        if (!options.actionsPath.empty() && !readFile(options.actionsPath, options.actions, error))
            return Player::fail(PlayExit::unreadable, error);
        ActionScript::SkinPoint skinPoint;
        if (!options.skin.empty() && !readSkin(options.skin, skinPoint, error))
            return Player::fail(PlayExit::unreadable, error);
        if (!actions.parse(options.actions, error, skinPoint))
            return Player::fail(PlayExit::usage, error);
        const XTestDriver display;
        if (!display.ready())
            return Player::fail(PlayExit::cannotPlay, display.error() + "; --gui needs one with it");
    }
    if (!isReadableFile(options.plugin, error))
        return Player::fail(PlayExit::unreadable, error);
    std::string chunk;
    if (!options.chunkPath.empty() && !readFile(options.chunkPath, chunk, error))
        return Player::fail(PlayExit::unreadable, error);
    Player::Parameters parameters;
    if (!options.paramsPath.empty()) {
        std::string text;
        if (!readFile(options.paramsPath, text, error))
            return Player::fail(PlayExit::unreadable, error);
        if (!Player::parseParameters(text, parameters, error))
            return Player::fail(PlayExit::usage, options.paramsPath + ": " + error);
    }

    const std::string temporaryPath = options.output + ".kel-play-" + std::to_string(Poco::Process::id());
    Player player(options, script, actions, chunk, parameters, temporaryPath);
    const bool gui = options.gui;
    const Vantor::os::ChildEnd end = Vantor::os::runInChild([&player, gui] {
        const int code = player.run();
        // A plug-in whose window closed and which was closed and unloaded
        // leaves no thread of its own running in its host.
        const int left = threadsRunning() - 1;
        if (gui && left > 0)
            std::printf("%d thread%s still running after the plug-in was closed\n", left, left == 1 ? " was" : "s were");
        return code;
    });
    if (!end.started)
        return Player::fail(PlayExit::system, end.error);
    if (end.signal) {
        std::remove(temporaryPath.c_str());
        const std::string doing = end.note.empty() ? std::string() : " " + end.note;
        return Player::fail(PlayExit::crashed, options.plugin + " crashed" + doing + ": " + end.signalName());
    }
    return end.exitCode;
}
