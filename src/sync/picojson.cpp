// The JSON value: storage, the stream parser and the compact writer.
//
// Replies of the preset service are parsed straight from the stream buffer, one
// character at a time, so nothing here gathers the input first. Everything the
// parser reads may come from a hostile peer: it fails with an error text and
// never throws for bad input, and its recursion is bounded by value::maxDepth.
#include "sync/picojson.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <istream>
#include <locale.h>
#include <mutex>
#include <ostream>
#include <stdexcept>

namespace picojson {

namespace {

// The classic "C" locale for strtod_l: a host that set a locale with a decimal
// comma must not change how "1.5" reads.
locale_t classicLocale()
{
    // The holder is a static local, so the locale is created once, on the first call, and freed at
    // program exit; later calls get the same handle.
    struct Holder {
        locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        ~Holder()
        {
            if (locale)
                freelocale(locale);
        }
    };
    static const Holder holder;
    return holder.locale;
}

// Function-local statics are built on first use, so the lock and the text below exist even when
// another file's static initializer parses JSON.
std::mutex& lastErrorLock()
{
    static std::mutex lock;
    return lock;
}

std::string& lastErrorText()
{
    static std::string text;
    return text;
}

// Replaces the whole text under the lock that lastError also takes, so a reader on another thread
// never copies a half-written string.
void setLastError(const std::string& text)
{
    std::lock_guard<std::mutex> guard(lastErrorLock());
    lastErrorText() = text;
}

// Supplies the words for the exception text of wrongKind; the final return catches a number that
// is none of the enumerators.
const char* kindName(value::Kind kind)
{
    switch (kind) {
    case value::nullKind: return "null";
    case value::booleanKind: return "boolean";
    case value::numberKind: return "number";
    case value::integerKind: return "integer";
    case value::stringKind: return "string";
    case value::arrayKind: return "array";
    case value::objectKind: return "object";
    }
    return "unknown";
}

// Output sinks of the writer: a string being appended to, or a stream buffer
// written through directly so that a large value is never held twice.
struct StringSink {
    std::string& out;
    void put(char c) { out.push_back(c); }
    void put(const char* text, std::size_t size) { out.append(text, size); }
};

// Writes to the buffer bypass the stream's formatting, so a width or fill set on the stream has no
// effect. A short write marks the stream bad but does not stop the writer, so callers check the
// stream's state afterwards.
struct StreamSink {
    std::ostream& stream;
    void put(char c)
    {
        if (stream.rdbuf()->sputc(c) == std::char_traits<char>::eof())
            stream.setstate(std::ios::badbit);
    }
    void put(const char* text, std::size_t size)
    {
        if (stream.rdbuf()->sputn(text, static_cast<std::streamsize>(size)) != static_cast<std::streamsize>(size))
            stream.setstate(std::ios::badbit);
    }
};

// One escaping routine for both writers. The value writer also escapes "/"
// and 0x7F (the service has always received them that way); command bodies
// built by hand escape only what JSON requires, so their plain values stay
// byte-identical.
template <typename Sink>
void writeString(Sink& out, const std::string& text, bool escapeSlashAndDelete)
{
    static const char hexDigits[] = "0123456789abcdef";
    out.put('"');
    for (const char byte : text) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed; they would
        // pass the test for control characters below and index hexDigits out of range.
        const unsigned char c = static_cast<unsigned char>(byte);
        switch (c) {
        case '"': out.put("\\\"", 2); break;
        case '\\': out.put("\\\\", 2); break;
        case '\b': out.put("\\b", 2); break;
        case '\f': out.put("\\f", 2); break;
        case '\n': out.put("\\n", 2); break;
        case '\r': out.put("\\r", 2); break;
        case '\t': out.put("\\t", 2); break;
        case '/':
            if (escapeSlashAndDelete)
                out.put("\\/", 2);
            else
                out.put('/');
            break;
        default:
            if (c < 0x20 || (c == 0x7f && escapeSlashAndDelete)) {
                const char escape[6] = {'\\', 'u', '0', '0', hexDigits[c >> 4], hexDigits[c & 0xf]};
                out.put(escape, sizeof escape);
            } else {
                out.put(byte);
            }
        }
    }
    out.put('"');
}

// A number without a fractional part is written without a decimal point only
// when reading it back gives the same value (as an integer): outside the
// 32-bit range the reader would saturate it, and negative zero would lose its
// sign, so those keep a ".0". JSON has no infinity or NaN: they become null.
std::string numberText(double number)
{
    if (!std::isfinite(number))
        return "null";
    char buffer[64];
    std::to_chars_result result;
    const bool integral = std::fabs(number) < 9007199254740992.0 && std::trunc(number) == number;
    // 3.0 is written as "3" and so reads back as an integer, not as a double. 3000000000.0 and
    // -0.0 fail this test and go on to the general form.
    if (integral && number >= -2147483648.0 && number <= 2147483647.0 && !(number == 0 && std::signbit(number))) {
        result = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed, 0);
        return std::string(buffer, result.ptr);
    }
    // Seventeen significant digits are enough for any double to read back unchanged, at the price
    // of longer text: 0.1 becomes 0.10000000000000001.
    result = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::general, 17);
    std::string text(buffer, result.ptr);
    // The general form may still lack a point or exponent: 3000000000.0 comes out as "3000000000",
    // which the parser would take for an integer and saturate. The suffix keeps it a double.
    if (text.find_first_of(".eE") == std::string::npos)
        text += ".0";
    return text;
}

