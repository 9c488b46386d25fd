// The found-string filter, the credit-line test and the space tidying.
#include "harvest/harvest.h"
#include "reference.h"
#include "support.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using testsupport::Lines;
using testsupport::Show;

// Checks the found-string filter and its helpers in two ways: against hand-written tables of runs
// with their expected lines, and against the plain rules in the reference namespace on generated
// runs. The tables pin single edge cases with the functions called directly. The last test feeds
// one random run after another to both sides and compares text, list growth and tags. That test
// lets a single result grow across its runs, so it measures each call against the list sizes taken
// just before it.
struct FilterCase {
    std::string run;
    // No value and an empty string differ here: no value expects AllStrings to stay empty, while
    // "" expects one line with no characters, as for the run of ten spaces.
    std::optional<std::string> listed; // AllStrings line, if accepted
    // The credit text has its inner spaces collapsed while the listed line keeps them, so "Cracked
    // by   Bill" is listed unchanged but credited as "Cracked by Bill".
    std::optional<std::string> credit; // CreditLines line, if any
};

TEST(AddFoundString, DecidesListsTrimsAndTidies)
{
    // A run is refused when its punctuation count exceeds a third of its length, rounded down.
    // Leading spaces add to that length: "    a.b." has 8 characters, and 8/3 = 2 admits its two
    // dots, while "a.b." alone has 4/3 = 1 and is refused.
    const std::vector<FilterCase> cases = {
        {"HELLO", "HELLO", std::nullopt},
        {"a.b.c", std::nullopt, std::nullopt},         // 2 > 5/3
        {"ab.cd", "ab.cd", std::nullopt},              // 1 <= 5/3
        {"(C) 1984", "(C) 1984", "(C) 1984"},          // 2 <= 8/3
        {"-----", std::nullopt, std::nullopt},
        {"*****", "*****", std::nullopt},              // the asterisk is no punctuation
        {"          ", "", std::nullopt},              // ten spaces: an empty line
        {"    a.b.", "a.b.", std::nullopt},            // judged before trimming
        {"a.b.", std::nullopt, std::nullopt},          // the same text alone: 2 > 4/3
        {"  Cracked by Bill  ", "Cracked by Bill", "Cracked by Bill"},
        {"", "", std::nullopt},
        {"Cracked  by   Bill", "Cracked  by   Bill", "Cracked by Bill"},
        {"A", "A", std::nullopt},
        {".", std::nullopt, std::nullopt},             // 1 > 1/3 = 0
        {"ab.", "ab.", std::nullopt},                  // 1 > 3/3 is false
        {"abcdefgh.", "abcdefgh.", std::nullopt},
        {"ab,cd,ef", "ab,cd,ef", std::nullopt},        // 2 <= 8/3
        {"ab,c,d,e", std::nullopt, std::nullopt},      // 3 > 8/3
        // Each of the 31 punctuation characters counts: one of them in a
        // run of two is too many.
        {"a!", std::nullopt, std::nullopt}, {"a\"", std::nullopt, std::nullopt},
        {"a#", std::nullopt, std::nullopt}, {"a$", std::nullopt, std::nullopt},
        {"a%", std::nullopt, std::nullopt}, {"a^", std::nullopt, std::nullopt},
        {"a&", std::nullopt, std::nullopt}, {"a'", std::nullopt, std::nullopt},
        {"a(", std::nullopt, std::nullopt}, {"a)", std::nullopt, std::nullopt},
        {"a+", std::nullopt, std::nullopt}, {"a,", std::nullopt, std::nullopt},
        {"a-", std::nullopt, std::nullopt}, {"a.", std::nullopt, std::nullopt},
        {"a/", std::nullopt, std::nullopt}, {"a:", std::nullopt, std::nullopt},
        {"a;", std::nullopt, std::nullopt}, {"a<", std::nullopt, std::nullopt},
        {"a=", std::nullopt, std::nullopt}, {"a>", std::nullopt, std::nullopt},
        {"a?", std::nullopt, std::nullopt}, {"a@", std::nullopt, std::nullopt},
        {"a[", std::nullopt, std::nullopt}, {"a\\", std::nullopt, std::nullopt},
        {"a]", std::nullopt, std::nullopt}, {"a_", std::nullopt, std::nullopt},
        {"a~", std::nullopt, std::nullopt}, {"a`", std::nullopt, std::nullopt},
        {"a{", std::nullopt, std::nullopt}, {"a}", std::nullopt, std::nullopt},
        {"a|", std::nullopt, std::nullopt},
        // Digits, letters, space and the asterisk do not count.
        {"a*", "a*", std::nullopt}, {"a0", "a0", std::nullopt}, {"a ", "a", std::nullopt},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE("run " + Show(c.run));
        // A fresh result for each case, so the comparisons below cover the entire lists and an
        // unwanted extra line fails too.
        harvest::ScanResult result;
        harvest::AddFoundString(c.run, result);
        std::vector<std::string> listed, credits;
        if (c.listed)
            listed.push_back(*c.listed);
        if (c.credit)
            credits.push_back(*c.credit);
        EXPECT_EQ(Lines(result.AllStrings), listed);
        EXPECT_EQ(Lines(result.CreditLines), credits);
    }
}

