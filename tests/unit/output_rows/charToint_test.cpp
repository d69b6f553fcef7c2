// charToint: place values over signed bytes, for the texts a technician may
// type into a period entry and for any byte and any length.
#include "charToint.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    const char *text;
    int value;
};

TEST(CharToInt, ConvertsByPlaceValue)
{
    const Case cases[] = {
        {"", 0},
        {"0", 0},
        {"7", 7},
        {"299", 299},
        {"300", 300},
        {"0300", 300},
        {"1000", 1000},
        {"999999999", 999999999},
        {"2147483647", 2147483647},
        {"-500", -2500},
        {"+500", -4500},
        {" 500", -15500},
        {"500 ", 4984},
        {"1,000", 6000},
        {"12.5", 1185},
        {"abc", 5451},
        {"a", 49},
        {"z", 74},
        {"1\xff", -39},
        {"\x80", -176},
    };
    for (const Case &c : cases)
        EXPECT_EQ(charToint(c.text), c.value) << '"' << c.text << '"';
}

TEST(CharToInt, EveryByteAloneCountsAsItsSignedCodeMinus48)
{
    EXPECT_EQ(charToint(""), 0); // byte 0 ends the text at once
    for (int byte = 1; byte <= 255; ++byte) {
        const char text[2] = {static_cast<char>(byte), '\0'};
        const int signed_code = byte < 128 ? byte : byte - 256;
        EXPECT_EQ(charToint(text), signed_code - 48) << "byte " << byte;
    }
}

// Past the int range any result will do, but the conversion must finish
// cleanly: the sanitizer this test is built with aborts on signed overflow.
TEST(CharToInt, LongTextsCompleteWithoutOverflow)
{
    for (const std::string &text : {std::string(10, '9'), std::string(11, '9'), std::string(1000, '9'),
                                    std::string(10, '\xff'), std::string(1000, '\x80'), std::string(1000, 'z')})
        (void)charToint(text.c_str());
    SUCCEED();
}

} // namespace