std::string integerText(std::int32_t integer)
{
    // The longest text is "-2147483648" with 11 characters, so the conversion cannot run out of
    // room and its error code needs no check.
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, integer);
    return std::string(buffer, result.ptr);
}

// Just collects candidates: a sequence such as "1-2" passes here and is refused by the conversion
// in parseNumber. The end of input, -1, is not matched and so ends a number.
bool isNumberCharacter(int ch)
{
    return (ch >= '0' && ch <= '9') || ch == '+' || ch == '-' || ch == '.' || ch == 'e' || ch == 'E';
}

// Four hexadecimal digits of a \u escape; -1 on anything else (put back).
int parseQuadHex(input& source)
{
    int code = 0;
    for (int i = 0; i < 4; ++i) {
        const int ch = source.getc();
        int digit;
        if (ch >= '0' && ch <= '9')
            digit = ch - '0';
        else if (ch >= 'A' && ch <= 'F')
            digit = ch - 'A' + 10;
        else if (ch >= 'a' && ch <= 'f')
            digit = ch - 'a' + 10;
        else {
            source.ungetc();
            return -1;
        }
        // Each digit shifts the earlier ones by four bits: "00e9" runs through 0, 0, 14 to 233
        // (0xe9). Four digits give at most 0xffff, so -1 stays free as the failure mark.
        code = code * 16 + digit;
    }
    return code;
}

// The rest of a \u escape (after the 'u'), surrogate pairs joined, appended
// as UTF-8.
bool parseCodepoint(std::string& out, input& source)
{
    int code = parseQuadHex(source);
    if (code < 0)
        return false;
    // A low surrogate may appear just as the second half of a pair, so one standing first is
    // refused.
    if (code >= 0xdc00 && code <= 0xdfff)
        return false;
    if (code >= 0xd800 && code <= 0xdbff) {
        if (source.getc() != '\\' || source.getc() != 'u') {
            source.ungetc();
            return false;
        }
        const int low = parseQuadHex(source);
        // This also catches the -1 of a failed parseQuadHex, since it lies below 0xdc00.
        if (low < 0xdc00 || low > 0xdfff)
            return false;
        code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
    }
    // The ranges pick the UTF-8 length, one to four bytes; each byte after the first carries six
    // bits under the mark 0x80. 0xe9 becomes c3 a9, and 0x1f600 becomes f0 9f 98 80.
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xc0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3f)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xe0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3f)));
    } else {
        out.push_back(static_cast<char>(0xf0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3f)));
    }
    return true;
}

// The first letter has already been consumed by parseValue, so rest is the remainder, such as
// "ull". Matching stops after the last letter; what follows is left for the caller to judge.
bool matchLiteral(input& source, const char* rest)
{
    for (; *rest; ++rest) {
        if (source.getc() != static_cast<unsigned char>(*rest)) {
            source.ungetc();
            return false;
        }
    }
    return true;
}

} // namespace

// ---- character source -------------------------------------------------------

input::input(std::streambuf* buffer)
    : buffer_(buffer)
{
}

