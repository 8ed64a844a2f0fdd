// The member order of a command body, for the service's strict mode: a
// command with a request text ("cmd=getPresetData, presetID=..., dlkey=...")
// must bring its members in that order, after clientSig and before pubkey;
// every other command at least begins with clientSig and ends with pubkey.
#pragma once

#include <string>
#include <vector>

namespace KelMemberOrder {

// The names of the top-level members of a JSON object text, in the order they
// appear; empty when the text is not an object. The text is assumed well
// formed (it has been parsed already).
std::vector<std::string> memberNames(const std::string& objectText);

// True when names is in the form the command's request text gives; else why
// says what is out of place.
bool check(const std::string& command, const std::vector<std::string>& names, std::string& why);

} // namespace KelMemberOrder
