// Kel::Synth: the cached description of one synth (a hosted instrument the
// preset service knows). The database's synth cache hands out pointers to its
// entries; anyone who keeps one beyond the next cache change takes a copy.
#pragma once

#include <Poco/Types.h>

#include <array>
#include <string>

namespace Kel {

struct Synth {
    static constexpr int userControlCount = 32;

    bool enabled = false;            // the user has the instrument
    Poco::UInt32 supportedOs = 0;    // operating-system mask (SYNTHS.SUPPORTED_OS)
    Poco::Int32 fxId = 0;            // the hosted plug-in's unique ID
    Poco::UInt32 synthId = 0;        // the synth's attribute id
    Poco::Int32 minVersion = 0;      // lowest plug-in version its presets need
    // The hosted parameter each user control drives; -1 when it drives none.
    std::array<Poco::Int32, userControlCount> userControls;
    // The plug-in file on this system; empty when unknown, "reset" when the
    // user has to choose it again.
    std::string pluginPath;
    std::string name;
    Poco::Int32 nPresets = -1;       // the service's preset count; -1 until reported

    Synth() { userControls.fill(-1); }
};

// The four FXID characters of a unique ID, most significant byte first. Bytes
// are raw (0x80 and above included); the text ends at the first zero byte.
std::string fxIdText(Poco::Int32 fxId);
// The unique ID of an FXID text of length bytes; missing bytes count as 0.
Poco::Int32 fxIdFromText(const char* text, std::size_t length);

} // namespace Kel