int input::getc()
{
    // A put-back character is handed out again before the line count is touched, so rereading a
    // line feed does not count it twice.
    if (pushedBack_) {
        pushedBack_ = false;
        return last_;
    }
    // The count moves when the character after a line feed is read, not at the line feed itself;
    // an error found on the line feed is therefore reported for the line it ends.
    if (last_ == '\n')
        ++line_;
    if (!buffer_) {
        last_ = -1;
        return last_;
    }
    const auto ch = buffer_->sbumpc();
    last_ = ch == std::char_traits<char>::eof() ? -1 : ch;
    return last_;
}

void input::ungetc()
{
    // Sets a flag and leaves last_ and the stream buffer alone. A second call without a getc in
    // between changes nothing, so one character is all that can be returned.
    pushedBack_ = true;
}

void input::skipWhitespace()
{
    for (;;) {
        const int ch = getc();
        // The end of input, -1, is not whitespace, so the loop ends there too.
        if (ch != ' ' && ch != '\t' && ch != '\n' && ch != '\r') {
            ungetc();
            return;
        }
    }
}

bool input::expect(int expected)
{
    // The skipped whitespace stays consumed on a mismatch. The parser relies on this when it tries
    // one separator after another, as with "," and then "]".
    skipWhitespace();
    if (getc() != expected) {
        ungetc();
        return false;
    }
    return true;
}

std::string input::restOfLine()
{
    std::string rest;
    for (;;) {
        const int ch = getc();
        if (ch == -1 || ch == '\n')
            return rest;
        // Dropping control bytes keeps the error text on one line; bytes from 0x80 up are kept, so
        // UTF-8 text survives.
        if (ch >= 0x20)
            rest.push_back(static_cast<char>(ch));
    }
}

// ---- storage ----------------------------------------------------------------

value::value() noexcept
    : kind_(nullKind)
{
    u_.integer_ = 0;
}

// The string, array and object kinds allocate their payload here, so a value of such a kind has a
// container that parseValue can fill in place. An unknown code becomes null, which leaves release
// nothing to delete.
value::value(Kind kind)
    : kind_(kind)
{
    switch (kind) {
    case booleanKind: u_.boolean_ = false; break;
    case numberKind: u_.number_ = 0.0; break;
    case integerKind: u_.integer_ = 0; break;
    case stringKind: u_.string_ = new std::string(); break;
    case arrayKind: u_.array_ = new array(); break;
    case objectKind: u_.object_ = new object(); break;
    default:
        kind_ = nullKind;
        u_.integer_ = 0;
    }
}

value::value(bool boolean) noexcept
    : kind_(booleanKind)
{
    u_.boolean_ = boolean;
}

value::value(double number) noexcept
    : kind_(numberKind)
{
    u_.number_ = number;
}

value::value(std::int32_t integer) noexcept
    : kind_(integerKind)
{
    u_.integer_ = integer;
}

value::value(const std::string& text)
    : kind_(stringKind)
{
    u_.string_ = new std::string(text);
}

value::value(std::string&& text)
    : kind_(stringKind)
{
    u_.string_ = new std::string(std::move(text));
}

// A null pointer gives an empty string. Without this overload a string literal would prefer the
// built-in conversion to bool and become true.
value::value(const char* text)
    : kind_(stringKind)
{
    u_.string_ = new std::string(text ? text : "");
}

value::value(const array& elements)
    : kind_(arrayKind)
{
    u_.array_ = new array(elements);
}

value::value(array&& elements)
    : kind_(arrayKind)
{
    u_.array_ = new array(std::move(elements));
}

value::value(const object& members)
    : kind_(objectKind)
{
    u_.object_ = new object(members);
}

value::value(object&& members)
    : kind_(objectKind)
{
    u_.object_ = new object(std::move(members));
}

// Starts as null because copyFrom overwrites the payload without releasing an old one. Containers
// are copied deeply, element by element through this same constructor.
value::value(const value& other)
    : kind_(nullKind)
{
    u_.integer_ = 0;
    copyFrom(other);
}

// Takes over the payload pointer and leaves other null, so that one value alone deletes it. Being
// noexcept, it also lets a growing array move its elements instead of copying them deeply.
value::value(value&& other) noexcept
    : kind_(other.kind_)
    , u_(other.u_)
{
    other.kind_ = nullKind;
    other.u_.integer_ = 0;
}

