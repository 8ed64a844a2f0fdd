/*
 * Turns keys, values and comment text into settings-file lines; callers convert numbers and flags
 * to strings first, since writeSetting takes only text.
 */
#include "core/AbstractKelConfiguration.h"

#include <locale>
#include <sstream>

void AbstractKelConfiguration::writeSetting(std::ostream& out, const std::string& key,
                                            const std::string& value)
{
    out << key << ": " << escapeValue(value) << "\r\n";
}

void AbstractKelConfiguration::writeComment(std::ostream& out, const std::string& text)
{
    out << text << "\r\n";
}

void AbstractKelConfiguration::writeBlank(std::ostream& out)
{
    out << "\r\n";
}

std::string AbstractKelConfiguration::escapeValue(const std::string& value)
{
    std::string escaped;
    escaped.reserve(value.size());
    // A value C:\new is written as C:\\new; with a single backslash the property reader would take
    // \n for a line break.
    for (char c : value) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '\n': escaped += "\\n"; break;
        case '\r': escaped += "\\r"; break;
        default: escaped += c; break;
        }
    }
    return escaped;
}

std::string AbstractKelConfiguration::number(int value)
{
    return std::to_string(value);
}

std::string AbstractKelConfiguration::number(double value)
{
    std::ostringstream text;
    // Keeps the decimal point a '.' even where the process's global locale uses a comma, so 0.5
    // never becomes 0,5.
    text.imbue(std::locale::classic());
    text << value;
    return text.str();
}

std::string AbstractKelConfiguration::flag(bool value)
{
    return value ? "true" : "false";
}
