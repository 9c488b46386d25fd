// Finding in a list: plain text with and without match case, regular
// expressions, matches that would run over a line's end, the index's counts
// and its next/previous with wrapping, invalid expressions, cancelling.
#include "harvest/harvest.h"
#include "search/search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <vector>

namespace {

using search::Matcher;
using search::MatchIndex;
using search::Position;
using search::Query;
using search::Range;

void fill(harvest::LineList& list, const std::vector<std::string>& lines)
{
    for (const std::string& line : lines)
        list.push_back(line);
}

// Lines pushed one after the other lie next to each other in memory, so a
// search over them as one stretch must not see "ABCDE" + "FGH" as "EFG".
const std::vector<std::string> kLines = {
    "Copyright 1984 ACME",     // 0
    "ABCDE",                   // 1
    "FGH",                     // 2
    "",                        // 3
    "copyright (c) 1985 by X", // 4
    "aaaa",                    // 5
    "nothing here",            // 6
    "COPYRIGHTED",             // 7
};

Query plain(std::string text, bool matchCase = false)
{
    return Query{std::move(text), matchCase, false};
}
Query regex(std::string text, bool matchCase = false)
{
    return Query{std::move(text), matchCase, true};
}

struct Case {
    const char* name;
    Query query;
    std::uint64_t count;
    std::vector<std::size_t> lines;
};

class FindTable : public ::testing::TestWithParam<Case> {};

TEST_P(FindTable, CountsAndLines)
{
    const Case& c = GetParam();
    harvest::LineList list;
    fill(list, kLines);
    const Matcher matcher(c.query);
    ASSERT_TRUE(matcher.isValid()) << matcher.error();
    MatchIndex index;
    ASSERT_EQ(search::IndexMatches(list, matcher, index), search::SearchEnd::Finished);
    EXPECT_EQ(index.count(), c.count);
    EXPECT_EQ(index.lines(), c.lines);
    // The index agrees with the matcher line by line.
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto ranges = matcher.matchesIn(list[i]);
        total += ranges.size();
        EXPECT_EQ(matcher.matches(list[i]), !ranges.empty()) << "line " << i;
    }
    EXPECT_EQ(total, c.count);
}