value& value::operator=(const value& other)
{
    if (this != &other) {
        // Copy first: other may live inside this value's own payload.
        value copy(other);
        *this = std::move(copy);
    }
    return *this;
}

value& value::operator=(value&& other) noexcept
{
    if (this != &other) {
        // Detach first: other may live inside this value's own payload.
        const Kind kind = other.kind_;
        const auto payload = other.u_;
        other.kind_ = nullKind;
        other.u_.integer_ = 0;
        // Releasing may destroy the container that holds other, as when a value is assigned its
        // own first element. From here on the code uses the saved kind and payload and no longer
        // touches other.
        release();
        kind_ = kind;
        u_ = payload;
    }
    return *this;
}

value::~value()
{
    release();
}

// Deleting an array or object runs the destructors of its elements, which come back here level by
// level. Ending as null makes a repeated call harmless.
void value::release() noexcept
{
    switch (kind_) {
    case stringKind: delete u_.string_; break;
    case arrayKind: delete u_.array_; break;
    case objectKind: delete u_.object_; break;
    default: break;
    }
    kind_ = nullKind;
    u_.integer_ = 0;
}

void value::copyFrom(const value& other)
{
    switch (other.kind_) {
    case stringKind: u_.string_ = new std::string(*other.u_.string_); break;
    case arrayKind: u_.array_ = new array(*other.u_.array_); break;
    case objectKind: u_.object_ = new object(*other.u_.object_); break;
    default: u_ = other.u_; break;
    }
    // The kind is set last: if an allocation above throws, the value still says null and claims no
    // payload.
    kind_ = other.kind_;
}

// A get<double>() on an integer ends here with the text "picojson::value: integer is not number".
void value::wrongKind(Kind wanted) const
{
    throw std::logic_error(std::string("picojson::value: ") + kindName(kind_) + " is not " + kindName(wanted));
}

// Each test compares the kind tag exactly, without conversion between the numeric kinds. The
// template has no general body, so a type outside this list fails to link instead of answering
// false.
template <> bool value::is<null>() const noexcept { return kind_ == nullKind; }
template <> bool value::is<bool>() const noexcept { return kind_ == booleanKind; }
template <> bool value::is<double>() const noexcept { return kind_ == numberKind; }
template <> bool value::is<std::int32_t>() const noexcept { return kind_ == integerKind; }
template <> bool value::is<std::string>() const noexcept { return kind_ == stringKind; }
template <> bool value::is<array>() const noexcept { return kind_ == arrayKind; }
template <> bool value::is<object>() const noexcept { return kind_ == objectKind; }

// Defines the const and the non-const getter of one type. The kind is checked before the union
// member is read, and wrongKind does not return. The result refers into the value itself, so it
// must not be used after the value is assigned to or destroyed.
#define KEL_PICOJSON_GET(type, kind, member)                   \
    template <> const type& value::get<type>() const           \
    {                                                          \
        if (kind_ != kind)                                     \
            wrongKind(kind);                                   \
        return member;                                         \
    }                                                          \
    template <> type& value::get<type>()                       \
    {                                                          \
        if (kind_ != kind)                                     \
            wrongKind(kind);                                   \
        return member;                                         \
    }

// The first three payloads sit in the union itself; the others are reached through the owned
// pointer, so callers get the container and not the pointer.
KEL_PICOJSON_GET(bool, booleanKind, u_.boolean_)
KEL_PICOJSON_GET(double, numberKind, u_.number_)
KEL_PICOJSON_GET(std::int32_t, integerKind, u_.integer_)
KEL_PICOJSON_GET(std::string, stringKind, *u_.string_)
KEL_PICOJSON_GET(array, arrayKind, *u_.array_)
KEL_PICOJSON_GET(object, objectKind, *u_.object_)

#undef KEL_PICOJSON_GET

const value& value::nullValue()
{
    // Shared by all callers as a const reference, so looking up an absent member needs no
    // allocation.
    static const value shared;
    return shared;
}

const value& value::objectMember(const std::string& key) const
{
    // Answering null for other kinds lets lookups be chained: if "a" is absent,
    // objectMember("a").objectMember("b") gives null without a check between the two steps.
    if (kind_ != objectKind)
        return nullValue();
    const auto found = u_.object_->find(key);
    return found == u_.object_->end() ? nullValue() : found->second;
}

