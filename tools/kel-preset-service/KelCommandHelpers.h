// Small pieces every command of the stand-in uses to read a request and write
// its reply.
#pragma once

#include "kel-preset-service/KelPresetService.h"
#include "sync/picojson.h"

#include <cstdint>
#include <string>

namespace KelCommandHelpers {

// A 32-bit integer member of a reply.
inline picojson::value integer(std::int32_t number)
{
    return picojson::value(number);
}

// A request member as text: a string as it stands, an integer in decimal,
// anything else (or nothing) as "".
inline std::string member(const KelPresetService::Request& request, const char* name)
{
    const picojson::value& value = request.members.objectMember(name);
    return value.is<std::string>() ? value.get<std::string>() : value.is<std::int32_t>() ? value.toText() : "";
}

// Turns a reply into a refusal with its reason.
inline void refuse(picojson::object& reply, const std::string& why)
{
    reply["retcode"] = picojson::value(false);
    reply["errmsg"] = picojson::value(why);
}

} // namespace KelCommandHelpers
