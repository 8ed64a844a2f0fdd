// Tindra's vendor-specific requests through the instance's dispatcher: the
// handle and settings callback it stores, the two questions, the skin's
// colours, and requests without a place for their answer.
#include "support/KelInstanceTest.h"

#include "core/KelConfiguration.h"
#include "support/TempHome.h"

#include <Poco/File.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr VstInt32 tindra = fourCharCode("Tnd1");
// Fills the answer words before a request, so a write shows even when it writes 0, as the keyboard
// answer does.
constexpr std::int32_t untouched = 0x5A5A5A5A;

class TindraTest : public KelInstanceTest {
protected:
    // The skin files of the instance's skin folder.
    void skin(const std::string& properties, const std::string& colors = "")
    {
        Poco::File(skinFolder).createDirectories();
        TempHome::writeFile(skinFolder + "skin.properties", properties);
        TempHome::writeFile(skinFolder + "colors.properties", colors);
    }
};

// Expected return value and memory of one request. Without an answer place the dispatcher gets a
// null pointer and must return 0, and answer is not compared.
struct Request {
    const char* name;
    VstInt32 index;
    VstIntPtr value;
    bool withAnswerPlace;
    VstIntPtr result;
    std::vector<std::int32_t> answer;   // the three words at the pointer afterwards
};

TEST_F(TindraTest, RequestsAndTheirAnswers)
{
    // The three colours are answered in this order. Accent is found as ACCENT in
    // colors.properties, so its case does not matter, and #10203040 is answered as 0x102030,
    // without its last two digits.
    skin("Options.Title.textColor: #FF0000\nControlSlider.fillColor: Accent\nInfoPanel.backgroundColor: #10203040\n",
         "ACCENT: #00FF7F\n");
    const Request requests[] = {
        {"size", tindra, fourCharCode("sSiz"), true, 1, {1, untouched, untouched}},
        {"keyboard", tindra, fourCharCode("sKbd"), true, 1, {0, untouched, untouched}},
        {"colours", tindra, fourCharCode("sCol"), true, 1, {0xFF0000, 0x00FF7F, 0x102030}},
        {"unknown value", tindra, fourCharCode("sXyz"), true, 0, {untouched, untouched, untouched}},
        {"another index", fourCharCode("Tnd2"), fourCharCode("sSiz"), true, 0, {untouched, untouched, untouched}},
        {"size without a place", tindra, fourCharCode("sSiz"), false, 0, {}},
        {"keyboard without a place", tindra, fourCharCode("sKbd"), false, 0, {}},
        {"colours without a place", tindra, fourCharCode("sCol"), false, 0, {}},
    };
    for (const Request& request : requests) {
        std::int32_t words[3] = {untouched, untouched, untouched};
        EXPECT_EQ(dispatch(effVendorSpecific, request.index, request.value, request.withAnswerPlace ? words : nullptr),
                  request.result)
            << request.name;
        if (request.withAnswerPlace) {
            // All three words are compared, so a one-word answer such as the size must leave the
            // other two alone.
            EXPECT_EQ(std::vector<std::int32_t>(words, words + 3), request.answer) << request.name;
        }
    }
}

TEST_F(TindraTest, ColoursOfASkinThatCannotBeReadAreRefused)
{
    std::int32_t words[3] = {untouched, untouched, untouched};
    // GG is not hexadecimal, so reading the title colour fails. The failure must stay inside the
    // dispatcher: it returns 0, leaves the first word as it was and logs one line.
    skin("Options.Title.textColor: #GG0000\n");
    EXPECT_EQ(dispatch(effVendorSpecific, tindra, fourCharCode("sCol"), words), 0);
    EXPECT_EQ(words[0], untouched);
    EXPECT_EQ(home.logLines("*** PresetBrowserVsti::getTindraColors").size(), 1u);
}

// The callback travels as a plain function pointer and cannot carry state, so it reports through
// these globals. The test resets calls first because the count outlives a single run of it.
void* calledWith = nullptr;
int calls = 0;
void settings(void* handle)
{
    calledWith = handle;
    ++calls;
}

TEST_F(TindraTest, SettingsOpenOnlyOnceHandleAndCallbackArrived)
{
    calls = 0;
    int window = 0;
    kel->openTindraSettings();
    EXPECT_EQ(calls, 0);
    // The callback is sent first and the handle second, so the attempt between them shows that a
    // callback alone opens nothing.
    EXPECT_EQ(dispatch(effVendorSpecific, tindra, fourCharCode("sCFG"), reinterpret_cast<void*>(&settings)), 1);
    kel->openTindraSettings();
    EXPECT_EQ(calls, 0) << "no handle yet";
    EXPECT_EQ(dispatch(effVendorSpecific, tindra, fourCharCode("sHDL"), &window), 1);
    // The address itself is stored, not what it points to, and the callback later gets the same
    // one.
    EXPECT_EQ(kel->tindraHandle, &window);
    kel->openTindraSettings();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(calledWith, &window);
}

} // namespace