INSTANTIATE_TEST_SUITE_P(
    Search, FindTable,
    ::testing::Values(
        Case{"PlainIgnoresCase", plain("copyright"), 3, {0, 4, 7}},
        Case{"PlainMatchCase", plain("copyright", true), 1, {4}},
        Case{"PlainUpperMatchCase", plain("COPY", true), 1, {7}},
        Case{"PlainNotOverRunningLineEnd", plain("EFG"), 0, {}},
        Case{"PlainNotOverRunningLineEndDE", plain("DEF"), 0, {}},
        Case{"PlainWholeLine", plain("fgh"), 1, {2}},
        Case{"PlainNonOverlapping", plain("aa"), 2, {5}},
        Case{"PlainOneChar", plain("y"), 4, {0, 4, 7}},
        Case{"PlainPunctuation", plain("(c)"), 1, {4}},
        Case{"PlainNoMatch", plain("zebra"), 0, {}},
        Case{"PlainEmptyMatchesNothing", plain(""), 0, {}},
        Case{"RegexCopyrightYear", regex("[Cc]opyright.*[0-9]{4}", true), 2, {0, 4}},
        Case{"RegexIgnoresCase", regex("copyright.*[0-9]{4}"), 2, {0, 4}},
        Case{"RegexNoPieceToFilterOn", regex("[0-9]+"), 2, {0, 4}},
        Case{"RegexAlternatives", regex("acme|by x"), 2, {0, 4}},
        Case{"RegexAnchoredLine", regex("^[a-h]+$"), 3, {1, 2, 5}},
        Case{"RegexEmptyLine", regex("^$"), 1, {3}},
        Case{"RegexNotOverRunningLineEnd", regex("E.?F"), 0, {}},
        Case{"RegexWordBoundary", regex("\\bby\\b"), 1, {4}},
        Case{"RegexNoMatch", regex("x{3}"), 0, {}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(Matcher, RangesInOneLine)
{
    EXPECT_EQ(Matcher(plain("ab")).matchesIn("abABxab"), (std::vector<Range>{{0, 2}, {2, 4}, {5, 7}}));
    EXPECT_EQ(Matcher(plain("ab", true)).matchesIn("abABxab"), (std::vector<Range>{{0, 2}, {5, 7}}));
    EXPECT_EQ(Matcher(regex("[0-9]+")).matchesIn("a12b345"), (std::vector<Range>{{1, 3}, {4, 7}}));
    // An empty match is kept where no match has just ended.
    EXPECT_EQ(Matcher(regex("a*", true)).matchesIn("baab"), (std::vector<Range>{{0, 0}, {1, 3}, {4, 4}}));
    // ^ holds at the start of the line only, also when searching on from a match.
    EXPECT_EQ(Matcher(regex("^a")).matchesIn("aaa"), (std::vector<Range>{{0, 1}}));
}

TEST(Matcher, AnyByteIsOneCharacter)
{
    const std::string line = std::string("x\xff\x80y", 4);
    EXPECT_EQ(Matcher(regex("x..y")).matchesIn(line), (std::vector<Range>{{0, 4}}));
    EXPECT_EQ(Matcher(regex("\\xff")).matchesIn(line), (std::vector<Range>{{1, 2}}));
    // Folding letter case touches ASCII letters only: '@' | 0x20 is '`'.
    EXPECT_TRUE(Matcher(plain("@a")).matchesIn("`A").empty());
    EXPECT_EQ(Matcher(plain("@a")).matchesIn("@A"), (std::vector<Range>{{0, 2}}));
}

TEST(Matcher, InvalidRegexGivesItsErrorAndMatchesNothing)
{
    for (const char* pattern : {"(abc", "[a-", "a{2,1}", "*a", "\\"}) {
        const Matcher matcher(regex(pattern));
        EXPECT_FALSE(matcher.isValid()) << pattern;
        EXPECT_FALSE(matcher.error().empty()) << pattern;
        EXPECT_TRUE(matcher.matchesNothing()) << pattern;
        harvest::LineList list;
        fill(list, {"(abc", "[a-"});
        MatchIndex index;
        EXPECT_EQ(search::IndexMatches(list, matcher, index), search::SearchEnd::Finished);
        EXPECT_EQ(index.count(), 0u);
    }
    // The same text as plain text is fine.
    const Matcher literal(plain("(abc"));
    EXPECT_TRUE(literal.isValid());
    EXPECT_EQ(literal.matchesIn("x(ABC"), (std::vector<Range>{{1, 5}}));
}

TEST(MatchIndex, NextAndPreviousWrapAndCount)
{
    harvest::LineList list;
    fill(list, {"ab ab", "x", "ab", "y"});
    const Matcher matcher(plain("ab"));
    MatchIndex index;
    search::IndexMatches(list, matcher, index);
    ASSERT_EQ(index.count(), 3u);

    struct Step {
        bool forward;
        Position from;
        std::size_t line;
        Range range;
        std::uint64_t ordinal;
        bool wrapped;
    };
    const Step steps[] = {
        {true, {0, 0}, 0, {0, 2}, 0, false},  // at the start
        {true, {0, 1}, 0, {3, 5}, 1, false},  // past the first match's start
        {true, {0, 4}, 2, {0, 2}, 2, false},  // on to a later line
        {true, {1, 0}, 2, {0, 2}, 2, false},  // from a line without a match
        {true, {2, 1}, 0, {0, 2}, 0, true},   // past the last: wraps to the first
        {true, {3, 0}, 0, {0, 2}, 0, true},   // from after every match
        {false, {2, 0}, 0, {3, 5}, 1, false}, // back to the previous line's last
        {false, {0, 3}, 0, {0, 2}, 0, false}, // within a line
        {false, {0, 0}, 2, {0, 2}, 2, true},  // before the first: wraps to the last
        {false, {3, 1}, 2, {0, 2}, 2, false}, // from after every match
    };
    for (const Step& step : steps) {
        const auto found =
            step.forward ? index.firstFrom(list, matcher, step.from) : index.lastBefore(list, matcher, step.from);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->line, step.line) << step.from.line << ':' << step.from.column;
        EXPECT_EQ(found->range, step.range) << step.from.line << ':' << step.from.column;
        EXPECT_EQ(found->ordinal, step.ordinal) << step.from.line << ':' << step.from.column;
        EXPECT_EQ(found->wrapped, step.wrapped) << step.from.line << ':' << step.from.column;
    }

    // One match in all: next and previous from it come back to it, wrapped.
    const Matcher single(plain("x"));
    MatchIndex one;
    search::IndexMatches(list, single, one);
    const auto again = one.firstFrom(list, single, {1, 1});
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->line, 1u);
    EXPECT_TRUE(again->wrapped);

    const Matcher none(plain("zzz"));
    MatchIndex empty;
    search::IndexMatches(list, none, empty);
    EXPECT_FALSE(empty.firstFrom(list, none, {0, 0}).has_value());
    EXPECT_FALSE(empty.lastBefore(list, none, {0, 0}).has_value());
}

// Kept lines count their matches afresh; next and previous go round the
// kept lines only.
TEST(MatchIndex, OnlyLinesSearchesWithinSomeLines)
{
    harvest::LineList list;
    fill(list, {"ab ab", "ab", "x", "ab ab ab", "ab"});
    const Matcher matcher(plain("ab"));
    MatchIndex index;
    search::IndexMatches(list, matcher, index);
    ASSERT_EQ(index.count(), 7u);

    const MatchIndex odd = index.onlyLines([](std::size_t line) { return line % 2 == 1; });
    EXPECT_EQ(odd.lines(), (std::vector<std::size_t>{1, 3}));
    EXPECT_EQ(odd.count(), 4u);
    const auto third = odd.firstFrom(list, matcher, {3, 1});
    ASSERT_TRUE(third.has_value());
    EXPECT_EQ(third->line, 3u);
    EXPECT_EQ(third->range, (Range{3, 5}));
    EXPECT_EQ(third->ordinal, 2u);
    const auto wrapped = odd.firstFrom(list, matcher, {4, 0});
    ASSERT_TRUE(wrapped.has_value());
    EXPECT_EQ(wrapped->line, 1u);
    EXPECT_EQ(wrapped->ordinal, 0u);
    EXPECT_TRUE(wrapped->wrapped);

    EXPECT_TRUE(index.onlyLines([](std::size_t) { return false; }).empty());
}

// Random lines of a few letters, digits and spaces, pushed so that they lie
// next to each other, with empty lines between: the index must agree with a
// line-by-line search for every kind of query.
TEST(MatchIndex, AgreesWithLineByLineSearchOnManyLines)
{
    std::mt19937 random(12345);
    const std::string alphabet = "abAB c1Cy";
    harvest::LineList list;
    for (int i = 0; i < 200000; ++i) {
        std::string line(random() % 40, ' ');
        for (char& c : line)
            c = alphabet[random() % alphabet.size()];
        list.push_back(line);
    }
    const Query queries[] = {plain("ab"), plain("ab", true), plain("abc"), plain("b c1"),
                             plain("aaaaaaaaaaaaaaaaaab"), regex("a+b"), regex("ab.?c", true), regex("[0-9]C"),
                             // with pieces for a prefilter
                             regex("abc|b c1"), regex("y[0-9]*Abc", true), regex("(ab|ba)c1")};
    for (const Query& query : queries) {
        const Matcher matcher(query);
        MatchIndex index;
        ASSERT_EQ(search::IndexMatches(list, matcher, index), search::SearchEnd::Finished);
        std::uint64_t total = 0;
        std::vector<std::size_t> lines;
        for (std::size_t i = 0; i < list.size(); ++i) {
            // The model: every place in the line, compared in full.
            const std::string_view text = list[i];
            std::size_t found = 0;
            if (!query.RegularExpression) {
                const std::string& needle = query.Text;
                for (std::size_t at = 0; at + needle.size() <= text.size();) {
                    const bool equal = std::equal(needle.begin(), needle.end(), text.begin() + at, [&](char a, char b) {
                        return query.MatchCase ? a == b : std::tolower(a) == std::tolower(b);
                    });
                    if (equal) {
                        ++found;
                        at += needle.size();
                    } else {
                        ++at;
                    }
                }
            } else {
                found = matcher.matchesIn(text).size();
            }
            total += found;
            if (found != 0)
                lines.push_back(i);
        }
        EXPECT_EQ(index.count(), total) << query.Text;
        EXPECT_EQ(index.lines(), lines) << query.Text;
    }
}

// Long lists are walked in parts on several threads: the joined index is
// the one a line-by-line walk gives, ordinals running on across the parts.
TEST(MatchIndex, PartsOfALongListJoinInOrder)
{
    harvest::LineList list;
    for (int i = 0; i < 1100000; ++i)
        list.push_back(i % 3 == 0 ? "a match and a match" : (i % 3 == 1 ? "none" : "match 12"));
    for (const Query& query : {plain("match"), regex("ma[t]ch|none"), regex("[0-9]{2}")}) {
        const Matcher matcher(query);
        MatchIndex index;
        ASSERT_EQ(search::IndexMatches(list, matcher, index), search::SearchEnd::Finished);
        std::uint64_t total = 0;
        std::size_t hit = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::size_t found = matcher.matchesIn(list[i]).size();
            if (found == 0)
                continue;
            ASSERT_LT(hit, index.lines().size()) << query.Text;
            ASSERT_EQ(index.lines()[hit], i) << query.Text;
            // The first match of a line has the ordinal of the matches before
            // it (looked at now and then: each look searches the line again).
            if (hit % 997 == 0) {
                const auto first = index.firstFrom(list, matcher, {i, 0});
                ASSERT_TRUE(first.has_value());
                ASSERT_EQ(first->ordinal, total) << query.Text << " line " << i;
            }
            total += found;
            ++hit;
        }
        EXPECT_EQ(hit, index.lines().size()) << query.Text;
        EXPECT_EQ(index.count(), total) << query.Text;
    }
}

