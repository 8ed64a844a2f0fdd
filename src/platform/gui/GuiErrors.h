// What the toolkit does with an exception that escapes a view, a timer or a
// posted closure: it logs one "*** …" error line per distinct cause on the
// "Kel" logger, and the dispatch goes on without the part that threw.
#pragma once

#include <exception>
#include <string>

namespace Vantor {
namespace gui {

// Logs "*** <where>: <text>" once per distinct where and text. Any thread.
void reportError(const std::string& where, const std::string& text);

// Reports the exception being handled (call inside a catch block).
void reportCurrentException(const std::string& where);

// Runs call; an exception is reported under where and fallback is returned.
template <typename Result, typename Call>
Result guarded(const char* where, Result fallback, Call&& call)
{
    try {
        return call();
    } catch (...) {
        reportCurrentException(where);
        return fallback;
    }
}

template <typename Call>
void guarded(const char* where, Call&& call)
{
    try {
        call();
    } catch (...) {
        reportCurrentException(where);
    }
}

// Forgets which causes were logged (tests).
void resetReportedErrors();

} // namespace gui
} // namespace Vantor
