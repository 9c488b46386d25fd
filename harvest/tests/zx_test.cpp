// Realistic ZX Spectrum files: a BASIC program saved as a tape image, an
// assembled routine with bit-7-terminated messages, and a 48K ROM. The first
// two are made at build time from the listings in zx/.
#include "harvest/harvest.h"
#include "reference.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using testsupport::Lines;
using testsupport::SameLines;

// `expected` occurs in `lines` in this order, maybe with other lines between.
::testing::AssertionResult containsInOrder(const harvest::LineList& lines, const std::vector<std::string>& expected)
{
    auto it = lines.begin();
    for (const std::string& line : expected) {
        it = std::find(it, lines.end(), line);
        if (it == lines.end())
            return ::testing::AssertionFailure() << "missing, or out of order: " << testsupport::Show(line);
        ++it;
    }
    return ::testing::AssertionSuccess();
}

// What zmakebas makes of zx/game.bas: each line is stored as its number
// (2 bytes), its length (2 bytes), the keywords as single bytes 0xA5-0xFF,
// numbers as their digits plus 0x0E and five bytes, and a closing 0x0D. So:
//   10 REM ...            the comment, ended by 0x0D.
//   20 PRINT "..."        the string with its quotes (2 of 15 punctuation).
//   30 ;"SCORE"           3 of 8 characters are punctuation: dropped.
//   40                    no stretch of 5 printable bytes.
//   50 "WELL DONE";TAB    TAB is 0xAD, whose low bits are '-': appended, and
//                         the run ends there (4 of 13 punctuation: kept).
//   60, 70, 80            the comment and the strings as written.
// Line numbers and lengths are single printable bytes at most. The tape
// header holds the name "QUELVAR" padded with spaces and the program length,
// so its line is left out of the ordered check.
TEST(ZxFiles, BasicProgramOnTape)
{
    harvest::ScanResult result;
    harvest::ExtractRuns(QUELVAR_ZX_TAP, 5, result);
    EXPECT_TRUE(containsInOrder(result.AllStrings, {
                                                       "Cracked by Bill  1985",
                                                       "\"PRESS ANY KEY\"",
                                                       "\"WELL DONE\";-",
                                                       "(C) 1985 ACME SOFT LTD",
                                                       "a$=\"Loader by Ann\"",
                                                       "\"HIGH SCORES\"",
                                                   }));
    EXPECT_EQ(std::count(result.AllStrings.begin(), result.AllStrings.end(), ";\"SCORE\""), 0);
    EXPECT_EQ(Lines(result.CreditLines), (std::vector<std::string>{
                                              "Cracked by Bill 1985",
                                              "(C) 1985 ACME SOFT LTD",
                                              "a$=\"Loader by Ann\"",
                                          }));
}

// zx/messages.asm assembled to a plain binary. The code in front has no
// stretch of 3 printable bytes: "LD A,(HL)" is '~' and the RET after it
// (0xC9) adds 'I', two characters. Each message ends at its bit-7 byte, so
// the next starts right after it; "HIT" is 3 characters and "LOST" ends at
// 0x8D, whose low bits are a control code, with 4.
TEST(ZxFiles, AssembledMessages)
{
    harvest::ScanResult result;
    harvest::ExtractRuns(QUELVAR_ZX_BIN, 5, result);
    const std::vector<std::string> atFive = {
        "HELLO WORLD", "INSERT TAPE", "GAME OVER", "Written by Ann  and  Bill", "VERSION 1.2",
    };
    EXPECT_TRUE(SameLines(result.AllStrings, atFive));
    EXPECT_EQ(Lines(result.CreditLines), (std::vector<std::string>{"Written by Ann and Bill", "VERSION 1.2"}));

    harvest::ExtractRuns(QUELVAR_ZX_BIN, 3, result);
    std::vector<std::string> atThree = atFive;
    atThree.insert(atThree.end(), {"HIT", "LOST"});
    EXPECT_TRUE(SameLines(result.AllStrings, atThree));
}

// The ROM keeps its error reports and its copyright line with bit 7 set on
// the last character, so they must come out whole.
TEST(ZxFiles, RomReportsAndCopyright)
{
    harvest::ScanResult result;
    harvest::ExtractRuns(QUELVAR_ZX_ROM, 5, result);
    EXPECT_TRUE(containsInOrder(result.AllStrings,
                                {"Out of memory", "Number too large", "Integer out of range", "BREAK into program"}));
    EXPECT_TRUE(std::any_of(result.CreditLines.begin(), result.CreditLines.end(), [](std::string_view line) {
        return line.ends_with("Nine Tiles Networks Ltd");
    })) << "no copyright line";
}

TEST(ZxFiles, EngineMatchesReferenceOnAllOfThem)
{
    for (const char* file : {QUELVAR_ZX_TAP, QUELVAR_ZX_BIN, QUELVAR_ZX_ROM}) {
        const testsupport::Bytes bytes = testsupport::ReadFile(file);
        ASSERT_FALSE(bytes.empty()) << file;
        for (std::int32_t tolerance : {-1, 0, 1, 2, 3, 4, 5, 8, 20}) {
            SCOPED_TRACE(std::string(file) + ", Tolerance " + std::to_string(tolerance));
            harvest::ScanResult expected, actual;
            reference::ScanBytes(bytes, tolerance, expected);
            harvest::ExtractRuns(file, tolerance, actual);
            EXPECT_TRUE(SameLines(actual.AllStrings, expected.AllStrings));
            EXPECT_TRUE(SameLines(actual.CreditLines, expected.CreditLines));
        }
    }
}

} // namespace