TEST(MatchIndex, CancelledSearchLeavesAnEmptyIndex)
{
    harvest::LineList list;
    for (int i = 0; i < 100000; ++i)
        list.push_back("some text with a match");
    std::atomic<bool> cancel{true};
    for (const Query& query : {plain("match"), regex("m.tch"), regex("[a-z]h$")}) {
        const Matcher matcher(query);
        MatchIndex index;
        EXPECT_EQ(search::IndexMatches(list, matcher, index, &cancel), search::SearchEnd::Cancelled);
        EXPECT_EQ(index.count(), 0u);
        EXPECT_TRUE(index.lines().empty());
    }
}

// The index is held to a memory budget: past it the walk ends with
// MemoryLimit and an empty index, on one thread or several; within it the
// index is the one an unlimited walk gives.
TEST(MatchIndex, MemoryBudget)
{
    struct Budgeted {
        const char* name;
        Query query;
        int lines;
        std::uint64_t budget;
        search::SearchEnd end;
    };
    constexpr std::uint64_t MiB = 1 << 20;
    // Every line matches; "x*" with an empty match at every place of it.
    const Budgeted cases[] = {
        {"plain, far too small", plain("match"), 100000, 4096, search::SearchEnd::MemoryLimit},
        {"plain, half of what is needed", plain("match"), 100000, 800000, search::SearchEnd::MemoryLimit},
        {"plain, ample", plain("match"), 100000, 64 * MiB, search::SearchEnd::Finished},
        {"prefiltered, too small", regex("mat?ch"), 100000, 800000, search::SearchEnd::MemoryLimit},
        {"prefiltered, ample", regex("mat?ch"), 100000, 64 * MiB, search::SearchEnd::Finished},
        {"every line tried, too small", regex("[a-z]h$"), 100000, 800000, search::SearchEnd::MemoryLimit},
        {"empty matches, too small", regex("x*"), 100000, 800000, search::SearchEnd::MemoryLimit},
        {"empty matches, ample", regex("x*"), 100000, 64 * MiB, search::SearchEnd::Finished},
        {"parts, too small", plain("match"), 1100000, 4 * MiB, search::SearchEnd::MemoryLimit},
        {"parts, ample", plain("match"), 1100000, 256 * MiB, search::SearchEnd::Finished},
    };
    for (const Budgeted& c : cases) {
        harvest::LineList list;
        for (int i = 0; i < c.lines; ++i)
            list.push_back("a match");
        const Matcher matcher(c.query);
        MatchIndex unlimited;
        ASSERT_EQ(search::IndexMatches(list, matcher, unlimited), search::SearchEnd::Finished) << c.name;
        ASSERT_EQ(unlimited.lines().size(), list.size()) << c.name;
        MatchIndex index;
        EXPECT_EQ(search::IndexMatches(list, matcher, index, nullptr, c.budget), c.end) << c.name;
        if (c.end == search::SearchEnd::Finished) {
            EXPECT_EQ(index.count(), unlimited.count()) << c.name;
            EXPECT_EQ(index.lines(), unlimited.lines()) << c.name;
            EXPECT_LE(index.allocatedBytes(), c.budget) << c.name;
        } else {
            EXPECT_EQ(index.count(), 0u) << c.name;
            EXPECT_TRUE(index.lines().empty()) << c.name;
        }
    }
}

