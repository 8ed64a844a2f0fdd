// The JSON value of the preset service protocol and of the probe program's
// report: null, boolean, number (double), integer (32-bit), string, array and
// object, with a stream parser and a compact writer.
//
// Unlike plain JSON readers this one keeps two numeric kinds: a number written
// without a decimal point or exponent reads as a 32-bit integer (saturating at
// the 32-bit range), anything else as a double. Numbers are read and written in
// the classic "C" form whatever the process locale is.
//
// Input from the service is untrusted: the parser never throws for bad input,
// refuses nesting deeper than value::maxDepth, and reports failures through an
// error text. A value is used by one thread at a time; only the shared null
// value and the last-error text are process-wide (the latter is locked).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <streambuf>
#include <string>
#include <vector>

namespace picojson {

class value;

// Elements in order.
using array = std::vector<value>;
// Members ordered by byte-wise key comparison (std::char_traits<char> compares
// as unsigned bytes); its subscript adds a null member under an absent key.
using object = std::map<std::string, value>;

// Tag type for is<null>().
struct null {};

// One-character-at-a-time reader over a stream buffer: characters come back
// as 0..255, the end of input as -1; the last character can be put back (one
// deep; a put-back character has left the stream). Lines are counted from 1,
// one more whenever a character is read after a line feed.
class input {
public:
    explicit input(std::streambuf* buffer);

    int getc();
    void ungetc();
    int line() const { return line_; }

    void skipWhitespace();
    // Skips whitespace and reads one character; on a mismatch it is put back.
    bool expect(int expected);
    // Consumes the rest of the current line (put-back character first) up to,
    // not including, the next line feed, leaving out bytes below 0x20.
    std::string restOfLine();

private:
    std::streambuf* buffer_;
    int last_ = -1;
    bool pushedBack_ = false;
    int line_ = 1;
};

class value {
public:
    // Kind codes as they travel in logs and tests.
    enum Kind : std::int32_t {
        nullKind = 0,
        booleanKind = 1,
        numberKind = 2,
        integerKind = 3,
        stringKind = 4,
        arrayKind = 5,
        objectKind = 6,
    };

    // Arrays and objects nested deeper than this fail to parse, so that a
    // hostile reply cannot exhaust the stack.
    static constexpr int maxDepth = 512;

    value() noexcept;
    // The kind's default: false, 0.0, 0, empty string, array or object.
    explicit value(Kind kind);
    explicit value(bool boolean) noexcept;
    explicit value(double number) noexcept;
    explicit value(std::int32_t integer) noexcept;
    explicit value(const std::string& text);
    explicit value(std::string&& text);
    explicit value(const char* text);
    explicit value(const array& elements);
    explicit value(array&& elements);
    explicit value(const object& members);
    explicit value(object&& members);

    value(const value& other);
    value(value&& other) noexcept;
    value& operator=(const value& other);
    value& operator=(value&& other) noexcept;
    ~value();

    Kind kind() const noexcept { return kind_; }

    // T is one of null, bool, double, std::int32_t, std::string, array,
    // object. The numeric kinds are distinct: is<double>() is false for an
    // integer and get<double>() of an integer throws.
    template <typename T>
    bool is() const noexcept;
    // Throws std::logic_error when the value is not of kind T; check with
    // is<T>() first on anything that came from outside.
    template <typename T>
    const T& get() const;
    template <typename T>
    T& get();

    // The member under key, or the shared null value when the key is absent
    // (or the value is not an object). Never adds a member.
    const value& objectMember(const std::string& key) const;

    // Compact JSON text: no blanks, members in key order.
    void writeTo(std::ostream& out) const;
    // Appends the compact JSON text to out.
    void writeTo(std::string& out) const;

    // "null", "true", "false", or a number or integer as the writer writes it.
    // A string gives its bytes unchanged, an array or object its JSON text.
    std::string toText() const;

    // Parses one JSON value from source into target. Returns "" on success,
    // else "syntax error at line N near: " and the rest of that input line.
    // On failure target keeps what was parsed so far (unchanged when the
    // first character fails). Stops right after the value.
    static std::string parseWithError(value& target, input& source);
    static std::string parseWithError(value& target, std::streambuf* source);

    // The process-wide null value; never modified.
    static const value& nullValue();

private:
    static bool parseValue(value& target, input& source, int depth);
    static bool parseNumber(value& target, input& source);
    static bool parseString(std::string& target, input& source);

    template <typename Out>
    void write(Out& out) const;
    void release() noexcept;
    void copyFrom(const value& other);
    [[noreturn]] void wrongKind(Kind wanted) const;

    Kind kind_;
    union {
        bool boolean_;
        double number_;
        std::int32_t integer_;
        std::string* string_;
        array* array_;
        object* object_;
    } u_;
};

// Reads one JSON value from the stream's buffer into target. On failure sets
// the stream's fail state (and its bad state when it has no buffer) and keeps
// the error text as lastError(). Does not skip or examine what follows.
std::istream& operator>>(std::istream& in, value& target);

// The error text of the last failed stream read in this process, "" before
// the first failure. Safe to call from any thread.
std::string lastError();

// Appends text as a JSON string literal (with its double quotes), escaping
// only what JSON requires: double quote, backslash and bytes below 0x20.
// "/", 0x7F and bytes 0x80..0xFF are written as they stand, so text without
// those characters (Base64, keys, numbers) stays byte-identical.
// (value::writeTo additionally escapes "/" and 0x7F.)
void escapeString(std::string& out, const std::string& text);

template <> bool value::is<null>() const noexcept;
template <> bool value::is<bool>() const noexcept;
template <> bool value::is<double>() const noexcept;
template <> bool value::is<std::int32_t>() const noexcept;
template <> bool value::is<std::string>() const noexcept;
template <> bool value::is<array>() const noexcept;
template <> bool value::is<object>() const noexcept;

template <> const bool& value::get<bool>() const;
template <> const double& value::get<double>() const;
template <> const std::int32_t& value::get<std::int32_t>() const;
template <> const std::string& value::get<std::string>() const;
template <> const array& value::get<array>() const;
template <> const object& value::get<object>() const;
template <> bool& value::get<bool>();
template <> double& value::get<double>();
template <> std::int32_t& value::get<std::int32_t>();
template <> std::string& value::get<std::string>();
template <> array& value::get<array>();
template <> object& value::get<object>();

} // namespace picojson
