// The rules themselves are tested through the window's field as well
// (mainwindow/tests/tst_strtoint.cpp); these cases are about bytes.
#include "common/strtoint.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StrToInt, ReadsTheFieldsForms)
{
    EXPECT_EQ(StrToInt("  -0010"), -10);
    EXPECT_EQ(StrToInt("$7FFFFFFF"), 2147483647);
    EXPECT_EQ(StrToInt("-0x80000000"), INT32_MIN);
}

TEST(StrToInt, RefusesWithTheTextAsGiven)
{
    const std::string texts[] = {
        "",
        "5 ",
        "2147483648",
        "\xef\xbc\x95",           // full-width digit five, UTF-8
        "\xd9\xa5",               // arabic-indic digit five
        "\xff" "5",               // not UTF-8 at all
    };
    for (const std::string& text : texts) {
        try {
            StrToInt(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const ConvertError& e) {
            EXPECT_EQ(std::string(e.what()), "'" + text + "' is not a valid integer value");
        }
    }
}

} // namespace
