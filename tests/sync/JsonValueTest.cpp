// The JSON value: reading, writing, the error text, the nesting limit, and a
// fuzz loop over mutated documents checking that nothing crashes and that
// written text reads back to the same text.
#include "sync/picojson.h"

#include <Poco/Exception.h>
#include <Poco/Process.h>
#include <Poco/TemporaryFile.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>

using picojson::value;

namespace {

// Returns the reader's error text, empty on success. A failed parse may still have changed target,
// so callers must not take it as untouched.
std::string parse(const std::string& text, value& target)
{
    std::istringstream in(text);
    return value::parseWithError(target, in.rdbuf());
}

std::string written(const value& v)
{
    std::string text;
    v.writeTo(text);
    return text;
}

std::string escaped(const std::string& text)
{
    std::string out;
    picojson::escapeString(out, text);
    return out;
}

// Parses text, writes the result, parses that and writes it again: the two
// written texts must agree. Returns the first one ("" when text fails).
std::string expectFixedPoint(const std::string& text)
{
    value first;
    // Text that does not parse is no failure here, which lets the fuzz loop below pass in whatever
    // its edits produced.
    if (!parse(text, first).empty())
        return std::string();
    const std::string once = written(first);
    value second;
    // EXPECT rather than ASSERT: a fatal gtest assertion needs a function returning void, and this
    // one returns the text.
    EXPECT_EQ("", parse(once, second)) << "written text does not read back: " << once;
    // Compares the two written texts, not the input, because the first pass may change the
    // spelling: 007 comes out as 7, and 1e999 as null.
    EXPECT_EQ(once, written(second)) << "from input: " << text;
    return once;
}

} // namespace

// ---- reading ----------------------------------------------------------------

struct ParseCase {
    // Becomes the last part of the test's name through the lambda at the end of the table, so it
    // must be unique there and hold only letters, digits and underscores.
    const char* name;
    std::string input;
    value::Kind kind;       // on success
    std::string writtenAs;  // on success: the compact text of the result
    // Compared in both directions: an empty text also demands that a parse succeeds. In the
    // failing rows kind and writtenAs are placeholders that the test does not look at.
    std::string error;      // "" for success
};

class JsonParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(JsonParse, ReadsOrFailsWithTheErrorText)
{
    const ParseCase& c = GetParam();
    value v;
    const std::string error = parse(c.input, v);
    EXPECT_EQ(c.error, error);
    if (c.error.empty()) {
        EXPECT_EQ(c.kind, v.kind());
        EXPECT_EQ(c.writtenAs, written(v));
    }
}

const std::string kNear1 = "syntax error at line 1 near: ";