TEST(AddFoundString, AppendsInOrderAndKeepsTheListsInStep)
{
    harvest::ScanResult result;
    // The refused "a.b.c" sits between accepted runs to show that it leaves no gap, whereas the
    // empty run does add a line of its own.
    for (const char* run : {"FIRST LINE", "a.b.c", "By Bill", "", "  (c)  ACME  ", "LAST"})
        harvest::AddFoundString(run, result);
    // The expected vector is in parentheses because the preprocessor would otherwise split the
    // macro's arguments at the commas inside the braces.
    EXPECT_EQ(Lines(result.AllStrings),
              (std::vector<std::string>{"FIRST LINE", "By Bill", "", "(c)  ACME", "LAST"}));
    EXPECT_EQ(Lines(result.CreditLines), (std::vector<std::string>{"By Bill", "(c) ACME"}));
}

TEST(IsCreditLine, MatchesTheKeywordsAsPlainSubstrings)
{
    // Near-misses sit beside matches to show that a space or dot can be part of a keyword.
    // "standby" fails but "standby mode" passes, since there "by" is followed by a space; "TEL
    // 1234567" fails until a space stands before it, as in "CALL TEL 1234567". Upper and lower
    // case match alike.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"CRACKED BY BILL", true},
        {"WRITTEN BY", true},
        {"BY", false},
        {"by", false},
        {"standby", false},
        {"standby mode", true},
        {"(C) 1984", true},
        {"(c)1984", true},
        {"(C 1984", false},
        {"TEL. 123-4567", true},
        {"TEL 1234567", false},
        {"CALL TEL 1234567", true},
        {"ACME LTD", true},
        {"LTD", false},
        {"Version 2", true},
        {"VER.2", true},
        {"VER 2", false},
        {"PRESS ANY KEY", false},
        {"PRESENTED", true},
        {"PRESENT", true},
        {"", false},
        {"Discovery", true},
        {"Softly", true},
        {"PIRATES", true},
        {"MODYFIKACJA", true},
        {"MODIFY", false},
        {"Modified", true},
        {"DISKED", true},
        {"HACKED", true},
        {"FUCKED UP", true},
        {"COPYRIGHT", true},
        {"AUTHOR", true},
        {"(R)", true},
        {"(TM)", true},
        {"(T M)", false},
        {"LOADER", true},
        {"RESTORED", true},
        {"PHONE", true},
        {"REBUILD", true},
        {"DISTRIBUTED", true},
        {"IMPORTED", true},
        {"ALL RIGHTS", true},
        {"ALL  RIGHTS", false},
        {"ACME INC.", true},
        {"ACME INC", false},
        {"LOAD", false},
        {"by the sea", true},
        {"BYE", false},
        {"ab", false},
    };
    for (const auto& [line, credit] : cases) {
        SCOPED_TRACE("line " + Show(line));
        EXPECT_EQ(harvest::IsCreditLine(line), credit);
    }
}

TEST(RemoveDoubleSpaces, LeavesNoTwoSpacesTogether)
{
    // Runs of spaces shrink to one but are not trimmed away, so a line made only of spaces still
    // leaves a single space.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"Cracked by Bill", "Cracked by Bill"},
        {"Cracked  by Bill", "Cracked by Bill"},
        {"A     B", "A B"},
        {"A  B  C   D", "A B C D"},
        {"x", "x"},
        {"(c)  1984  ACME   LTD", "(c) 1984 ACME LTD"},
        // Not from a trimmed line, but the rule holds anywhere.
        {"  a  ", " a "},
        {"   ", " "},
    };
    for (const auto& [line, tidied] : cases) {
        SCOPED_TRACE("line " + Show(line));
        EXPECT_EQ(harvest::RemoveDoubleSpaces(line), tidied);
    }
}

TEST(CountChar, CountsEveryPosition)
{
    EXPECT_EQ(harvest::CountChar("", 'a'), 0);
    EXPECT_EQ(harvest::CountChar("bcd", 'a'), 0);
    EXPECT_EQ(harvest::CountChar("a", 'a'), 1);
    EXPECT_EQ(harvest::CountChar("aAaa", 'a'), 3); // case matters
    // Matches at the first and last positions guard against a count that misses either end.
    EXPECT_EQ(harvest::CountChar("..a..", '.'), 4);
    // A count above 65535 would come out wrong if it were kept in 16 bits.
    EXPECT_EQ(harvest::CountChar(std::string(100000, ' '), ' '), 100000);
}

