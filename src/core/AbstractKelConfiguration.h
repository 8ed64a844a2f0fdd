// The base of the four settings sections. A section reads its keys (each with
// its default) from the layered configuration and writes its lines, with their
// comment blocks, into the settings file.
#pragma once

#include <Poco/AutoPtr.h>
#include <Poco/Util/AbstractConfiguration.h>

#include <ostream>
#include <string>

class AbstractKelConfiguration {
public:
    using Configuration = Poco::AutoPtr<Poco::Util::AbstractConfiguration>;

    virtual ~AbstractKelConfiguration() = default;
    // Writes the section's lines; every line ends with "\r\n".
    virtual void write(std::ostream& out) = 0;
    // Loads every key of the section; a missing key takes its default, a value
    // that does not convert throws the configuration library's SyntaxException.
    virtual void read(const Configuration& configuration) = 0;

protected:
    // One "key: value" line. The value is escaped so that the property reader
    // gives back exactly what was written: backslash and line breaks.
    static void writeSetting(std::ostream& out, const std::string& key, const std::string& value);
    static void writeComment(std::ostream& out, const std::string& text);
    static void writeBlank(std::ostream& out);
    static std::string escapeValue(const std::string& value);
    // Numbers in the classic locale: decimal integers, doubles with at most six
    // significant digits ("0.5", "0.333333").
    static std::string number(int value);
    static std::string number(double value);
    static std::string flag(bool value);
};