// The quoted rest begins after the last character the reader consumed. In RawTab the tab itself is
// already gone, leaving b and the quote, while in UnquotedKey the a is still there. The quote ends
// at the line feed, and LaterLine shows that a tab inside it is left out: x, y, tab, z is reported
// as "x yz".
INSTANTIATE_TEST_SUITE_P(EdgeCases, JsonParse, ::testing::Values(
    // numbers: a point or an exponent makes a double, otherwise a saturated 32-bit integer
    ParseCase{"Exponent", "1e5", value::numberKind, "100000", ""},
    ParseCase{"SignedExponent", "1.5E+3", value::numberKind, "1500", ""},
    ParseCase{"Fraction", "-2.25", value::numberKind, "-2.25", ""},
    ParseCase{"Integer", "12", value::integerKind, "12", ""},
    ParseCase{"MinusZero", "-0", value::integerKind, "0", ""},
    ParseCase{"LeadingZeros", "007", value::integerKind, "7", ""},
    ParseCase{"SaturatesHigh", "2147483648", value::integerKind, "2147483647", ""},
    ParseCase{"SaturatesLow", "-2147483649", value::integerKind, "-2147483648", ""},
    ParseCase{"SaturatesHuge", "99999999999999999999999", value::integerKind, "2147483647", ""},
    ParseCase{"Int32Max", "2147483647", value::integerKind, "2147483647", ""},
    ParseCase{"Overflow", "1e999", value::numberKind, "null", ""},
    ParseCase{"TwoPoints", "1.2.3", value::nullKind, "", kNear1},
    ParseCase{"LoneMinus", "-", value::nullKind, "", kNear1},
    ParseCase{"MinusInside", "1-2", value::nullKind, "", kNear1},
    ParseCase{"BareExponent", "1e", value::nullKind, "", kNear1},
    // strings
    ParseCase{"TwoByteEscape", "\"\\u00e9\"", value::stringKind, "\"\xc3\xa9\"", ""},
    ParseCase{"SurrogatePair", "\"\\ud83d\\ude00\"", value::stringKind, "\"\xf0\x9f\x98\x80\"", ""},
    ParseCase{"ThreeBytes", "\"\\u20AC\"", value::stringKind, "\"\xe2\x82\xac\"", ""},
    ParseCase{"NulEscape", "\"a\\u0000b\"", value::stringKind, "\"a\\u0000b\"", ""},
    ParseCase{"ShortEscapes", "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", value::stringKind,
              "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", ""},
    ParseCase{"HighBytesRaw", "\"\xff\x80 z\"", value::stringKind, "\"\xff\x80 z\"", ""},
    ParseCase{"LoneLowSurrogate", "\"\\udc00\"", value::nullKind, "", kNear1 + "\""},
    ParseCase{"HighSurrogateThenText", "\"\\ud83dxy\"", value::nullKind, "", kNear1 + "xy\""},
    ParseCase{"HighSurrogateThenBmp", "\"\\ud83d\\u0041\"", value::nullKind, "", kNear1 + "\""},
    ParseCase{"ShortHex", "\"\\u12g4\"", value::nullKind, "", kNear1 + "g4\""},
    ParseCase{"RawTab", "\"a\tb\"", value::nullKind, "", kNear1 + "b\""},
    ParseCase{"RawLineFeed", "\"a\nb\"", value::nullKind, "", kNear1},
    ParseCase{"UnknownEscape", "\"\\q\"", value::nullKind, "", kNear1 + "\""},
    ParseCase{"Unterminated", "\"abc", value::nullKind, "", kNear1},
    // literals, arrays, objects
    ParseCase{"Literals", " [true,false,null]", value::arrayKind, "[true,false,null]", ""},
    ParseCase{"Blanks", "\r\n\t [ 1 , [ ] , { } ,\"x\" ]", value::arrayKind, "[1,[],{},\"x\"]", ""},
    ParseCase{"KeyOrder", "{\"b\":1,\"a\":2,\"B\":3}", value::objectKind, "{\"B\":3,\"a\":2,\"b\":1}", ""},
    ParseCase{"ByteWiseKeys", "{\"\xc3\xa9\":1,\"z\":2,\"ab\":3,\"a\":4,\"\":5}", value::objectKind,
              "{\"\":5,\"a\":4,\"ab\":3,\"z\":2,\"\xc3\xa9\":1}", ""},
    ParseCase{"RepeatedKey", "{\"a\":1,\"a\":2}", value::objectKind, "{\"a\":2}", ""},
    ParseCase{"Nested", "{\"k\":[{\"x\":[]}]}", value::objectKind, "{\"k\":[{\"x\":[]}]}", ""},
    ParseCase{"Empty", "", value::nullKind, "", kNear1},
    ParseCase{"OnlyBlanks", "  \t ", value::nullKind, "", kNear1},
    ParseCase{"TrailingComma", "[1,]", value::nullKind, "", kNear1 + "]"},
    ParseCase{"MissingBracket", "[1 2]", value::nullKind, "", kNear1 + "2]"},
    ParseCase{"UnquotedKey", "{a:1}", value::nullKind, "", kNear1 + "a:1}"},
    ParseCase{"MissingColon", "{\"a\" 1}", value::nullKind, "", kNear1 + "1}"},
    ParseCase{"BadLiteral", "[tru]", value::nullKind, "", kNear1 + "]"},
    ParseCase{"Unknown", "x", value::nullKind, "", kNear1 + "x"},
    ParseCase{"LaterLine", "[1,\n2,\r\n x y\tz\nnext", value::nullKind, "",
              "syntax error at line 3 near: x yz"},
    ParseCase{"EndAfterLineFeed", "[\n", value::nullKind, "", "syntax error at line 2 near: "}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// Where the parse fails decides what the target holds. With no value begun, as for empty text or
// x, the old content stays. Once an array is open, the target is already that array.
TEST(JsonValue, FailureKeepsWhatWasParsedAndTheFirstCharacterChangesNothing)
{
    value v(std::string("kept"));
    EXPECT_EQ(kNear1, parse("", v));
    EXPECT_EQ("\"kept\"", written(v));
    EXPECT_EQ(kNear1 + "x", parse("x", v));
    EXPECT_EQ("\"kept\"", written(v));

    // The 1 was stored and the slot after the comma was added before its value turned out to be
    // missing, hence the null.
    EXPECT_EQ(kNear1 + "]", parse("[1,]", v));
    EXPECT_EQ("[1,null]", written(v));
}

// Several values or other data may follow in one stream, so this pins down how much the reader
// consumes. An object ends with its own bracket, whereas a number ends only when a character that
// cannot belong to it has been read.
TEST(JsonValue, StopsRightAfterTheValue)
{
    std::istringstream object("{} rest");
    value v;
    object >> v;
    EXPECT_FALSE(object.fail());
    EXPECT_TRUE(v.is<picojson::object>());
    // Stream buffer iterators do not skip blanks, so the leading space of the rest is kept and can
    // be checked.
    std::string rest(std::istreambuf_iterator<char>(object), {});
    EXPECT_EQ(" rest", rest);

    // The character that ends a number is taken from the stream.
    std::istringstream number("12 more");
    number >> v;
    ASSERT_TRUE(v.is<std::int32_t>());
    EXPECT_EQ(12, v.get<std::int32_t>());
    rest.assign(std::istreambuf_iterator<char>(number), {});
    // Compare " rest" above: here the space after 12 has been consumed.
    EXPECT_EQ("more", rest);
}

TEST(JsonValue, StreamReaderSetsFailStateAndKeepsTheLastError)
{
    std::istringstream bad("[1,\n oops");
    value v;
    bad >> v;
    // A syntax error sets only the fail bit. The bad bit stays free for a stream that is itself
    // broken, which the last part of this test covers.
    EXPECT_TRUE(bad.fail());
    EXPECT_FALSE(bad.bad());
    EXPECT_EQ("syntax error at line 2 near: oops", picojson::lastError());

    std::istringstream good("[2]");
    good >> v;
    EXPECT_FALSE(good.fail());
    // lastError() is state kept outside the stream and is not cleared by a success, so it says
    // nothing about whether the latest read worked. The stream's own state does.
    EXPECT_EQ("syntax error at line 2 near: oops", picojson::lastError()) << "only failures are kept";

    // A stream made on a null buffer has its bad bit set from the start, and fail() reports that
    // bit too, so both checks hold. The reader must get through this without using the buffer.
    std::istream unbuffered(nullptr);
    unbuffered >> v;
    EXPECT_TRUE(unbuffered.fail());
    EXPECT_TRUE(unbuffered.bad());
}

// ---- values -----------------------------------------------------------------

TEST(JsonValue, KindsAndTheirDefaults)
{
    // A value built from a kind alone must hold that kind's empty or zero content, so writing it
    // at once is valid.
    const struct {
        value::Kind kind;
        const char* text;
    } cases[] = {
        {value::nullKind, "null"},   {value::booleanKind, "false"}, {value::numberKind, "0"},
        {value::integerKind, "0"},   {value::stringKind, "\"\""},   {value::arrayKind, "[]"},
        {value::objectKind, "{}"},
    };
    for (const auto& c : cases) {
        const value v(c.kind);
        EXPECT_EQ(c.kind, v.kind());
        EXPECT_EQ(c.text, written(v));
    }
    EXPECT_TRUE(value().is<picojson::null>());
    // A bool must end up as a boolean and not be converted to one of the numeric kinds.
    EXPECT_EQ(value::booleanKind, value(true).kind());

    // The numeric kinds stay apart; asking for the wrong one is a clear error.
    const value integer(std::int32_t(3));
    EXPECT_FALSE(integer.is<double>());
    // Even a small whole number such as 3 is not converted on the way out, so code that accepts
    // both numeric kinds has to ask is<> first.
    EXPECT_THROW(integer.get<double>(), std::logic_error);
    EXPECT_THROW(value().get<picojson::object>(), std::logic_error);
}

TEST(JsonValue, CopiesAreDeepAndAssignmentIsSafe)
{
    value original;
    ASSERT_EQ("", parse("{\"a\":[1,{\"b\":\"x\"}],\"c\":true}", original));
    value copy(original);
    // Changes a string three containers down in the copy. If any of those levels were shared, the
    // y would also show up in the text of original.
    copy.get<picojson::object>()["a"].get<picojson::array>()[1].get<picojson::object>()["b"] = value("y");
    EXPECT_EQ("{\"a\":[1,{\"b\":\"x\"}],\"c\":true}", written(original));
    EXPECT_EQ("{\"a\":[1,{\"b\":\"y\"}],\"c\":true}", written(copy));

    // The reference names copy itself, so the next line is a self-assignment. It must not release
    // the content before copying it.
    const value& self = copy;
    copy = self;
    EXPECT_EQ("{\"a\":[1,{\"b\":\"y\"}],\"c\":true}", written(copy));

    // Assigning a value its own member must not read freed memory.
    copy = copy.get<picojson::object>()["a"];
    EXPECT_EQ("[1,{\"b\":\"y\"}]", written(copy));
    // The same hazard with a move: copy is now the array [1,{"b":"y"}], and the element moved from
    // lives inside the very array that the assignment replaces.
    copy = std::move(copy.get<picojson::array>()[1]);
    EXPECT_EQ("{\"b\":\"y\"}", written(copy));
}

// Two ways to look up a key with different side effects: objectMember() is the pure query, while
// the subscript on the object itself inserts a null member for a key it does not find.
TEST(JsonValue, ObjectMemberNeverAddsButSubscriptDoes)
{
    value v;
    ASSERT_EQ("", parse("{\"present\":5}", v));
    EXPECT_EQ(5, v.objectMember("present").get<std::int32_t>());

    const value& absent = v.objectMember("absent");
    EXPECT_TRUE(absent.is<picojson::null>());
    // Compares addresses: every miss may hand out the one shared null value, so no member has to
    // be created to have something to refer to.
    EXPECT_EQ(&value::nullValue(), &absent);
    EXPECT_EQ(1u, v.get<picojson::object>().size());

    // After this lookup the key exists, and the written text below shows it.
    EXPECT_TRUE(v.get<picojson::object>()["absent"].is<picojson::null>());
    EXPECT_EQ("{\"absent\":null,\"present\":5}", written(v));

    // Asking a non-object for a member gives null too, unlike get<picojson::object>(), which
    // throws for the wrong kind.
    EXPECT_TRUE(value(std::int32_t(1)).objectMember("x").is<picojson::null>());
}

// ---- writing ----------------------------------------------------------------

TEST(JsonValue, WritesScalarsAndStrings)
{
    // Doubles are written with up to 17 significant digits, enough to read back the same double,
    // which is why 0.1 becomes 0.10000000000000001. Without its point 3000000000 would be read as
    // an integer and saturate at 2147483647, and -0 would lose its sign. 1e+17 needs no point,
    // since the exponent already makes it a double.
    const struct {
        value v;
        const char* text;
    } cases[] = {
        {value(3.0), "3"},
        {value(0.1), "0.10000000000000001"},
        {value(-1.5), "-1.5"},
        {value(1e17), "1e+17"},
        {value(2147483647.0), "2147483647"},
        {value(-2147483648.0), "-2147483648"},
        // Integral numbers the reader would turn into something else keep a point.
        {value(3e9), "3000000000.0"},
        {value(-2147483649.0), "-2147483649.0"},
        {value(9007199254740992.0), "9007199254740992.0"},
        {value(-0.0), "-0.0"},
        // JSON has no infinity or NaN.
        {value(std::numeric_limits<double>::infinity()), "null"},
        {value(std::numeric_limits<double>::quiet_NaN()), "null"},
        {value(std::int32_t(-2147483647 - 1)), "-2147483648"},
        {value(true), "true"},
        {value(std::string("a/b")), "\"a\\/b\""},
        {value(std::string("\x7f\x1f\x01")), "\"\\u007f\\u001f\\u0001\""},
        {value(std::string("\b\t\n\f\r\"\\")), "\"\\b\\t\\n\\f\\r\\\"\\\\\""},
        {value(std::string("\xc3\xa9\xff")), "\"\xc3\xa9\xff\""},
        {value(std::string("a\0b", 3)), "\"a\\u0000b\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.text, written(c.v));
        // For a string toText() gives the bare characters without quotes or escapes, so it differs
        // from the JSON text. The end of this test checks that form.
        if (!c.v.is<std::string>()) {
            EXPECT_EQ(c.text, c.v.toText());
        }
        // The stream and string forms of writeTo() must produce the same bytes.
        std::ostringstream stream;
        c.v.writeTo(stream);
        EXPECT_EQ(c.text, stream.str());
    }
    // The numeric kind may change on a round trip: the double 3.0 is written as 3 and comes back
    // as an integer, so get<double>() would throw here. 3e9 keeps its point and stays a double.
    value three;
    ASSERT_EQ("", parse(written(value(3.0)), three));
    EXPECT_EQ(3, three.get<std::int32_t>());
    value big;
    ASSERT_EQ("", parse(written(value(3e9)), big));
    EXPECT_EQ(3e9, big.get<double>());

    EXPECT_EQ("a/b", value(std::string("a/b")).toText());
    // Only a string at the top level loses its quotes; inside an array the element is written as
    // JSON.
    EXPECT_EQ("[1,\"x\"]", value(picojson::array{value(std::int32_t(1)), value("x")}).toText());
}

TEST(JsonValue, EscapeStringEscapesOnlyWhatJsonRequires)
{
    // Held as std::string because one row contains a NUL byte. That row passes its length
    // explicitly, since a plain literal would end at the NUL.
    const struct {
        std::string text;
        std::string json;
    } cases[] = {
        {"a/b", "\"a/b\""},
        {"QUJD+/8=", "\"QUJD+/8=\""},
        {"\x7f", "\"\x7f\""},
        {"\xc3\xa9\xff", "\"\xc3\xa9\xff\""},
        {"\"\\", "\"\\\"\\\\\""},
        {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
        {std::string("\x01\x1f\0", 3), "\"\\u0001\\u001f\\u0000\""},
        {"", "\"\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.json, escaped(c.text));
        // Reading the text back guards against an escape that looks right but stands for another
        // character.
        value back;
        ASSERT_EQ("", parse(c.json, back));
        EXPECT_EQ(c.text, back.get<std::string>());
    }
    std::string out = "data=";
    picojson::escapeString(out, "x");
    EXPECT_EQ("data=\"x\"", out) << "appends";
}

// ---- locale -----------------------------------------------------------------

// A host (a plug-in's DAW) may set a locale with a decimal comma. Build one into
// a temporary folder so the test does not depend on the machine's locales.
TEST(JsonValue, NumbersIgnoreTheProcessLocale)
{
    Poco::TemporaryFile folder;
    folder.createDirectories();
    // The output path contains slashes, so localedef writes a locale directory there instead of
    // adding to the system's archive, which could need more rights.
    Poco::Process::Args args{"-i", "de_DE", "-f", "UTF-8", folder.path() + "/de_DE.utf8"};
    // Stays nonzero if the launch throws, which leads to the same skip as a failed localedef.
    int rc = -1;
    try {
        rc = Poco::Process::launch("localedef", args).wait();
    } catch (const Poco::Exception&) {
    }
    // glibc looks for locales under LOCPATH, so it has to be set before setlocale() is called.
    setenv("LOCPATH", folder.path().c_str(), 1);
    const bool commaLocale = rc == 0 && std::setlocale(LC_ALL, "de_DE.utf8") != nullptr;
    if (!commaLocale) {
        unsetenv("LOCPATH");
        GTEST_SKIP() << "no locale with a decimal comma could be built (localedef)";
    }
    ASSERT_STREQ(",", std::localeconv()->decimal_point);

    // Reading and writing both happen while the comma is in force. A reader relying on strtod()
    // would stop at the point in 1.5, and a writer relying on printf() would produce 1,5, which
    // JSON takes for two elements.
    value v;
    const std::string error = parse("[1.5,2e-1,0.1]", v);
    const std::string text = written(v);
    // The locale and the environment belong to the whole process. They are put back before the
    // results are checked, so the tests that follow run with a decimal point again.
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");

    EXPECT_EQ("", error);
    EXPECT_EQ("[1.5,0.20000000000000001,0.10000000000000001]", text);
}

// ---- nesting ----------------------------------------------------------------

TEST(JsonValue, NestingIsLimited)
{
    const int limit = value::maxDepth;
    value v;
    // Exactly the limit is still allowed; one level more is refused below.
    EXPECT_EQ("", parse(std::string(limit, '[') + std::string(limit, ']'), v));

    std::string objects;
    // Each level adds five characters, which the substr() below relies on to cut out whole levels.
    // The 1 in the innermost object is a scalar and does not count as a level.
    for (int i = 0; i < limit; ++i)
        objects += "{\"a\":";
    objects += "1" + std::string(limit, '}');
    EXPECT_EQ("", parse(objects, v));

    // The bracket that would open the level past the limit is not consumed: the message starts
    // with it, followed by all the closing brackets.
    EXPECT_EQ(kNear1 + "[]" + std::string(limit, ']'), parse(std::string(limit + 1, '[') + "]" + std::string(limit, ']'), v));
    // "[" plus 511 objects, so the next "{" is the 513th level.
    EXPECT_EQ(kNear1 + "{\"a\":1}}", parse("[" + objects.substr(0, 5 * (limit - 1)) + "{\"a\":1}}", v));
}

// Nested input is cheap to send, so depth must end in an ordinary error rather than exhaust the
// stack. The three parts cover arrays, objects through the stream operator, and both kinds mixed.
TEST(JsonValue, HundredThousandOpenBracketsFailCleanly)
{
    const std::string deep(100000, '[');
    value v;
    const std::string error = parse(deep, v);
    // The message carries the whole rest of the line: with a limit of 512, that is 99488 brackets.
    EXPECT_EQ(kNear1 + std::string(100000 - value::maxDepth, '['), error);

    std::string members;
    for (int i = 0; i < 100000; ++i)
        members += "{\"k\":";
    std::istringstream in(members);
    in >> v;
    EXPECT_TRUE(in.fail());

    // Mixed, and spread over lines.
    std::string mixed;
    // Each round opens two levels, an array and an object, so the limit is reached after 256 of
    // the 50000 rounds.
    for (int i = 0; i < 50000; ++i)
        mixed += "[{\"\":\n";
    EXPECT_NE("", parse(mixed, v));
}

// ---- fixed point and fuzzing ------------------------------------------------

TEST(JsonValue, WriteParseWriteIsAFixedPoint)
{
    // Gathers the values whose spelling changes on the first write: keys out of order, escapes for
    // characters that are written raw, a number too large for a double, and the smallest denormal.
    const std::string document =
        "{\"z\":[1,-2,2147483647,-2147483648,0.5,-0.0,1e300,4.9e-324,3e9,1e999,0.1],"
        "\"a\":{\"\":null,\"t\":true,\"f\":false},"
        "\"s\":\"a/b \\\" \\\\ \\u0001 \\u007f \\u00e9 \\ud83d\\ude00 \xff\","
        "\"e\":[[],{},[[]]],\"B\":\"\"}";
    const std::string once = expectFixedPoint(document);
    EXPECT_EQ("{\"B\":\"\",\"a\":{\"\":null,\"f\":false,\"t\":true},\"e\":[[],{},[[]]],"
              "\"s\":\"a\\/b \\\" \\\\ \\u0001 \\u007f \xc3\xa9 \xf0\x9f\x98\x80 \xff\","
              "\"z\":[1,-2,2147483647,-2147483648,0.5,-0.0,1.0000000000000001e+300,"
              "4.9406564584124654e-324,3000000000.0,null,0.10000000000000001]}",
              once);
}

namespace {

// A random value of bounded depth, with numbers drawn from raw bit patterns so
// that infinities, NaNs, denormals and huge integral values all turn up.
value randomValue(std::mt19937& rng, int depth)
{
    // Kinds 5 and 6 are the containers. Beyond depth 4 only the five scalar kinds are drawn, so
    // the recursion ends at depth 5 at the latest.
    const int kind = static_cast<int>(rng() % (depth > 4 ? 5 : 7));
    switch (kind) {
    case 0: return value();
    case 1: return value(rng() % 2 == 0);
    case 2: {
        double number;
        const std::uint64_t bits = (std::uint64_t(rng()) << 32) | rng();
        // Copying the bytes is the defined way to view an integer's bits as a double; a pointer
        // cast would break the aliasing rules.
        std::memcpy(&number, &bits, sizeof number);
        // One time in three the number is scaled down and cut to a whole one. The largest double,
        // near 1.8e308, lands near 1.8e18, and magnitudes below 1e290 become 0 or -0, so the
        // writer's rule for whole numbers gets exercised.
        return value(rng() % 3 == 0 ? std::trunc(number / 1e300 * 1e10) : number);
    }
    case 3: return value(static_cast<std::int32_t>(rng()));
    case 4: {
        // Up to seven arbitrary bytes, so NUL, control characters and invalid UTF-8 all occur.
        std::string text(rng() % 8, '\0');
        for (char& c : text)
            c = static_cast<char>(rng());
        return value(std::move(text));
    }
    case 5: {
        picojson::array elements(rng() % 4);
        for (value& element : elements)
            element = randomValue(rng, depth + 1);
        return value(std::move(elements));
    }
    default: {
        picojson::object members;
        // Keys are a single random byte. Two draws may coincide, in which case the later value
        // replaces the earlier one.
        for (int i = static_cast<int>(rng() % 4); i > 0; --i)
            members[std::string(1, static_cast<char>(rng()))] = randomValue(rng, depth + 1);
        return value(std::move(members));
    }
    }
}

} // namespace

// Two loops: the first feeds the writer random values and demands that its text always parses, the
// second feeds the reader damaged documents that may or may not parse. The seed is fixed, so a
// failing round can be repeated.
TEST(JsonValue, FuzzRandomValuesAndMutatedText)
{
    std::mt19937 rng(20240607);
    for (int i = 0; i < 3000; ++i) {
        const std::string text = written(randomValue(rng, 0));
        value back;
        ASSERT_EQ("", parse(text, back)) << text;
        expectFixedPoint(text);
    }

    // Starting from valid documents keeps the edited text close to JSON, so it gets further into
    // the reader than random characters would.
    const std::string seeds[] = {
        "{\"key\":\"QUJD+/8=\",\"data\":\"eHl6\",\"size2\":\"3\",\"size1\":12}",
        "[1,2.5e-3,-7,\"\\u00e9\\ud83d\\ude00\",true,false,null,{\"a\":[{}]}]",
        "{\"retcode\":true,\"offline\":false,\"errmsg\":\"\",\"list\":[[1,\"a\"],[2,\"b\"]]}",
    };
    const char alphabet[] = "[]{}\":,\\/u0123456789abcdefABCDEF.eE+-tnrl \n\t\x01\x7f\xc3\xff";
    for (int i = 0; i < 20000; ++i) {
        std::string text = seeds[rng() % 3];
        for (int edits = 1 + static_cast<int>(rng() % 4); edits > 0; --edits) {
            // May equal the length of the text: an insertion there appends, while erasing and
            // replacing have nothing to act on and are skipped.
            const std::size_t at = rng() % (text.size() + 1);
            // The subtraction leaves out the literal's terminating NUL.
            const char c = alphabet[rng() % (sizeof alphabet - 1)];
            switch (rng() % 3) {
            case 0: text.insert(at, 1, c); break;
            case 1: if (at < text.size()) text.erase(at, 1); break;
            default: if (at < text.size()) text[at] = c; break;
            }
        }
        expectFixedPoint(text);
        // The same text goes through the stream operator as well, where a syntax error has to end
        // in a stream state.
        std::istringstream in(text);
        value v;
        in >> v;  // must not crash, whatever the text
    }
}