// ---- writing ----------------------------------------------------------------

std::string value::toText() const
{
    // Scalars are formatted here and the value writer calls back for them, so both give the same
    // text. Arrays and objects go the other way, through writeTo; write handles those two itself,
    // which keeps the calls from circling.
    switch (kind_) {
    case nullKind: return "null";
    case booleanKind: return u_.boolean_ ? "true" : "false";
    case numberKind: return numberText(u_.number_);
    case integerKind: return integerText(u_.integer_);
    case stringKind: return *u_.string_;
    case arrayKind:
    case objectKind: {
        std::string text;
        writeTo(text);
        return text;
    }
    }
    return std::string();
}

// One body serves both sinks and recurses through the elements. An object parsed from
// {"b":1,"a":"x/y"} is written as {"a":"x\/y","b":1}: the map sets the order, not the input.
template <typename Out>
void value::write(Out& out) const
{
    switch (kind_) {
    case stringKind:
        writeString(out, *u_.string_, true);
        break;
    case arrayKind: {
        out.put('[');
        bool first = true;
        for (const value& element : *u_.array_) {
            if (!first)
                out.put(',');
            first = false;
            element.write(out);
        }
        out.put(']');
        break;
    }
    case objectKind: {
        out.put('{');
        bool first = true;
        for (const auto& member : *u_.object_) {
            if (!first)
                out.put(',');
            first = false;
            writeString(out, member.first, true);
            out.put(':');
            member.second.write(out);
        }
        out.put('}');
        break;
    }
    default: {
        const std::string text = toText();
        out.put(text.data(), text.size());
    }
    }
}

void value::writeTo(std::ostream& out) const
{
    // The sink uses the buffer pointer without a test, so a stream without a buffer is marked bad
    // and left here.
    if (!out.rdbuf()) {
        out.setstate(std::ios::badbit);
        return;
    }
    StreamSink sink{out};
    write(sink);
}

void value::writeTo(std::string& out) const
{
    StringSink sink{out};
    write(sink);
}

void escapeString(std::string& out, const std::string& text)
{
    StringSink sink{out};
    writeString(sink, text, false);
}

// ---- parsing ----------------------------------------------------------------

bool value::parseString(std::string& target, input& source)
{
    for (;;) {
        int ch = source.getc();
        // The opening quote is already consumed. This one test covers raw control characters,
        // which JSON forbids inside strings, and the end of input, which reads as -1. Without it
        // an unterminated string would loop forever.
        if (ch < 0x20) {
            source.ungetc();
            return false;
        }
        if (ch == '"')
            return true;
        if (ch != '\\') {
            // Bytes from 0x80 up are copied as they come; their UTF-8 form is not checked.
            target.push_back(static_cast<char>(ch));
            continue;
        }
        ch = source.getc();
        switch (ch) {
        case '"':
        case '\\':
        case '/': target.push_back(static_cast<char>(ch)); break;
        case 'b': target.push_back('\b'); break;
        case 'f': target.push_back('\f'); break;
        case 'n': target.push_back('\n'); break;
        case 'r': target.push_back('\r'); break;
        case 't': target.push_back('\t'); break;
        case 'u':
            if (!parseCodepoint(target, source))
                return false;
            break;
        default:
            return false;
        }
    }
}

bool value::parseNumber(value& target, input& source)
{
    std::string text;
    for (;;) {
        const int ch = source.getc();
        if (!isNumberCharacter(ch)) {
            source.ungetc();
            break;
        }
        text.push_back(static_cast<char>(ch));
    }
    if (text.empty())
        return false;
    const char* const begin = text.c_str();
    const char* const end = begin + text.size();
    // A point or exponent decides the kind, not the value: "100" is an integer, "1e2" the double
    // 100.0.
    if (text.find_first_of(".eE") != std::string::npos) {
        char* stop = nullptr;
        const double number = strtod_l(begin, &stop, classicLocale());
        // The conversion must use up the whole text: "1.5.2" stops at the second point and is
        // refused.
        if (stop != end)
            return false;
        target = value(number);
        return true;
    }
    long long integer = 0;
    const auto result = std::from_chars(begin, end, integer);
    // A lone "-" is an invalid argument, and "1-2" leaves end unreached; both are refused. Going
    // out of range is no error here, it is saturated next.
    if (result.ptr != end || result.ec == std::errc::invalid_argument)
        return false;
    // On overflow from_chars leaves integer at 0, so the sign of the text picks the limit. A value
    // that fits 64 bits but not 32, such as 3000000000, is clamped to 2147483647 by the tests that
    // follow.
    if (result.ec == std::errc::result_out_of_range)
        integer = text[0] == '-' ? INT32_MIN : INT32_MAX;
    if (integer > INT32_MAX)
        integer = INT32_MAX;
    else if (integer < INT32_MIN)
        integer = INT32_MIN;
    target = value(static_cast<std::int32_t>(integer));
    return true;
}