// A random line from pieces that make keywords, near-misses, punctuation and
// runs of spaces likely.
std::string randomRun(std::mt19937_64& rng)
{
    // Many pieces are halves that become a keyword only when drawn side by side, such as "crack"
    // and "ed", or " " and "by"; other neighbours give the near-misses.
    static const std::vector<std::string> pieces = {
        "by", "By ", " BY", "disc", "DISKED", "crack", "ed", "modif", "ied", "pres", "ENT", "hack", "fuck",
        "copy", "right", "auth", "or", "SOFT", "(c)", "(C", ")", "(r)", "(tm)", "(TM", "load", "er", "mody",
        "f", "rest", "or", "vers", "ion", "ver", ".", " tel", "tel", " ", "  ", "    ", "phone", "bui", "ld",
        "distri", "but", "import", "all", " rights", "inc", " ltd", "LT", "d", "pira", "t", "*", "-", ",",
        "!", "'", "\"", "~", "`", "{", "|", "_", "@", "#", "$", "%", "^", "&", "[", "\\", "]", "<", "=", ">",
        "?", "/", ":", ";", "+", "0", "9", "a", "Z", "k", "q",
    };
    // Both bounds are inclusive, so a draw of 0 yields the empty run, and the pick below has to
    // stop at size() - 1.
    std::uniform_int_distribution<std::size_t> count(0, 12);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::string run;
    for (std::size_t n = count(rng); n > 0; --n)
        run += pieces[pick(rng)];
    return run;
}

TEST(AddFoundString, AgreesWithPlainRulesOnRandomRuns)
{
    // The fixed seed repeats the same runs with the same standard library, so a reported
    // difference can be reproduced.
    std::mt19937_64 rng(20240611);
    // Drawn as int because the standard does not allow char as the type of this distribution; the
    // cast back is harmless within 0x20 to 0x7E.
    std::uniform_int_distribution<int> printable(0x20, 0x7E);
    // One result for all runs: each call may append one line to each list.
    harvest::ScanResult result;
    for (int i = 0; i < 200000; ++i) {
        std::string run = randomRun(rng);
        // One run in four has about a third of its characters replaced, which breaks up keywords
        // and shifts the punctuation count.
        if (i % 4 == 0) // and some with any printable characters
            for (char& c : run)
                if (rng() % 3 == 0)
                    c = static_cast<char>(printable(rng));

        // FAIL leaves the test at the first difference, so one bad rule does not print thousands
        // of messages. The helpers get the raw run here, outer spaces included.
        if (harvest::IsCreditLine(run) != reference::IsCreditLine(run))
            FAIL() << "IsCreditLine differs on " << Show(run);
        if (harvest::RemoveDoubleSpaces(run) != reference::RemoveDoubleSpaces(run))
            FAIL() << "RemoveDoubleSpaces differs on " << Show(run);

        // Taken before the call, this is both the old size and the index a newly listed line will
        // have.
        const std::size_t lines = result.AllStrings.size();
        const std::size_t credits = result.CreditLines.size();
        // The shift leaves 44 bits: offsets can go past 32 bits, yet adding the leading spaces
        // cannot overflow 64.
        const std::uint64_t runOffset = rng() >> 20;
        harvest::AddFoundString(run, result, runOffset);
        const reference::Filtered expected = reference::FilterRun(run);
        // The size is compared first, so the new line is only read once it is known to exist. Its
        // tag must point at the first character after the leading spaces: a run at offset 1000
        // with two of them is tagged 1002.
        const bool listedOk = result.AllStrings.size() == lines + (expected.line ? 1 : 0) &&
                              (!expected.line || (result.AllStrings[lines] == *expected.line &&
                                                  result.AllStrings.tag(lines) == runOffset + expected.leadingSpaces));
        // A credit line's tag is not an offset but the index of its line in AllStrings: with 7
        // lines listed before the call, the new credit must carry tag 7.
        const bool creditOk = result.CreditLines.size() == credits + (expected.credit ? 1 : 0) &&
                              (!expected.credit ||
                               (result.CreditLines[credits] == *expected.credit && result.CreditLines.tag(credits) == lines));
        if (!listedOk || !creditOk)
            FAIL() << "AddFoundString differs on " << Show(run) << " at " << runOffset << ": expected "
                   << (expected.line ? Show(*expected.line) : "nothing") << " and "
                   << (expected.credit ? Show(*expected.credit) : "no credit");
    }
}

} // namespace
