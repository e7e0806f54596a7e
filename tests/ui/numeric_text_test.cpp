// The rule of the window's numeric fields, on the texts that sit at its edges.
#include "ui/numeric_text.h"

#include <gtest/gtest.h>

namespace {

struct FieldCase {
    const char* text;
    int accepted;
    int32_t value;  // when accepted
};

const FieldCase kFieldCases[] = {
    {"1", 1, 1},
    {"100", 1, 100},
    {"007", 1, 7},
    {"2147483647", 1, 2147483647},
    {"0000000000002147483647", 1, 2147483647},  // leading zeros do not count towards the limit
    {"", 0, 0},
    {"0", 0, 0},
    {"000", 0, 0},
    {"2147483648", 0, 0},
    {"4294967297", 0, 0},  // 1 once wrapped in 32 bits
    {"99999999999999999999", 0, 0},
    {"-1", 0, 0},
    {"+1", 0, 0},
    {" 1", 0, 0},
    {"1 ", 0, 0},
    {"1a", 0, 0},
    {"1.5", 0, 0},
    {"１", 0, 0},  // the full-width digit, two bytes of code page 932
};

TEST(ParseFieldNumber, AcceptsOnlyDigitsFromOneToTheLargest32BitValue) {
    for (const FieldCase& c : kFieldCases) {
        SCOPED_TRACE(c.text);
        int32_t value = -5;
        EXPECT_EQ(ParseFieldNumber(c.text, &value), c.accepted);
        EXPECT_EQ(value, c.accepted ? c.value : -5);  // a refused text leaves the value alone
    }
}

}  // namespace