// A line with millions of matches costs the index one entry: the matches
// inside it are counted, and next and previous find them by counting too.
TEST(MatchIndex, ManyMatchesInOneLineFitASmallBudget)
{
    harvest::LineList list;
    list.push_back("before");
    list.push_back(std::string(std::size_t{4} << 20, 'x'));
    const Matcher matcher(regex("x"));
    MatchIndex index;
    ASSERT_EQ(search::IndexMatches(list, matcher, index, nullptr, 64 << 10), search::SearchEnd::Finished);
    EXPECT_EQ(index.count(), std::uint64_t{4} << 20);
    const auto next = index.firstFrom(list, matcher, {1, 1000});
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->ordinal, 1000u);
    EXPECT_EQ(next->range, (Range{1000, 1001}));
    const auto last = index.lastBefore(list, matcher, {0, 0});
    ASSERT_TRUE(last.has_value());
    EXPECT_TRUE(last->wrapped);
    EXPECT_EQ(last->ordinal, (std::uint64_t{4} << 20) - 1);
}

// Only the matches in view of part of a long line are kept.
TEST(Matcher, RangesWithinPartOfALine)
{
    const std::string line = "ab ab ab ab ab";
    const Matcher matcher(plain("ab"));
    std::vector<Range> ranges;
    matcher.matchesIn(line, ranges, 4, 9);
    EXPECT_EQ(ranges, (std::vector<Range>{{3, 5}, {6, 8}}));
    ranges.clear();
    // An empty match right at the start of the part is in it.
    Matcher(regex("x*")).matchesIn("abc", ranges, 1, 2);
    EXPECT_EQ(ranges, (std::vector<Range>{{1, 1}}));
}

} // namespace
