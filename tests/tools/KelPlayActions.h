// The kel-play --gui tests' side of the actions' order. What kel-play
// printed of the actions it did, "action N at frame F: TEXT": the frames the
// audio had reached (for a MIDI event: the frame it was sent at), by the
// action's text, in the order they were done; the tests judge the audio
// from these frames rather than from the seconds of a clock that a busy
// machine stretches. And the wait for what the test observes from outside
// (a process, a request to the service), after which it makes the file a
// "wait file" action waits for. And the results of a test home's default
// search, as the runs over it start with them.
#pragma once

#include "core/KelDBContext.h"
#include "plugin/PresetBrowserStateChunk.h"
#include "plugin/PresetBrowserVsti.h"
#include "support/EditorHome.h"
#include "support/PluginHome.h"
#include "support/ProgramRun.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

// Waits (at most deadline, the bound of a run that hangs) until done() holds.
inline bool waitFor(const std::function<bool()>& done, std::chrono::seconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The state a run saved (--save-chunk FILE), read as a host would restore it.
inline testing::AssertionResult readSavedState(const std::string& path, PresetBrowserStateChunk::Contents& contents)
{
    const std::string chunk = TempHome::readFile(path);
    std::string error;
    if (PresetBrowserStateChunk::read(chunk.data(), static_cast<Poco::Int64>(chunk.size()), false, contents, error))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << path << ": " << error;
}

// Every result of the home's default search in order, page by page, from a
// Kel instance in this process.
inline std::vector<Poco::UInt32> allResults(EditorHome& home)
{
    std::vector<Poco::UInt32> all;
    RecordingHost host;
    AEffect* effect = home.home().createInstance(host);
    if (!effect)
        return all;
    KelDBContext& context = *PluginHome::instance(effect)->context;
    for (Poco::UInt32 offset = 0;; offset += 20) {
        {
            Poco::Mutex::ScopedLock guard(context.lock);
            context.query->offset = offset;
        }
        context.refresh(false);
        Poco::Mutex::ScopedLock guard(context.lock);
        for (const auto& row : context.searchResults.results)
            all.push_back(row.itemId);
        if (context.searchResults.results.size() < 20)
            break;
    }
    PluginHome::close(effect);
    return all;
}

class ActionFrames {
public:
    explicit ActionFrames(const ProgramRun& run)
    {
        for (const std::string& line : run.outputLines()) {
            int number = 0, used = 0;
            long frame = 0;
            if (std::sscanf(line.c_str(), "action %d at frame %ld: %n", &number, &frame, &used) == 2 && used > 0)
                frames[line.substr(static_cast<std::size_t>(used))].push_back(frame);
        }
    }

    // The frame of the time-th action done with text (from 0); -1 when it
    // was not done.
    long at(const std::string& text, std::size_t time = 0) const
    {
        const auto found = frames.find(text);
        return found == frames.end() || time >= found->second.size() ? -1 : found->second[time];
    }
    // The same plus seconds at rate, for a window of samples.
    std::size_t after(const std::string& text, double seconds, double rate, std::size_t time = 0) const
    {
        const long frame = at(text, time);
        return frame < 0 ? 0 : static_cast<std::size_t>(frame + std::lround(seconds * rate));
    }

private:
    std::map<std::string, std::vector<long>> frames;
};