// Decides the kind by the first character after whitespace and stores the result straight into
// target. depth is the number of arrays and objects around this value, 0 for the outermost.
bool value::parseValue(value& target, input& source, int depth)
{
    source.skipWhitespace();
    const int ch = source.getc();
    switch (ch) {
    case 'n':
        if (!matchLiteral(source, "ull"))
            return false;
        target = value();
        return true;
    case 'f':
        if (!matchLiteral(source, "alse"))
            return false;
        target = value(false);
        return true;
    case 't':
        if (!matchLiteral(source, "rue"))
            return false;
        target = value(true);
        return true;
    case '"':
        // The target becomes a string before its text is read, so a failure midway leaves the
        // characters read so far in it.
        target = value(stringKind);
        return parseString(*target.u_.string_, source);
    case '[': {
        // Levels 0 to 511 pass, so 512 nested containers parse and the 513th is refused. Its
        // bracket is put back so that the error text begins with it.
        if (depth >= maxDepth) {
            source.ungetc();
            return false;
        }
        target = value(arrayKind);
        // The empty array is settled here, because the loop demands an element each time round;
        // that is also why "[1,]" fails after the comma.
        if (source.expect(']'))
            return true;
        do {
            array& elements = *target.u_.array_;
            // A null element is added first and then parsed in place, which saves a copy. If its
            // parsing fails, the element stays in the array with whatever it had received.
            elements.emplace_back();
            if (!parseValue(elements.back(), source, depth + 1))
                return false;
        } while (source.expect(','));
        return source.expect(']');
    }
    case '{': {
        if (depth >= maxDepth) {
            source.ungetc();
            return false;
        }
        target = value(objectKind);
        if (source.expect('}'))
            return true;
        do {
            std::string key;
            // The tests run left to right and stop at the first failure, so a missing quote or
            // colon ends the parse before a member is added.
            if (!source.expect('"') || !parseString(key, source) || !source.expect(':'))
                return false;
            // The subscript finds or creates the member, so with a repeated key the later one
            // wins: {"a":1,"a":2} leaves "a" at 2.
            if (!parseValue((*target.u_.object_)[key], source, depth + 1))
                return false;
        } while (source.expect(','));
        return source.expect('}');
    }
    default:
        // The character goes back for two uses: parseNumber reads it again as its first digit or
        // sign, and an error text starts with it.
        source.ungetc();
        if (ch == '-' || (ch >= '0' && ch <= '9'))
            return parseNumber(target, source);
        return false;
    }
}

std::string value::parseWithError(value& target, input& source)
{
    if (parseValue(target, source, 0))
        return std::string();
    const int line = source.line();
    return "syntax error at line " + std::to_string(line) + " near: " + source.restOfLine();
}

std::string value::parseWithError(value& target, std::streambuf* source)
{
    // The reader lives for this one call, and a character it has put back is not returned to the
    // buffer. To read several values in a row, keep one input and use the other overload.
    input characters(source);
    return parseWithError(target, characters);
}

std::istream& operator>>(std::istream& in, value& target)
{
    std::streambuf* const buffer = in.rdbuf();
    const std::string error = value::parseWithError(target, buffer);
    if (!error.empty()) {
        // Stored before setstate, which throws when the caller has enabled exceptions on the
        // stream; a handler can then already read lastError. A successful read leaves the earlier
        // text in place.
        setLastError(error);
        in.setstate(buffer ? std::ios::failbit : std::ios::failbit | std::ios::badbit);
    }
    return in;
}

std::string lastError()
{
    // The text is returned by value, and the copy is made while the lock is still held.
    std::lock_guard<std::mutex> guard(lastErrorLock());
    return lastErrorText();
}

} // namespace picojson
